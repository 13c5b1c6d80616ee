/*
 * Turns Python arguments into text, or raises a TypeError naming the argument and the type it got.
 * Each function checks the value's kind through Python's C API before converting it, and all of
 * them need the GIL.
 */
#include "Arguments.h"

#include <charconv>

namespace py = pybind11;

namespace {

[[noreturn]] void WrongKind(const py::handle& AValue, const char* AName, const char* AKind)
{
    throw py::type_error(std::string(AName) + " must be " + AKind + ", not "
        + std::string(py::str(py::type::of(AValue).attr("__name__"))));
}

} // namespace

std::string IntegerText(const py::handle& AValue, const char* AName)
{
    // True and False are ints to Python, but particles=True is a slip, not a count of one.
    if (PyBool_Check(AValue.ptr()))
        WrongKind(AValue, AName, "an int");
    const py::object Index = py::reinterpret_steal<py::object>(PyNumber_Index(AValue.ptr()));
    if (!Index) {
        // PyNumber_Index left its own error pending; it is dropped so that WrongKind's message is
        // the one raised.
        PyErr_Clear();
        WrongKind(AValue, AName, "an int");
    }
    return py::str(Index);
}

std::string RealText(const py::handle& AValue, const char* AName)
{
    if (!PyNumber_Check(AValue.ptr()) || PyComplex_Check(AValue.ptr()))
        WrongKind(AValue, AName, "a float");
    const double Value = PyFloat_AsDouble(AValue.ptr());
    // -1.0 is also the failure value, so only a pending error tells the two apart; 10**400 ends
    // here with an OverflowError.
    if (Value == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308.
    char Text[32];
    const auto Result = std::to_chars(Text, Text + sizeof Text, Value);
    return std::string(Text, Result.ptr);
}

std::string StringText(const py::handle& AValue, const char* AName)
{
    if (!py::isinstance<py::str>(AValue))
        WrongKind(AValue, AName, "a str");
    return AValue.cast<std::string>();
}

std::string PathText(const py::handle& AValue, const char* AName)
{
    const py::object Path = py::reinterpret_steal<py::object>(PyOS_FSPath(AValue.ptr()));
    // os.fspath may also give bytes, which are refused like a failed call.
    if (!Path || !py::isinstance<py::str>(Path)) {
        PyErr_Clear();
        WrongKind(AValue, AName, "a str or os.PathLike");
    }
    return Path.cast<std::string>();
}
