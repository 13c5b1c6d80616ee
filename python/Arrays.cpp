/*
 * Copies pictures, arrival orders and particle lists between the program's own types and numpy
 * arrays. The copies out share one pattern: allocate the array and take its data pointer under the
 * GIL, fill it through that pointer in a block that releases the GIL, then mark it read-only once
 * the GIL is back. The way in checks type and shape first, sizes the grid, and only then copies.
 * Arrays are indexed row first, whereas the grid's sizes and points go x first.
 */
#include "Arrays.h"

#include <limits>
#include <string>

namespace py = pybind11;

namespace {

// The grid must already have the array's size, and T must match its element type, since
// unchecked() verifies only the number of dimensions. The view follows the array's strides, so
// slices and transposed arrays read correctly. Any nonzero element, say 7, becomes 0 (black), and
// zero becomes -1 (empty).
template <class T>
void CopyIn(TBitmap& AGrid, const py::array& AArray)
{
    const auto View = AArray.unchecked<T, 2>();
    py::gil_scoped_release Release;
    const std::int32_t W = AGrid.Width();
    const std::int32_t H = AGrid.Height();
    for (std::int32_t Y = 0; Y < H; ++Y) {
        TBitmap::TPixel* Row = AGrid.Row(Y);
        for (std::int32_t X = 0; X < W; ++X)
            Row[X] = View(Y, X) != 0 ? 0 : -1;
    }
}

// Call it after filling: mutable_data() throws on an array that is no longer writeable. It calls
// into Python, so the GIL must be held.
void MakeReadOnly(py::array& AArray)
{
    AArray.attr("setflags")(py::arg("write") = false);
}

// A new read-only bool array (rows, columns) of a picture AWidth x AHeight: ARowOf(Y) gives its
// row Y, whose pixels AOccupied tells.
template <class TRowOf, class TOccupied>
py::array_t<bool> PixelArray(std::int32_t AWidth, std::int32_t AHeight, TRowOf ARowOf, TOccupied AOccupied)
{
    py::array_t<bool> Array({static_cast<py::ssize_t>(AHeight), static_cast<py::ssize_t>(AWidth)});
    bool* const Data = Array.mutable_data();
    {
        py::gil_scoped_release Release;
        for (std::int32_t Y = 0; Y < AHeight; ++Y) {
            const auto* const Row = ARowOf(Y);
            // A new array is contiguous by rows, so row Y starts at Y * AWidth. The product is
            // taken in size_t because 50000 x 50000 pixels already exceed an int32.
            bool* const Out = Data + static_cast<std::size_t>(Y) * static_cast<std::size_t>(AWidth);
            for (std::int32_t X = 0; X < AWidth; ++X)
                Out[X] = AOccupied(Row[X]);
        }
    }
    MakeReadOnly(Array);
    return Array;
}

} // namespace

std::unique_ptr<TDLAFractal> GridFromArray(const py::handle& AArray, const char* AName)
{
    if (!py::isinstance<py::array>(AArray))
        throw py::type_error(std::string(AName) + " must be a numpy array of bool, uint8 or int32, not "
            + std::string(py::str(py::type::of(AArray).attr("__name__"))));
    const auto Array = py::reinterpret_borrow<py::array>(AArray);
    // These tests compare the element type and convert nothing, so an int64 or float array is
    // refused rather than cast.
    const bool Bool = py::isinstance<py::array_t<bool>>(Array);
    const bool Byte = py::isinstance<py::array_t<std::uint8_t>>(Array);
    if (!Bool && !Byte && !py::isinstance<py::array_t<std::int32_t>>(Array))
        throw py::type_error(std::string(AName) + " must be an array of bool, uint8 or int32, not "
            + std::string(py::str(Array.dtype())));
    // The grid's sizes are int32, so a longer side has to be refused before the casts below could
    // change its value.
    constexpr py::ssize_t Largest = std::numeric_limits<std::int32_t>::max();
    if (Array.ndim() != 2 || Array.shape(0) < 1 || Array.shape(1) < 1 || Array.shape(0) > Largest
        || Array.shape(1) > Largest)
        throw py::value_error(std::string(AName) + " must be a 2-D array of at least 1 x 1 pixels, not one of shape "
            + std::string(py::str(Array.attr("shape"))));

    auto Fractal = std::make_unique<TDLAFractal>();
    {
        py::gil_scoped_release Release;
        // Columns are the width and rows the height: shape (7, 19) gives a grid 19 wide and 7
        // high. If this throws, the guard takes the GIL back on the way out.
        Fractal->SetSize(static_cast<std::int32_t>(Array.shape(1)), static_cast<std::int32_t>(Array.shape(0)));
    }
    // bool is one byte of 0 or 1, read as such.
    if (Bool || Byte)
        CopyIn<std::uint8_t>(*Fractal, Array);
    else
        CopyIn<std::int32_t>(*Fractal, Array);
    return Fractal;
}

