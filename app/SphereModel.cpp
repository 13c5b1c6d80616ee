#include "SphereModel.h"

#include "AgeColours.h"
#include "ColourMaps.h"
#include "GrowOptions.h"
#include "ImageFiles.h"
#include "Measures.h"
#include "ParticleLog.h"
#include "SphereViewer.h"
#include "Spheres.h"
#include "dimensionWin.h"
#include "Exceptions.h"
#include "frostmoss/OffLattice3D.h"
#include "frostmoss/Picture.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString PngFilter = QStringLiteral("PNG Image (*.png)");
const QString PlyFilter = QStringLiteral("PLY point cloud (*.ply)");
const QString ObjFilter = QStringLiteral("OBJ tree (*.obj)");
const QString LogFilter = QStringLiteral("Particle log (*.csv *.npy)");

// Actual pixels: a diameter a device pixel.
constexpr double ActualZoom = 1;

// The picture of the view as a PNG file, opaque.
void WriteViewPng(const QImage& AImage, const std::string& AFileName)
{
    const QImage Image = AImage.convertToFormat(QImage::Format_RGB32);
    TPicture Picture(Image.width(), Image.height(), TPicture::TUninitialised{});
    for (int Y = 0; Y < Image.height(); ++Y)
        std::memcpy(Picture.ScanLine(Y), Image.constScanLine(Y), Picture.BytesPerLine());
    WritePngFile(Picture, AFileName);
}

} // namespace

TSphereModel::TSphereModel() : FCluster(std::make_unique<TSphereCluster>()), FView(std::make_unique<TSphereViewer>())
{
    FView->setObjectName(QStringLiteral("SphereView"));
    FView->SetCluster(FCluster->Particles());
}

TSphereModel::~TSphereModel() = default;

QWidget& TSphereModel::View()
{
    return *FView;
}

// The view turns, zooms and draws without raising anything: it has no errors to hand on.
void TSphereModel::SetErrorHandler(std::function<void(const std::exception&)>) {}

void TSphereModel::Start(const TRunSettings& ASettings)
{
    FRun.Start(
        ASettings, [this](const TOffLatticeSettings& ASlice) { FCluster->Grow(ASlice); },
        [this] { FCluster->Stop(); });
}

void TSphereModel::Stop()
{
    FRun.Stop();
}

void TSphereModel::Refresh()
{
    FView->AppendFrom(*FCluster);
}

void TSphereModel::New()
{
    Show(std::make_unique<TSphereCluster>());
}

void TSphereModel::Show(std::unique_ptr<TSphereCluster> ACluster)
{
    FCluster = std::move(ACluster);
    FView->SetCluster(FCluster->Particles());
    FView->ZoomToFit();
}

std::vector<TSphereParticle> TSphereModel::Arrived() const
{
    const std::int64_t Count = FCluster->Count();
    std::vector<TSphereParticle> Particles;
    Particles.reserve(static_cast<std::size_t>(Count));
    for (std::int64_t Index = 0; Index < Count; ++Index)
        Particles.push_back(FCluster->Particle(Index));
    return Particles;
}

QSize TSphereModel::ShownSize() const
{
    const double Ratio = FView->devicePixelRatioF();
    return {static_cast<int>(std::lround(FView->width() * Ratio)),
        static_cast<int>(std::lround(FView->height() * Ratio))};
}

std::vector<TSaveType> TSphereModel::SaveTypes() const
{
    return {{PngFilter, QStringLiteral("png"), {}}, {PlyFilter, QStringLiteral("ply"), {}},
        {ObjFilter, QStringLiteral("obj"), {}}, {LogFilter, QStringLiteral("csv"), {}}};
}

void TSphereModel::Save(const QString& AFileName, const TSaveType& AType, std::int32_t)
{
    const std::string FileName = LocalFileName(AFileName);
    if (AType.Filter == LogFilter)
        WriteSphereLog(*FCluster, FileName);
    else if (AType.Filter == PngFilter)
        WriteViewPng(Image(), FileName);
    else if (AType.Filter == PlyFilter)
        WriteSpherePly(FCluster->Particles(), FColours ? TColouring::Age : TColouring::None,
            FColours ? FColours->Palette() : TPaletteName::Viridis, TGrowOptions{}.PlyEdges, FileName);
    else
        WriteSphereObj(FCluster->Particles(), FileName);
}

QString TSphereModel::OpenFilter() const
{
    return LogFilter;
}

void TSphereModel::Open(const QString& AFileName)
{
    const std::string FileName = LocalFileName(AFileName);
    if (LogDimensions(FileName) == 2)
        throw Exception(FileName + ": a log of discs in the plane, not of spheres (open it with the Off-lattice model)");
    Show(ReadSphereCluster(FileName));
}

QString TSphereModel::StatisticsText() const
{
    QLocale Locale = QLocale::system();
    Locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const std::vector<TSphereParticle> Particles = Arrived();
    return QStringLiteral("Number of particles: %1\nRadius: %2 diameters\nRadius of gyration: %3 diameters")
        .arg(Particles.size())
        .arg(Locale.toString(FCluster->Radius(), 'f', 2), Locale.toString(RadiusOfGyration(Particles), 'f', 2));
}

std::unique_ptr<QDialog> TSphereModel::DimensionWindow(QWidget* AOwner) const
{
    return std::make_unique<TdimensionFrm>(*FCluster, AOwner);
}

void TSphereModel::ZoomToFit()
{
    FView->ZoomToFit();
}

void TSphereModel::ActualPixels()
{
    FView->SetZoom(ActualZoom);
}

void TSphereModel::ZoomBy(int ASteps)
{
    FView->SetZoom(FView->View().PixelsPerDiameter * std::pow(2.0, ASteps));
}

bool TSphereModel::CanZoomIn() const
{
    return FView->View().PixelsPerDiameter < TSphereViewer::ZoomMax;
}

bool TSphereModel::CanZoomOut() const
{
    return FView->View().PixelsPerDiameter > TSphereViewer::ZoomMin;
}

// The middle of the box that holds every centre shown.
void TSphereModel::CentreOnAggregate()
{
    double Low[3];
    double High[3];
    std::fill(std::begin(Low), std::end(Low), std::numeric_limits<double>::infinity());
    std::fill(std::begin(High), std::end(High), -std::numeric_limits<double>::infinity());
    const auto Shown = static_cast<std::int64_t>(FView->Count());
    for (std::int64_t Index = 0; Index < Shown; ++Index) {
        const TSphereParticle Sphere = FCluster->Particle(Index);
        const double Centre[3] = {Sphere.X, Sphere.Y, Sphere.Z};
        for (int K = 0; K < 3; ++K) {
            Low[K] = std::min(Low[K], Centre[K]);
            High[K] = std::max(High[K], Centre[K]);
        }
    }
    if (Shown > 0)
        FView->SetCentre((Low[0] + High[0]) / 2, (Low[1] + High[1]) / 2, (Low[2] + High[2]) / 2);
}

void TSphereModel::SetColours(const TAgeColours* AColours)
{
    FColours = AColours;
    if (!AColours) {
        FView->SetGrey();
        return;
    }
    const TColourMap& Map = ColourMap(AColours->Palette());
    std::array<QRgb, 256> Colours{};
    for (std::size_t I = 0; I < Map.size(); ++I)
        Colours[I] = qRgb(Map[I].Red, Map[I].Green, Map[I].Blue);
    FView->SetColourMap(Colours);
}

QImage TSphereModel::Image() const
{
    return FView->RenderToImage(ShownSize());
}
