/*
 * Joins one cluster, the view that draws it and the thread that grows it. Start hands the run two
 * closures over FCluster, one to grow a slice and one to halt it, while Refresh lets the view draw
 * what has arrived since. New and Open both replace the cluster through Show, so the run has to be
 * stopped before either. Saving and statistics read the cluster itself, whereas Image takes the
 * picture as the view shows it.
 */
#include "DiscModel.h"

#include "AgeColours.h"
#include "DiscView.h"
#include "Discs.h"
#include "Exceptions.h"
#include "GrowOptions.h"
#include "ParticleLog.h"
#include "dimensionWin.h"
#include "frostmoss/OffLattice.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

const QString PngFilter = QStringLiteral("PNG Image (*.png)");
const QString SvgTreeFilter = QStringLiteral("SVG tree (*.svg)");
const QString SvgDiscsFilter = QStringLiteral("SVG discs (*.svg)");
const QString LogFilter = QStringLiteral("Particle log (*.csv *.npy)");

} // namespace

TDiscModel::TDiscModel() : FCluster(std::make_unique<TOffLatticeCluster>()), FView(std::make_unique<TDiscView>())
{
    FView->setObjectName(QStringLiteral("DiscView"));
    FView->SetCluster(FCluster.get());
}

// Defined here because the header only declares the cluster and view types, and unique_ptr needs
// them complete to delete them.
TDiscModel::~TDiscModel() = default;

QWidget& TDiscModel::View()
{
    return *FView;
}

void TDiscModel::SetErrorHandler(std::function<void(const std::exception&)> AHandler)
{
    FView->SetErrorHandler(std::move(AHandler));
}

void TDiscModel::Start(const TRunSettings& ASettings)
{
    // The first closure runs on the run's own thread, the second on the thread that calls Stop.
    // Both look up FCluster at each call, so it must stay in place while the run goes. A run
    // already started has to be stopped first: its thread object cannot be assigned over while
    // joinable.
    FRun.Start(
        ASettings, [this](const TOffLatticeSettings& ASlice) { FCluster->Grow(ASlice); },
        [this] { FCluster->Stop(); });
}

void TDiscModel::Stop()
{
    // Raises again, on this thread, an error that ended the run from within.
    FRun.Stop();
}

void TDiscModel::Refresh()
{
    FView->Grow();
}

void TDiscModel::New()
{
    Show(std::make_unique<TOffLatticeCluster>());
}

void TDiscModel::Show(std::unique_ptr<TOffLatticeCluster> ACluster)
{
    // The view holds a plain pointer, so it lets go of the old cluster before the assignment frees
    // it.
    FView->SetCluster(nullptr);
    FCluster = std::move(ACluster);
    FView->SetCluster(FCluster.get());
}

std::vector<TSaveType> TDiscModel::SaveTypes() const
{
    // Only the PNG carries a prompt, as it is the one type for which Save uses the scale. Save
    // tells the types apart by their filter text, since both SVG types share a suffix.
    return {{PngFilter, QStringLiteral("png"), QStringLiteral("Please enter the number of pixels per diameter:")},
        {SvgTreeFilter, QStringLiteral("svg"), {}}, {SvgDiscsFilter, QStringLiteral("svg"), {}},
        {LogFilter, QStringLiteral("csv"), {}}};
}

void TDiscModel::Save(const QString& AFileName, const TSaveType& AType, std::int32_t AScale)
{
    const std::string FileName = LocalFileName(AFileName);
    const std::vector<TOffLatticeParticle> Particles = FCluster->Particles();
    if (AType.Filter == LogFilter)
        WriteDiscLog(*FCluster, FileName);
    else if (AType.Filter == PngFilter)
        WriteDiscPicture(Particles, AScale, FColours ? TColouring::Age : TColouring::None,
            FColours ? FColours->Palette() : TPaletteName::Viridis, FileName);
    else
        WriteDiscSvg(Particles, AType.Filter == SvgDiscsFilter ? TSvgStyle::Discs : TSvgStyle::Tree,
            TGrowOptions{}.Stroke, FileName);
}

QString TDiscModel::OpenFilter() const
{
    return LogFilter;
}

void TDiscModel::Open(const QString& AFileName)
{
    const std::string FileName = LocalFileName(AFileName);
    if (LogDimensions(FileName) == 3)
        throw Exception(FileName + ": a log of spheres in space, not of discs (open it with the 3-D model)");
    // The file is read before Show is entered, so a log that fails to load leaves the present
    // cluster in view.
    Show(ReadDiscCluster(FileName));
}

QString TDiscModel::StatisticsText() const
{
    // The radius gets the system's decimal mark but no group separators, to match the plain digits
    // of the count: 1234.5 reads 1234.50 or 1234,50.
    QLocale Locale = QLocale::system();
    Locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return QStringLiteral("Number of particles: %1\nRadius: %2 diameters")
        .arg(FCluster->Count())
        .arg(Locale.toString(FCluster->Radius(), 'f', 2));
}

std::unique_ptr<QDialog> TDiscModel::DimensionWindow(QWidget* AOwner) const
{
    return std::make_unique<TdimensionFrm>(*FCluster, AOwner);
}

void TDiscModel::ZoomToFit()
{
    FView->ZoomToFit();
}

void TDiscModel::ActualPixels()
{
    // Level 0 is 2^0, one device pixel to a diameter.
    FView->SetZoom(0);
}

void TDiscModel::ZoomBy(int ASteps)
{
    FView->ZoomBy(ASteps);
}

bool TDiscModel::CanZoomIn() const
{
    return FView->Zoom() < TDiscView::ZoomMax;
}

bool TDiscModel::CanZoomOut() const
{
    return FView->Zoom() > TDiscView::ZoomMin;
}

// The middle of the box that holds every centre, as far as the view has drawn them.
void TDiscModel::CentreOnAggregate()
{
    // The infinities let the first disc set all four sides. With no disc drawn Left stays above
    // Right, and the view goes to the origin. Centres from -3 to 7 across give a middle of 2.
    double Left = std::numeric_limits<double>::infinity();
    double Top = Left;
    double Right = -Left;
    double Bottom = -Left;
    for (std::int64_t Index = 0; Index < FView->Drawn(); ++Index) {
        const TOffLatticeCentre Disc = FCluster->Centre(Index);
        Left = std::min(Left, Disc.X);
        Right = std::max(Right, Disc.X);
        Top = std::min(Top, Disc.Y);
        Bottom = std::max(Bottom, Disc.Y);
    }
    FView->CentreOn(Left <= Right ? QPointF((Left + Right) / 2, (Top + Bottom) / 2) : QPointF(0, 0));
}

void TDiscModel::SetColours(const TAgeColours* AColours)
{
    // Kept here as well as in the view, because Save needs the palette; the pointer is not owned
    // and must stay valid until it is replaced.
    FColours = AColours;
    FView->SetColours(AColours);
}

QImage TDiscModel::Image() const
{
    return FView->Picture().convertToFormat(QImage::Format_RGB888);
}