py::array_t<bool> OccupiedArray(const TBitmap& AGrid)
{
    // One buffer serves all the rows; it is declared outside the lambda so that it outlives the
    // row pointer PixelArray reads from.
    std::vector<TBitmap::TPixel> Scratch;
    return PixelArray(
        AGrid.Width(), AGrid.Height(), [&](std::int32_t Y) { return AGrid.ReadRow(Y, Scratch); },
        [](TBitmap::TPixel APixel) { return APixel != -1; });
}

py::array_t<std::int32_t> ArrivalArray(const TArrivals& AArrivals)
{
    const std::int64_t Count = AArrivals.Count();
    py::array_t<std::int32_t> Array({static_cast<py::ssize_t>(Count), py::ssize_t{2}});
    std::int32_t* const Data = Array.mutable_data();
    {
        py::gil_scoped_release Release;
        for (std::int64_t I = 0; I < Count; ++I) {
            const TPoint Where = AArrivals.At(I);
            Data[2 * I] = Where.X;
            Data[2 * I + 1] = Where.Y;
        }
    }
    MakeReadOnly(Array);
    return Array;
}

py::array_t<bool> CoveredArray(const TIndexedPicture& APicture)
{
    return PixelArray(
        APicture.Width(), APicture.Height(), [&](std::int32_t Y) { return APicture.Row(Y); },
        [](std::uint8_t AIndex) { return AIndex != WhiteIndex; });
}

namespace {

// The centres of discs or spheres, a row each, and their parents.
template <class TParticle, std::size_t AColumns>
py::array_t<double> Centres(const std::vector<TParticle>& AParticles)
{
    py::array_t<double> Array({static_cast<py::ssize_t>(AParticles.size()), static_cast<py::ssize_t>(AColumns)});
    double* const Data = Array.mutable_data();
    {
        py::gil_scoped_release Release;
        for (std::size_t I = 0; I < AParticles.size(); ++I) {
            Data[AColumns * I] = AParticles[I].X;
            Data[AColumns * I + 1] = AParticles[I].Y;
            // Decided at compile time, so the two-column form also compiles for a particle type
            // that has no Z.
            if constexpr (AColumns == 3)
                Data[AColumns * I + 2] = AParticles[I].Z;
        }
    }
    MakeReadOnly(Array);
    return Array;
}

template <class TParticle>
py::array_t<std::int64_t> Parents(const std::vector<TParticle>& AParticles)
{
    py::array_t<std::int64_t> Array(static_cast<py::ssize_t>(AParticles.size()));
    std::int64_t* const Data = Array.mutable_data();
    {
        py::gil_scoped_release Release;
        for (std::size_t I = 0; I < AParticles.size(); ++I)
            Data[I] = AParticles[I].Parent;
    }
    MakeReadOnly(Array);
    return Array;
}

} // namespace

py::array_t<double> CentreArray(const std::vector<TOffLatticeParticle>& AParticles)
{
    return Centres<TOffLatticeParticle, 2>(AParticles);
}

py::array_t<std::int64_t> ParentArray(const std::vector<TOffLatticeParticle>& AParticles)
{
    return Parents(AParticles);
}

py::array_t<double> CentreArray(const std::vector<TSphereParticle>& AParticles)
{
    return Centres<TSphereParticle, 3>(AParticles);
}

py::array_t<std::int64_t> ParentArray(const std::vector<TSphereParticle>& AParticles)
{
    return Parents(AParticles);
}
