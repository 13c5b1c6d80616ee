#include "mainWin.h"

#include "AgeColours.h"
#include "DiscModel.h"
#include "SphereModel.h"
#include "FileVersion.h"
#include "GrowOptions.h"
#include "ImageFiles.h"
#include "SuperDialog.h"
#include "dimensionWin.h"
#include "frostmoss/BmpCodec.h"
#include "settingsWin.h"
#include "ui_mainWin.h"

#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <utility>

namespace {

constexpr int PreviewInterval = 30; // ms between refreshes while a simulation runs
constexpr std::int32_t PromptMax = 1048576;
constexpr std::int32_t SizeMin = 6;

const QString BitmapFilter = QStringLiteral("32-bit Windows Bitmap (*.bmp)");
const QString PngType = QStringLiteral("PNG Image");
const QString PngFilter = PngType + QStringLiteral(" (*.png)");
// Where Qt's user settings go: a folder that cannot exist, so no settings file is ever made.
const QString NowhereFolder = QStringLiteral("/dev/null");
// The settings in which Qt's own dialogs keep what they remember.
const QString QtDialogSettings = QStringLiteral("QtProject");
const QString MakerNotice = QStringLiteral("Copyright \u00A9 Frostmoss developers");
const QString MakerAddress = QStringLiteral("https://frostmoss.example.org");
const QString VersionPrefix = QStringLiteral("File Version: ");
const QString CompatibilityNote = QStringLiteral("Frostmoss is running in Windows XP Compatibility Mode.");

const QString FromInfinityText = QStringLiteral("Launch from infinity: the Mode menu's choice is set aside");
const QString ReachedEdgeText = QStringLiteral(
    "The aggregate reached the edge of the picture: the growth from infinity has stopped.");
const QString NothingToGrowText = QStringLiteral(
    "Nothing can grow: no walker can reach an occupied pixel. Pause ends the run.");
const QString AtEdgeText = QStringLiteral(
    "The aggregate reaches the edge of the picture: there is no room to grow it from infinity.");

// The palettes of colouring by age, as the Palette submenu lists them; the first is the default.
struct TPaletteChoice {
    TPaletteName Name;
    const char* Caption;
};
constexpr TPaletteChoice PaletteChoices[] = {{TPaletteName::Viridis, "viridis"}, {TPaletteName::Magma, "magma"},
    {TPaletteName::Inferno, "inferno"}, {TPaletteName::Plasma, "plasma"}, {TPaletteName::Grey, "grey"}};

// Qt shows rich text with links on every system we build for, so this program counts as running
// on a themed system of the generation that the linked About box asks for.
constexpr int PlatformMajorVersion = 6;

// Qt's own file dialog stores its folder, its history and its layout among the user's Qt
// settings when it closes, and the next one takes them up again. The program keeps nothing
// between uses: while a dialog lives, Qt's user settings point where no file can be made, and
// what the dialog left of them in memory is dropped once it is gone.
class TNoDialogSettings {
public:
    TNoDialogSettings() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, NowhereFolder); }
    ~TNoDialogSettings() { QSettings(QSettings::UserScope, QtDialogSettings).clear(); }
    TNoDialogSettings(const TNoDialogSettings&) = delete;
    TNoDialogSettings& operator=(const TNoDialogSettings&) = delete;
};

// The smallest rectangle that holds every occupied pixel of the picture; empty when none is.
QRect OccupiedBounds(const TPicture& APicture)
{
    const auto Occupied = [](TBitmap::TPixel APixel) { return APixel != TBitmap::White; };
    QRect Bounds;
    for (std::int32_t Y = 0; Y < APicture.Height(); ++Y) {
        const auto* Row = reinterpret_cast<const TBitmap::TPixel*>(APicture.ScanLine(Y));
        const auto* End = Row + APicture.Width();
        const auto* First = std::find_if(Row, End, Occupied);
        if (First == End)
            continue;
        const auto Last = std::find_if(std::make_reverse_iterator(End), std::make_reverse_iterator(First), Occupied);
        Bounds |= QRect(QPoint(static_cast<int>(First - Row), Y), QPoint(static_cast<int>(Last.base() - 1 - Row), Y));
    }
    return Bounds;
}

// Whether an occupied pixel lies on the grid's outermost rows or columns within ARadius of
// (ACx, ACy): a grid whose every occupied pixel lies within that circle has no other on its
// edges. Each pixel is read whole while workers may write the grid.
bool OccupiedOnEdge(const TDLAFractal& AGrid, std::int32_t ACx, std::int32_t ACy, double ARadius)
{
    const std::int32_t W = AGrid.Width();
    const std::int32_t H = AGrid.Height();
    // The stretch of an edge at ADistance from the centre that the circle meets, about ACentre.
    const auto Stretch = [ARadius](double ADistance, std::int32_t ACentre, std::int32_t ALength) {
        if (std::abs(ADistance) > ARadius)
            return std::pair<std::int32_t, std::int32_t>(0, 0);
        const double Half = std::sqrt(ARadius * ARadius - ADistance * ADistance) + 1;
        return std::pair(static_cast<std::int32_t>(std::max(0.0, ACentre - Half)),
            static_cast<std::int32_t>(std::min<double>(ALength, ACentre + Half + 1)));
    };
    for (const std::int32_t Y : {0, H - 1}) {
        const auto [From, To] = Stretch(Y - ACy, ACx, W);
        for (std::int32_t X = From; X < To; ++X)
            if (AGrid.Pixels(X, Y) != TBitmap::White)
                return true;
    }
    for (const std::int32_t X : {0, W - 1}) {
        const auto [From, To] = Stretch(X - ACx, ACy, H);
        for (std::int32_t Y = From; Y < To; ++Y)
            if (AGrid.Pixels(X, Y) != TBitmap::White)
                return true;
    }
    return false;
}

// Whether the file dialog's chosen filter, which it names without its pattern, is AFilter.
bool IsFilter(const QString& AChosen, const QString& AFilter)
{
    return AChosen == AFilter || AFilter.startsWith(AChosen + QStringLiteral(" ("));
}

// Whether a file type's filter lists the extension AExtension ("csv" in "Log (*.csv *.npy)").
bool TakesExtension(const TSaveType& AType, const QString& AExtension)
{
    const qsizetype Open = AType.Filter.lastIndexOf(QLatin1Char('('));
    const QString Patterns = AType.Filter.mid(Open + 1).chopped(1);
    return !AExtension.isEmpty()
        && Patterns.split(QLatin1Char(' ')).contains(QStringLiteral("*.") + AExtension, Qt::CaseInsensitive);
}

// The model of a choice other than the lattice: a new model is one more case here.
std::unique_ptr<TGrowthModel> MakeModel(TModelChoice AChoice)
{
    switch (AChoice) {
    case TModelChoice::OffLattice: return std::make_unique<TDiscModel>();
    case TModelChoice::Spheres: return std::make_unique<TSphereModel>();
    case TModelChoice::Lattice: break;
    }
    throw ERangeError();
}

// From this many pixels on, copying, measuring or allocating the grid keeps the window busy for
// a noticeable time: the pointer shows that it is.
constexpr std::int64_t BusyPixels = std::int64_t{4096} * 4096;

// The busy pointer over every window while it lives, when AOn.
class TBusyCursor {
public:
    explicit TBusyCursor(bool AOn) : FOn(AOn)
    {
        if (FOn)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyCursor()
    {
        if (FOn)
            QGuiApplication::restoreOverrideCursor();
    }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool FOn;
};

bool Large(std::int64_t AWidth, std::int64_t AHeight)
{
    return AWidth * AHeight >= BusyPixels;
}

// Gives the system back what the allocator keeps of freed memory. A grid's rows are allocated
// one by one, each below the size that the allocator maps on its own, so the rows of a large
// picture that was replaced by a smaller one would stay with the process until it ends.
void ReleaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

// ---------------------------------------------------------------------------------------------

int TQtDialogService::Execute(QDialog& ADialog)
{
    return ADialog.exec();
}

bool TQtDialogService::InputInteger(QWidget* AOwner, const QString& ACaption, const QString& APrompt, std::int32_t AMin,
    std::int32_t AMax, std::int32_t& AValue)
{
    return TMultiInputBox::InputInteger(AOwner, ACaption, APrompt, AMin, AMax, AValue);
}

TAboutBoxKind ChooseAboutBox(int AOSMajorVersion, const std::function<bool()>& AThemesEnabled)
{
    return AOSMajorVersion >= 6 && AThemesEnabled() ? TAboutBoxKind::Linked : TAboutBoxKind::Plain;
}

// ---------------------------------------------------------------------------------------------

struct TmainFrm::TShownPicture {
    std::unique_ptr<TPicture> Picture;
    QImage Image;
};

TmainFrm::TmainFrm(std::unique_ptr<TDialogService> ADialogs, QWidget* AParent)
    : QMainWindow(AParent), ui(std::make_unique<Ui::TmainFrm>()), FDialogs(std::move(ADialogs)),
      FAutoUpdater(new QTimer(this)), FAgeColours(std::make_unique<TAgeColours>())
{
    ui->setupUi(this);
    FAutoUpdater->setObjectName(QStringLiteral("AutoUpdater"));
    FAutoUpdater->setInterval(PreviewInterval);
    connect(FAutoUpdater, &QTimer::timeout, this, [this] { Run([this] { AutoUpdaterTimer(); }); });

    Bind(ui->aNew, &TmainFrm::aNewExecute);
    Bind(ui->aExit, &TmainFrm::aExitExecute);
    Bind(ui->aDrawPointInCentre, &TmainFrm::aDrawPointInCentreExecute);
    Bind(ui->aDrawCircle, &TmainFrm::aDrawCircleExecute);
    Bind(ui->aDrawLineInMiddle, &TmainFrm::aDrawLineInMiddleExecute);
    Bind(ui->aDrawLineAtBottom, &TmainFrm::aDrawLineAtBottomExecute);
    Bind(ui->aDrawBoundary, &TmainFrm::aDrawBoundaryExecute);
    Bind(ui->aSimulate, &TmainFrm::aSimulateExecute);
    Bind(ui->aStop, &TmainFrm::aStopExecute);
    Bind(ui->aSave, &TmainFrm::aSaveExecute);
    Bind(ui->aSetSize, &TmainFrm::aSetSizeExecute);
    Bind(ui->aClear, &TmainFrm::aClearExecute);
    Bind(ui->aSettings, &TmainFrm::aSettingsExecute);
    Bind(ui->aLoadBitmap, &TmainFrm::aLoadBitmapExecute);
    Bind(ui->aAutoPreview, &TmainFrm::aAutoPreviewExecute);
    Bind(ui->aPreviewNow, &TmainFrm::aPreviewNowExecute);
    Bind(ui->aAbout, &TmainFrm::aAboutExecute);
    Bind(ui->aModeCircularTrue, &TmainFrm::aModeCircularTrueExecute);
    Bind(ui->aModeUniform, &TmainFrm::aModeUniformExecute);
    Bind(ui->aModeBoundary, &TmainFrm::aModeBoundaryExecute);
    Bind(ui->aCircularCompensator, &TmainFrm::aCircularCompensatorExecute);
    Bind(ui->aCopy, &TmainFrm::aCopyExecute);
    Bind(ui->aDrawRandomPoints, &TmainFrm::aDrawRandomPointsExecute);
    Bind(ui->aModeCircularFast, &TmainFrm::aModeCircularFastExecute);
    Bind(ui->aStatistics, &TmainFrm::aStatisticsExecute);
    // The Pause entry answers to Ctrl+F9 and carries out the Pause action, which has Ctrl+A.
    connect(ui->Pause1, &QAction::triggered, ui->aStop, &QAction::trigger);
    // "Top" has no handler: it stays as the form makes it, disabled and unchecked.
    CreateViewMenu();
    lblGrowthInfo = new QLabel(FromInfinityText, ui->StatusBar1);
    lblGrowthInfo->setObjectName(QStringLiteral("lblGrowthInfo"));
    ui->StatusBar1->addPermanentWidget(lblGrowthInfo);

    // Shortcuts work whether or not the menu bar is shown.
    addActions(findChildren<QAction*>(Qt::FindDirectChildrenOnly));
    addActions(View1->actions());
    for (QMenu* Menu : ui->MainMenu->findChildren<QMenu*>())
        connect(Menu, &QMenu::aboutToShow, this, &TmainFrm::UpdateActions);

    FormCreate();
    UpdateActions();
}

// The model's view goes before the window's other children, which the window frees.
TmainFrm::~TmainFrm()
{
    if (FModel)
        takeCentralWidget();
}

// The View menu's actions belong to the menu: the program's other commands are the window's own.
void TmainFrm::CreateViewMenu()
{
    View1 = new QMenu(QStringLiteral("View"), ui->MainMenu);
    View1->setObjectName(QStringLiteral("View1"));
    ui->MainMenu->insertMenu(ui->Help1->menuAction(), View1);
    aZoomToFit = AddViewAction(QStringLiteral("aZoomToFit"), QStringLiteral("Zoom to fit"),
        QStringLiteral("Shows the whole picture in the window."), &TmainFrm::aZoomToFitExecute);
    aZoomToFit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    aActualPixels = AddViewAction(QStringLiteral("aActualPixels"), QStringLiteral("Actual pixels"),
        QStringLiteral("Shows each pixel of the picture on one pixel of the screen."), &TmainFrm::aActualPixelsExecute);
    aActualPixels->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    aZoomIn = AddViewAction(QStringLiteral("aZoomIn"), QStringLiteral("Zoom in"),
        QStringLiteral("Shows the picture twice as large."), &TmainFrm::aZoomInExecute);
    aZoomIn->setShortcuts(QKeySequence::ZoomIn);
    aZoomOut = AddViewAction(QStringLiteral("aZoomOut"), QStringLiteral("Zoom out"),
        QStringLiteral("Shows the picture half as large."), &TmainFrm::aZoomOutExecute);
    aZoomOut->setShortcuts(QKeySequence::ZoomOut);
    View1->addSeparator();
    aCentreOnAggregate = AddViewAction(QStringLiteral("aCentreOnAggregate"), QStringLiteral("Centre on the aggregate"),
        QStringLiteral("Puts the centre of the aggregate in the middle of the window."),
        &TmainFrm::aCentreOnAggregateExecute);
    aCentreOnAggregate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    View1->addSeparator();
    aGreyByShare = AddViewAction(QStringLiteral("aGreyByShare"), QStringLiteral("Grey by share when zoomed out"),
        QStringLiteral("Zoomed out, shows each screen pixel grey by the share of black pixels under it, rather than "
                       "black when any is."),
        &TmainFrm::aGreyByShareExecute);
    aGreyByShare->setCheckable(true);
    View1->addSeparator();
    aColourByAge = AddViewAction(QStringLiteral("aColourByAge"), QStringLiteral("Colour by age"),
        QStringLiteral("Colours the particles grown since the picture was cleared, opened or resized by their order "
                       "of arrival; zoomed out, a screen pixel takes the colour of the youngest under it."),
        &TmainFrm::aColourByAgeExecute);
    aColourByAge->setCheckable(true);
    CreatePaletteMenu();
    View1->addSeparator();
    aFractalDimension = AddViewAction(QStringLiteral("aFractalDimension"), QStringLiteral("Fractal dimension..."),
        QStringLiteral("Shows the fractal dimension of the aggregate, by mass against "
                       "radius and by box counting, with the fits on log-log axes."),
        &TmainFrm::aFractalDimensionExecute);
    connect(ui->ImageViewer, &TImageViewer::ZoomChanged, this, &TmainFrm::UpdateActions);
}

QAction* TmainFrm::AddViewAction(const QString& AName, const QString& ACaption, const QString& AHint, THandler AHandler)
{
    QAction* Action = View1->addAction(ACaption);
    Action->setObjectName(AName);
    Action->setStatusTip(AHint);
    Bind(Action, AHandler);
    return Action;
}

void TmainFrm::CreatePaletteMenu()
{
    Palette1 = View1->addMenu(QStringLiteral("Palette"));
    Palette1->setObjectName(QStringLiteral("Palette1"));
    auto* Group = new QActionGroup(Palette1);
    for (const TPaletteChoice& Choice : PaletteChoices) {
        QAction* Action = Palette1->addAction(QString::fromLatin1(Choice.Caption));
        Action->setObjectName(QStringLiteral("aPalette_%1").arg(QString::fromLatin1(Choice.Caption)));
        Action->setStatusTip(QStringLiteral("Colours the particles by age with the %1 palette.")
                                 .arg(QString::fromLatin1(Choice.Caption)));
        Action->setCheckable(true);
        Group->addAction(Action);
        const int Index = static_cast<int>(FPaletteActions.size());
        connect(Action, &QAction::triggered, this, [this, Index] { Run([this, Index] { aPaletteExecute(Index); }); });
        FPaletteActions.push_back(Action);
    }
}

void TmainFrm::FormCreate()
{
    FFractal = std::make_unique<TDLAFractal>();
    FFractal->SetSize(512, 512);
    FFractal->Clear();
    FFractal->DrawPointInCentre();
    // The arrival order is kept from the start, so that colouring by age, whenever it is
    // switched on, colours every particle grown since the picture was cleared, opened or resized.
    FFractal->SetRecordArrivals(true, true);
    UpdateImage();
}

void TmainFrm::Run(const std::function<void()>& AHandler)
{
    try {
        AHandler();
    } catch (const std::exception& Error) {
        ShowException(Error);
    }
    UpdateActions();
}

void TmainFrm::Bind(QAction* AAction, THandler AHandler)
{
    connect(AAction, &QAction::triggered, this, [this, AHandler] { Run([this, AHandler] { (this->*AHandler)(); }); });
}

void TmainFrm::ShowException(const std::exception& AError)
{
    const bool Previewing = FAutoUpdater->isActive();
    FAutoUpdater->stop();
    QMessageBox Box(
        QMessageBox::Critical, ApplicationTitle, QString::fromLocal8Bit(AError.what()), QMessageBox::Ok, this);
    FDialogs->Execute(Box);
    if (Previewing && Running())
        FAutoUpdater->start();
}

// ---------------------------------------------------------------------------------------------
// Update rules. They run after every handler and whenever a menu opens, so what the user sees
// and what a shortcut can reach always follow the fractal's state.

void TmainFrm::UpdateActions()
{
    for (QAction* Action : {ui->aNew, ui->aDrawPointInCentre, ui->aDrawCircle, ui->aDrawLineInMiddle,
             ui->aDrawLineAtBottom, ui->aDrawBoundary, ui->aSave, ui->aSetSize, ui->aClear, ui->aSettings,
             ui->aLoadBitmap, ui->aCopy, ui->aDrawRandomPoints, ui->aStatistics})
        NotWhileRunning(Action);
    aSimulateUpdate();
    aStopUpdate();
    aModeCircularTrueUpdate();
    aModeCircularFastUpdate();
    aModeUniformUpdate();
    aModeBoundaryUpdate();
    aCircularCompensatorUpdate();
    aZoomInUpdate();
    aZoomOutUpdate();
    aGreyByShareUpdate();
    aColourByAgeUpdate();
    aPaletteUpdate();
    aFractalDimensionUpdate();
    GrowthInfoUpdate();
    // The seed figures, the picture's size and the lattice's modes mean nothing to another model.
    if (FModel)
        for (QAction* Action : {ui->aDrawPointInCentre, ui->aDrawCircle, ui->aDrawLineInMiddle, ui->aDrawLineAtBottom,
                 ui->aDrawBoundary, ui->aSetSize, ui->aClear, ui->aDrawRandomPoints, ui->aModeCircularTrue,
                 ui->aModeCircularFast, ui->aModeUniform, ui->aModeBoundary, ui->aCircularCompensator, aGreyByShare})
            Action->setEnabled(false);
}

bool TmainFrm::Running() const
{
    return FModel ? FModel->Running() : FFractal->Running();
}

void TmainFrm::NotWhileRunning(QObject* ASender)
{
    if (auto* Action = qobject_cast<QAction*>(ASender))
        Action->setEnabled(!Running());
}

void TmainFrm::aSimulateUpdate()
{
    ui->aSimulate->setEnabled(!Running());
}

void TmainFrm::aStopUpdate()
{
    ui->aStop->setEnabled(Running());
    ui->Pause1->setEnabled(ui->aStop->isEnabled());
}

void TmainFrm::ModeUpdate(QAction* AAction, TSimulationMode AMode)
{
    AAction->setEnabled(!FFractal->Running());
    AAction->setChecked(MenuMode() == AMode);
}

void TmainFrm::aModeCircularTrueUpdate()
{
    ModeUpdate(ui->aModeCircularTrue, smCircularTrue);
}

void TmainFrm::aModeCircularFastUpdate()
{
    ModeUpdate(ui->aModeCircularFast, smCircularFast);
}

void TmainFrm::aModeUniformUpdate()
{
    ModeUpdate(ui->aModeUniform, smUniform);
}

void TmainFrm::aModeBoundaryUpdate()
{
    ModeUpdate(ui->aModeBoundary, smBoundary);
}

void TmainFrm::aCircularCompensatorUpdate()
{
    const bool CircularTrue = MenuMode() == smCircularTrue;
    ui->aCircularCompensator->setEnabled(!CircularTrue && !FFractal->Running());
    ui->aCircularCompensator->setChecked(CircularTrue || MenuCompensator());
}

void TmainFrm::aZoomInUpdate()
{
    aZoomIn->setEnabled(FModel ? FModel->CanZoomIn() : ui->ImageViewer->Zoom() < TImageViewer::ZoomMax);
}

void TmainFrm::aZoomOutUpdate()
{
    aZoomOut->setEnabled(FModel ? FModel->CanZoomOut() : ui->ImageViewer->Zoom() > TImageViewer::ZoomMin);
}

void TmainFrm::aFractalDimensionUpdate()
{
    // The measures read the whole grid at rest, as the statistics do.
    NotWhileRunning(aFractalDimension);
}

void TmainFrm::aGreyByShareUpdate()
{
    // While colouring by age the choice rests, kept as it was.
    aGreyByShare->setEnabled(!ColouringByAge());
    if (!ColouringByAge())
        aGreyByShare->setChecked(ui->ImageViewer->Reduction() == TReduction::rdShare);
}

// Colouring starts from the arrival record, which is read only while no worker runs.
void TmainFrm::aColourByAgeUpdate()
{
    aColourByAge->setEnabled(!Running());
    aColourByAge->setChecked(FColourByAge);
}

void TmainFrm::aPaletteUpdate()
{
    for (std::size_t I = 0; I < FPaletteActions.size(); ++I)
        FPaletteActions[I]->setChecked(PaletteChoices[I].Name == FAgeColours->Palette());
}

// The status bar's own line tells that the Mode menu's choice is set aside, or why the last run
// from infinity ended, for as long as the setting is on and the lattice is the model.
void TmainFrm::GrowthInfoUpdate()
{
    lblGrowthInfo->setVisible(FLaunchFromInfinity && !FModel);
}

TSimulationMode TmainFrm::MenuMode() const
{
    return FSetAside ? FSetAside->Mode : FFractal->Mode();
}

bool TmainFrm::MenuCompensator() const
{
    return FSetAside ? FSetAside->CircularCompensator : FFractal->CircularCompensator();
}

// ---------------------------------------------------------------------------------------------
// Commands.

void TmainFrm::aNewExecute()
{
    if (FModel) {
        FModel->New();
        return;
    }
    // The fresh fractal has no pixels yet; the old grid goes before the new one is allocated.
    // Its settings are the defaults again, and so is the launch from infinity.
    const TBusyCursor Busy(Large(FFractal->Width(), FFractal->Height()));
    FFractal = std::make_unique<TDLAFractal>();
    FLaunchFromInfinity = false;
    FFractal->SetSize(512, 512);
    FFractal->Clear();
    FFractal->SetRecordArrivals(true, true);
    ShowNewPicture();
}

void TmainFrm::aExitExecute()
{
    close();
}

void TmainFrm::aDrawPointInCentreExecute()
{
    FFractal->DrawPointInCentre();
    UpdateParts({QRect(FFractal->GetCentreX(), FFractal->GetCentreY(), 1, 1)});
}

void TmainFrm::aDrawCircleExecute()
{
    std::int32_t Radius = 100;
    if (!Prompt(QStringLiteral("Draw Circle"), QStringLiteral("Please enter the radius of the circle:"), 0, Radius))
        return;
    FFractal->DrawCircle(Radius);
    // Each point lies within half a pixel of the circle.
    const int Cx = FFractal->GetCentreX();
    const int Cy = FFractal->GetCentreY();
    const qint64 Reach = qint64{Radius} + 1;
    const QRect Around = QRect(QPoint(Cx, Cy), QPoint(Cx, Cy))
                             .marginsAdded(QMargins(static_cast<int>(std::min<qint64>(Reach, FFractal->Width())),
                                 static_cast<int>(std::min<qint64>(Reach, FFractal->Height())),
                                 static_cast<int>(std::min<qint64>(Reach, FFractal->Width())),
                                 static_cast<int>(std::min<qint64>(Reach, FFractal->Height()))));
    UpdateParts({Around});
}

void TmainFrm::aDrawLineInMiddleExecute()
{
    FFractal->DrawLineInMiddle();
    UpdateParts({QRect(0, FFractal->GetCentreY(), FFractal->Width(), 1)});
}

void TmainFrm::aDrawLineAtBottomExecute()
{
    FFractal->DrawLineAtBottom();
    UpdateParts({QRect(0, FFractal->Height() - 1, FFractal->Width(), 1)});
}

void TmainFrm::aDrawBoundaryExecute()
{
    FFractal->DrawBoundary();
    const int W = FFractal->Width();
    const int H = FFractal->Height();
    UpdateParts({QRect(0, 0, W, 1), QRect(0, H - 1, W, 1), QRect(0, 0, 1, H), QRect(W - 1, 0, 1, H)});
}

void TmainFrm::aSimulateExecute()
{
    if (FModel) {
        StartModel();
        return;
    }
    // Start measures the grid and maps it for the walkers.
    const TBusyCursor Busy(Large(FFractal->Width(), FFractal->Height()));
    // The picture shown is the grid now; the timed preview adds what the run changes.
    FFractal->RecordChanges();
    if (FLaunchFromInfinity)
        StartFromInfinity();
    else
        FFractal->Start();
    if (ColouringByAge())
        FAgeColours->BeginRun(ArrivedCount());
    SetStatusCaption(QStringLiteral("Simulating"));
    FAutoUpdater->start();
    // The run goes on as asked, walker after walker, but the user hears why nothing appears.
    if (!FFractal->CanGrow())
        ui->StatusBar1->showMessage(NothingToGrowText);
}

// A run that ended from within (the unbounded launch could not go on) is reported by Stop once
// the workers have ended: the window is then idle as after any Pause, and the error is shown.
void TmainFrm::aStopExecute()
{
    if (FModel) {
        StopModel();
        return;
    }
    const TBusyCursor Busy(Large(FFractal->Width(), FFractal->Height()));
    FAutoUpdater->stop();
    ui->StatusBar1->clearMessage();
    std::exception_ptr RunError;
    try {
        FFractal->Stop();
    } catch (...) {
        if (FFractal->Running())
            throw;
        RunError = std::current_exception();
    }
    RestoreMode();
    // The picture shown was the grid when the run began, and the change record holds every tile
    // the run wrote: those alone bring it up to the grid, which a new copy of all of it would
    // take seconds to do on a large picture. Coloured by age, the colours are rebuilt from the
    // arrival record in its exact order.
    if (FPictureIsGrid && !ColouringByAge())
        UpdateChangedTiles();
    else
        UpdateImage();
    ResetCaption();
    if (RunError)
        std::rethrow_exception(RunError);
}

void TmainFrm::aSaveExecute()
{
    if (FModel) {
        SaveModel();
        return;
    }
    TImageFormat Format = TImageFormat::Bmp;
    const QString FileName = ChooseBitmapFile(true, &Format);
    if (FileName.isEmpty())
        return;
    if (!ColouringByAge()) {
        SaveImage(*FFractal, LocalFileName(FileName), Format);
        return;
    }
    // The colours saved are the grid's as of now, as a refresh shows them.
    UpdateImage();
    const TPicture Coloured = TAgeColours::Opaque(*FPicture->Picture);
    if (Format == TImageFormat::Png)
        WritePngFile(Coloured, LocalFileName(FileName));
    else
        WriteBmpFile(Coloured, LocalFileName(FileName));
}

void TmainFrm::aSetSizeExecute()
{
    std::int32_t Width = FFractal->Width();
    std::int32_t Height = FFractal->Height();
    if (!Prompt(QStringLiteral("Image Size"), QStringLiteral("Please enter the width of the image:"), SizeMin, Width)
        || !Prompt(
            QStringLiteral("Image Size"), QStringLiteral("Please enter the height of the image:"), SizeMin, Height))
        return;
    const TBusyCursor Busy(Large(Width, Height) || Large(FFractal->Width(), FFractal->Height()));
    FFractal->SetSize(Width, Height);
    FFractal->Clear();
    RestartArrivals();
    ShowNewPicture();
}

void TmainFrm::aClearExecute()
{
    FFractal->Clear();
    RestartArrivals();
    UpdateImage();
}

void TmainFrm::aSettingsExecute()
{
    TModelChoice Choice = FModelChoice;
    TsettingsFrm Settings(*FFractal, FLaunchFromInfinity, Choice, this);
    FDialogs->Execute(Settings);
    if (Choice != FModelChoice)
        ChooseModel(Choice);
    // Why the last run from infinity ended is news no longer once the settings are looked at.
    lblGrowthInfo->setText(FromInfinityText);
}

void TmainFrm::aLoadBitmapExecute()
{
    if (FModel) {
        OpenModel();
        return;
    }
    const QString FileName = ChooseBitmapFile(false);
    if (FileName.isEmpty())
        return;
    // A PNG by its signature, anything else as a bitmap.
    const TBusyCursor Busy(true);
    LoadImage(*FFractal, LocalFileName(FileName));
    RestartArrivals();
    ShowNewPicture();
}

void TmainFrm::aAutoPreviewExecute()
{
    // The action checks and unchecks itself; the timer reads its state on every tick.
    ResumePreview();
}

void TmainFrm::aPreviewNowExecute()
{
    if (FModel)
        FModel->Refresh();
    else
        UpdateImage();
    ResumePreview();
}

void TmainFrm::aAboutExecute()
{
    ShowAboutBox(PlatformMajorVersion, [] { return true; });
}

void TmainFrm::aModeCircularTrueExecute()
{
    FFractal->SetMode(smCircularTrue);
    FFractal->SetCircularCompensator(false);
}

void TmainFrm::aModeUniformExecute()
{
    FFractal->SetMode(smUniform);
}

void TmainFrm::aModeBoundaryExecute()
{
    FFractal->SetMode(smBoundary);
}

void TmainFrm::aCircularCompensatorExecute()
{
    FFractal->SetCircularCompensator(!FFractal->CircularCompensator());
}

void TmainFrm::aCopyExecute()
{
    if (FModel) {
        QGuiApplication::clipboard()->setImage(FModel->Image());
        return;
    }
    // An opaque copy: the fourth byte of the pixels never reaches the clipboard as transparency.
    if (const QImage* Shown = ui->ImageViewer->Bitmap())
        QGuiApplication::clipboard()->setImage(Shown->convertToFormat(QImage::Format_RGB888));
}

void TmainFrm::aDrawRandomPointsExecute()
{
    std::int32_t Count = 5;
    if (!Prompt(QStringLiteral("Draw Points"), QStringLiteral("Please enter the number of points to draw:"), 0, Count))
        return;
    FFractal->DrawRandomPoints(Count);
    UpdateParts({QRect(0, 0, FFractal->Width(), FFractal->Height())});
}

void TmainFrm::aModeCircularFastExecute()
{
    FFractal->SetMode(smCircularFast);
}

void TmainFrm::aZoomToFitExecute()
{
    if (FModel)
        FModel->ZoomToFit();
    else
        ui->ImageViewer->SetZoom(ui->ImageViewer->FitZoom());
}

void TmainFrm::aActualPixelsExecute()
{
    if (FModel)
        FModel->ActualPixels();
    else
        ui->ImageViewer->SetZoom(0);
}

void TmainFrm::aZoomInExecute()
{
    if (FModel)
        FModel->ZoomBy(1);
    else
        ui->ImageViewer->ZoomBy(1);
}

void TmainFrm::aZoomOutExecute()
{
    if (FModel)
        FModel->ZoomBy(-1);
    else
        ui->ImageViewer->ZoomBy(-1);
}

// The aggregate as the picture shown holds it: during a run, as of the last refresh. Without
// any, the picture's centre.
void TmainFrm::aCentreOnAggregateExecute()
{
    if (FModel) {
        FModel->CentreOnAggregate();
        return;
    }
    const TPicture& Picture = *FPicture->Picture;
    const QRect Bounds = OccupiedBounds(Picture);
    const QRectF Around = Bounds.isEmpty() ? QRectF(0, 0, Picture.Width(), Picture.Height()) : QRectF(Bounds);
    ui->ImageViewer->CentreOn(Around.center());
}

void TmainFrm::aGreyByShareExecute()
{
    ApplyReduction();
}

void TmainFrm::aColourByAgeExecute()
{
    FColourByAge = aColourByAge->isChecked();
    if (FModel) {
        FModel->SetColours(FColourByAge ? FAgeColours.get() : nullptr);
        return;
    }
    ApplyReduction();
    UpdateImage();
}

void TmainFrm::aPaletteExecute(int AIndex)
{
    FAgeColours->SetPalette(PaletteChoices[AIndex].Name);
    if (FModel && ColouringByAge())
        FModel->SetColours(FAgeColours.get());
    else if (ColouringByAge())
        UpdateImage();
}

void TmainFrm::aFractalDimensionExecute()
{
    if (FModel) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const std::unique_ptr<QDialog> Dimension = FModel->DimensionWindow(this);
        QGuiApplication::restoreOverrideCursor();
        FDialogs->Execute(*Dimension);
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    TdimensionFrm Dimension(*FFractal, this);
    QGuiApplication::restoreOverrideCursor();
    FDialogs->Execute(Dimension);
}

void TmainFrm::aStatisticsExecute()
{
    if (FModel) {
        QMessageBox Box(
            QMessageBox::Information, QStringLiteral("Statistics"), FModel->StatisticsText(), QMessageBox::Ok, this);
        FDialogs->Execute(Box);
        return;
    }
    const std::int32_t Width = FFractal->Width();
    const std::int32_t Height = FFractal->Height();
    double Radius = 0;
    std::int64_t Particles = 0;
    {
        const TBusyCursor Busy(Large(Width, Height));
        Radius = FFractal->ComputeRadius();
        Particles = FFractal->CountParticles();
    }
    QLocale Locale = QLocale::system();
    Locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString Text = QStringLiteral("Width: %1\nHeight: %2\nRadius: %3\nNumber of particles: %4")
                             .arg(Width)
                             .arg(Height)
                             .arg(Locale.toString(Radius, 'f', 2))
                             .arg(Particles);
    QMessageBox Box(QMessageBox::Information, QStringLiteral("Statistics"), Text, QMessageBox::Ok, this);
    FDialogs->Execute(Box);
}

// ---------------------------------------------------------------------------------------------

void TmainFrm::UpdateImage()
{
    const TBusyCursor Busy(Large(FFractal->Width(), FFractal->Height()));
    Refresh([this] {
        auto Next = std::make_unique<TShownPicture>();
        Next->Picture = CopyGrid();
        TPicture& Picture = *Next->Picture;
        if (ColouringByAge())
            ColourPicture(Picture);
        Next->Image = QImage(Picture.Bits(), Picture.Width(), Picture.Height(),
            static_cast<qsizetype>(Picture.BytesPerLine()), QImage::Format_RGB32);
        ui->ImageViewer->SetBitmap(&Next->Image);
        FPicture = std::move(Next);
    });
}

// After seed figures: the picture shown takes the parts of the grid they drew in, in place, rather
// than a new copy of all of the grid, which takes seconds and twice the grid's memory on a large
// picture. A picture behind the grid, or of another size, is made anew.
void TmainFrm::UpdateParts(const std::vector<QRect>& AParts)
{
    if (!FPictureIsGrid || !FPicture || FPicture->Picture->Width() != FFractal->Width()
        || FPicture->Picture->Height() != FFractal->Height()) {
        UpdateImage();
        return;
    }
    Refresh([&] {
        TPicture& Picture = *FPicture->Picture;
        const QRect Whole(0, 0, Picture.Width(), Picture.Height());
        std::vector<QRect> Parts;
        for (const QRect& Part : AParts)
            if (const QRect Inside = Part & Whole; !Inside.isEmpty()) {
                CopyPart(Inside, Picture);
                Parts.push_back(Inside);
            }
        if (ColouringByAge() && !FAgeColours->SeedsDrawn(Picture, Parts)) {
            UpdateImage();
            return;
        }
        ui->ImageViewer->PictureChanged(Parts);
    });
}

void TmainFrm::CopyPart(const QRect& APart, TPicture& APicture) const
{
    // No worker runs: the rows are read as they stand, byte for byte as a whole copy takes them.
    const auto Bytes = static_cast<std::size_t>(APart.width()) * sizeof(TBitmap::TPixel);
    for (int Y = APart.top(); Y <= APart.bottom(); ++Y)
        std::memcpy(APicture.ScanLine(Y) + static_cast<std::size_t>(APart.left()) * sizeof(TBitmap::TPixel),
            FFractal->Row(Y) + APart.left(), Bytes);
}

// A new, opened or resized picture shows at actual pixels, as every picture did before the view
// could zoom: a zoom chosen for another picture may show this one as a few pixels or as blank.
void TmainFrm::ShowNewPicture()
{
    ui->ImageViewer->SetZoom(0);
    UpdateImage();
    // The block kept for the next picture of the old size, and the old grid's rows.
    TPicture::ReleaseSpare();
    ReleaseFreedMemory();
}

void TmainFrm::UpdateChangedTiles()
{
    if (!FPictureIsGrid) {
        UpdateImage();
        return;
    }
    Refresh([this] {
        FFractal->TakeChanges(FChangedTiles);
        if (FChangedTiles.empty())
            return;
        CopyChangedTiles(FChangedTiles, *FPicture->Picture);
        // Neighbouring tiles of a row as one part. The viewer repaints only for what is on
        // screen, and zoomed out reduces only these parts anew.
        FChangedParts.clear();
        std::int32_t Previous = -2;
        for (const std::int32_t Tile : FChangedTiles) {
            const TPoint Origin = FFractal->TileOrigin(Tile);
            if (Tile == Previous + 1 && Origin.X > 0)
                FChangedParts.back().setRight(Origin.X + TDLAFractal::TileWidth - 1);
            else
                FChangedParts.emplace_back(Origin.X, Origin.Y, TDLAFractal::TileWidth, TDLAFractal::TileHeight);
            Previous = Tile;
        }
        if (ColouringByAge() && FAgeColours->Grow(*FPicture->Picture, FChangedParts, ArrivedCount()))
            FChangedParts.push_back(FAgeColours->AgedBounds());
        ui->ImageViewer->PictureChanged(FChangedParts);
    });
}

bool TmainFrm::ColouringByAge() const
{
    return FColourByAge;
}

void TmainFrm::ApplyReduction()
{
    if (ColouringByAge())
        ui->ImageViewer->SetReduction(TReduction::rdYoungest);
    else
        ui->ImageViewer->SetReduction(aGreyByShare->isChecked() ? TReduction::rdShare : TReduction::rdDarkest);
}

// The pixels turned black since the record began: the ages count these, not the particles, of
// which many may land on occupied pixels (once a circular-true aggregate reaches its launch
// circle, nearly all do) and would wash the colours out. The record is always kept.
std::int64_t TmainFrm::ArrivedCount() const
{
    return FFractal->Arrivals()->Count();
}

void TmainFrm::RestartArrivals()
{
    FFractal->SetRecordArrivals(false);
    FFractal->SetRecordArrivals(true, true);
}

void TmainFrm::ColourPicture(TPicture& APicture)
{
    if (FFractal->Running())
        FAgeColours->Grow(APicture, {QRect(0, 0, APicture.Width(), APicture.Height())}, ArrivedCount());
    else
        FAgeColours->Rebuild(FFractal->Arrivals(), APicture);
}

// A refresh that fails leaves the picture behind the grid, and on the next tick it would fail
// again: the next refresh copies all of the grid, and the timed preview rests until the user
// acts (Preview now, Automatic preview, Start or Pause). The simulation goes on meanwhile.
void TmainFrm::Refresh(const std::function<void()>& AStep)
{
    try {
        AStep();
    } catch (...) {
        FPictureIsGrid = false;
        FAutoUpdater->stop();
        throw;
    }
    FPictureIsGrid = true;
}

void TmainFrm::ResumePreview()
{
    if (Running() && !FAutoUpdater->isActive())
        FAutoUpdater->start();
}

std::unique_ptr<TPicture> TmainFrm::CopyGrid() const
{
    return FFractal->ToGraphicsBitmap();
}

void TmainFrm::CopyChangedTiles(const std::vector<std::int32_t>& ATiles, TPicture& APicture) const
{
    FFractal->CopyTiles(ATiles, APicture);
}

void TmainFrm::AutoUpdaterTimer()
{
    if (FModel) {
        if (ui->aAutoPreview->isChecked())
            FModel->Refresh();
        // A run that ended from within is reported as the lattice's are: by Pause.
        if (FModel->Ended())
            StopModel();
        return;
    }
    if (ui->aAutoPreview->isChecked())
        UpdateChangedTiles();
    if (FSetAside && FFractal->Running())
        WatchRunFromInfinity();
}

// ---------------------------------------------------------------------------------------------
// Runs from infinity.

// The unbounded mode grows the aggregate as on an infinite lattice, of which the picture is a
// window: the run is worth having only while the aggregate lies inside it.
void TmainFrm::StartFromInfinity()
{
    if (OccupiedOnEdge(*FFractal, FFractal->Width() / 2, FFractal->Height() / 2,
            std::hypot(double(FFractal->Width()), double(FFractal->Height()))))
        throw Exception(AtEdgeText.toStdString());
    FSetAside = TSetAside{FFractal->Mode(), FFractal->CircularCompensator()};
    FFractal->SetMode(smUnbounded);
    FFractal->SetCircularCompensator(false);
    lblGrowthInfo->setText(FromInfinityText);
    try {
        FFractal->Start();
    } catch (...) {
        RestoreMode();
        throw;
    }
}

void TmainFrm::RestoreMode()
{
    if (!FSetAside)
        return;
    FFractal->SetMode(FSetAside->Mode);
    FFractal->SetCircularCompensator(FSetAside->CircularCompensator);
    FSetAside.reset();
}

// Once the aggregate reaches the picture's edge, walkers from infinity meet it beyond the
// picture: the run stops and says why. A run that ended from within stops with its error.
void TmainFrm::WatchRunFromInfinity()
{
    if (FFractal->WaitForLimit(std::chrono::milliseconds(0))) {
        aStopExecute();
        return;
    }
    if (!GrownToEdge())
        return;
    aStopExecute();
    lblGrowthInfo->setText(ReachedEdgeText);
    QMessageBox Box(QMessageBox::Information, ApplicationTitle, ReachedEdgeText, QMessageBox::Ok, this);
    FDialogs->Execute(Box);
}

// Every particle lies within the radius of the centre, so only the stretches of the edges
// within that circle are looked at: nothing at all while the aggregate is small.
bool TmainFrm::GrownToEdge() const
{
    return FFractal->OutsideCount() > 0
        || OccupiedOnEdge(*FFractal, FFractal->CentreX(), FFractal->CentreY(), FFractal->Radius() + 1);
}

// ---------------------------------------------------------------------------------------------
// Models beside the lattice.

void TmainFrm::ChooseModel(TModelChoice AChoice)
{
    takeCentralWidget();
    FModel.reset();
    FModelChoice = AChoice;
    if (AChoice == TModelChoice::Lattice) {
        setCentralWidget(ui->ImageViewer);
        ui->ImageViewer->show();
        return;
    }
    // The image viewer waits, hidden, with the lattice's picture.
    ui->ImageViewer->setParent(this);
    ui->ImageViewer->hide();
    FModel = MakeModel(AChoice);
    FModel->SetErrorHandler([this](const std::exception& AError) {
        ShowException(AError);
        UpdateActions();
    });
    FModel->SetColours(ColouringByAge() ? FAgeColours.get() : nullptr);
    setCentralWidget(&FModel->View());
    FModel->View().show();
    // The view's first look, at the size the window gives it.
    FModel->ZoomToFit();
}

void TmainFrm::StartModel()
{
    FModel->Start({FFractal->ThreadCount(), FFractal->Stickiness()});
    SetStatusCaption(QStringLiteral("Simulating"));
    FAutoUpdater->start();
}

void TmainFrm::StopModel()
{
    FAutoUpdater->stop();
    ui->StatusBar1->clearMessage();
    std::exception_ptr RunError;
    try {
        FModel->Stop();
    } catch (...) {
        RunError = std::current_exception();
    }
    FModel->Refresh();
    ResetCaption();
    if (RunError)
        std::rethrow_exception(RunError);
}

// The type of the chosen filter, unless the name typed ends in another type's extension; a name
// with none of them takes the chosen type's.
void TmainFrm::SaveModel()
{
    const std::vector<TSaveType> Types = FModel->SaveTypes();
    QStringList Filters;
    for (const TSaveType& Type : Types)
        Filters.push_back(Type.Filter);
    QString Chosen;
    QString FileName = ChooseFile(true, Filters, &Chosen);
    if (FileName.isEmpty())
        return;
    const auto Of = std::find_if(
        Types.begin(), Types.end(), [&](const TSaveType& AType) { return IsFilter(Chosen, AType.Filter); });
    TSaveType Type = Of == Types.end() ? Types.front() : *Of;
    const QString Extension = QString::fromStdString(ExtensionOf(LocalFileName(FileName)));
    if (!TakesExtension(Type, Extension)) {
        const auto Named = std::find_if(
            Types.begin(), Types.end(), [&](const TSaveType& AType) { return TakesExtension(AType, Extension); });
        if (Named == Types.end())
            FileName += QLatin1Char('.') + Type.Extension;
        else
            Type = *Named;
    }
    auto Scale = static_cast<std::int32_t>(TGrowOptions{}.Scale);
    if (!Type.ScalePrompt.isEmpty()
        && !FDialogs->InputInteger(this, QStringLiteral("Picture Scale"), Type.ScalePrompt,
            static_cast<std::int32_t>(MinScale), static_cast<std::int32_t>(MaxScale), Scale))
        return;
    const TBusyCursor Busy(true);
    FModel->Save(FileName, Type, Scale);
}

void TmainFrm::OpenModel()
{
    const QString FileName = ChooseFile(false, {FModel->OpenFilter()});
    if (FileName.isEmpty())
        return;
    const TBusyCursor Busy(true);
    FModel->Open(FileName);
}

void TmainFrm::ResetCaption()
{
    setWindowTitle(ApplicationTitle);
}

void TmainFrm::SetStatusCaption(const QString& AText)
{
    setWindowTitle(QStringLiteral("%1 [%2]").arg(ApplicationTitle, AText));
}

QString TmainFrm::ChooseBitmapFile(bool ASave, TImageFormat* AFormat)
{
    // The 32-bit bitmap comes first.
    QString Filter;
    const QString FileName = ChooseFile(ASave, {BitmapFilter, PngFilter}, &Filter);
    if (FileName.isEmpty())
        return {};
    // A typed .png or .bmp names the type; otherwise the chosen filter does (which the dialog
    // names without its pattern, as it shows it).
    if (AFormat)
        *AFormat = ImageFormatOf(LocalFileName(FileName))
                       .value_or(Filter == PngFilter || Filter == PngType ? TImageFormat::Png : TImageFormat::Bmp);
    return FileName;
}

QString TmainFrm::ChooseFile(bool ASave, const QStringList& AFilters, QString* AFilter)
{
    // A new dialog for each use, in the working folder with no name: nothing is remembered, and
    // no extension is added. Qt's own dialog, since a desktop's native one keeps a history of
    // its own; the file type shows as its description alone.
    const TNoDialogSettings NoSettings;
    QFileDialog Dialog(this);
    Dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    Dialog.setDirectory(QDir::currentPath());
    Dialog.setNameFilters(AFilters);
    Dialog.setAcceptMode(ASave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Dialog.setFileMode(ASave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (FDialogs->Execute(Dialog) != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return {};
    if (AFilter)
        *AFilter = Dialog.selectedNameFilter();
    return Dialog.selectedFiles().constFirst();
}

bool TmainFrm::Prompt(const QString& ACaption, const QString& APrompt, std::int32_t AMin, std::int32_t& AValue)
{
    return FDialogs->InputInteger(this, ACaption, APrompt, AMin, PromptMax, AValue);
}

// ---------------------------------------------------------------------------------------------
// About box.

void TmainFrm::ShowAboutBox(int AOSMajorVersion, const std::function<bool()>& AThemesEnabled)
{
    const QString Version = QString::fromStdString(
        GetFileVersionStr(LocalFileName(QCoreApplication::applicationFilePath())));
    if (ChooseAboutBox(AOSMajorVersion, AThemesEnabled) == TAboutBoxKind::Plain) {
        const QString Text = QStringList{VersionPrefix + Version, MakerNotice, MakerAddress, CompatibilityNote}.join(
            QStringLiteral("\n\n"));
        QMessageBox Box(QMessageBox::Information, ApplicationTitle, Text, QMessageBox::Ok, this);
        Box.setTextFormat(Qt::PlainText);
        FDialogs->Execute(Box);
        return;
    }
    QMessageBox Box(QMessageBox::NoIcon, QStringLiteral("About Frostmoss"), ApplicationTitle, QMessageBox::Close, this);
    Box.setTextFormat(Qt::PlainText);
    Box.setIconPixmap(QIcon(ApplicationIconPath).pixmap(32, 32));
    if (auto* Instruction = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        // The product name stands out as the box's heading.
        QFont Heading = Instruction->font();
        Heading.setBold(true);
        Heading.setPointSizeF(Heading.pointSizeF() * 1.25);
        Instruction->setFont(Heading);
    }
    Box.setInformativeText(
        QStringLiteral("%1<br><br>%2<br><br><a href=\"%3\">%3</a>")
            .arg((VersionPrefix + Version).toHtmlEscaped(), MakerNotice.toHtmlEscaped(), MakerAddress));
    if (auto* Content = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        Content->setTextFormat(Qt::RichText);
        Content->setOpenExternalLinks(false);
        Content->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(Content, &QLabel::linkActivated, this, &TmainFrm::TaskDialogHyperlinkClicked);
    }
    FDialogs->Execute(Box);
}

void TmainFrm::TaskDialogHyperlinkClicked(const QString& ALink)
{
    // A link the desktop cannot open is ignored; the box stays open either way.
    QDesktopServices::openUrl(QUrl(ALink));
}

// ---------------------------------------------------------------------------------------------

void TmainFrm::closeEvent(QCloseEvent* AEvent)
{
    bool CanClose = false;
    Run([&] { FormCloseQuery(CanClose); });
    if (!CanClose) {
        AEvent->ignore();
        return;
    }
    FAutoUpdater->stop();
    AEvent->accept();
}

void TmainFrm::FormCloseQuery(bool& ACanClose)
{
    if (Running()) {
        QMessageBox Question(QMessageBox::Question, QStringLiteral("Simulation in progress"),
            QStringLiteral("Do you want to terminate the ongoing simulation and close the application?"),
            QMessageBox::Yes | QMessageBox::No, this);
        if (FDialogs->Execute(Question) != QMessageBox::Yes)
            return;
        if (FModel)
            FModel->Stop();
        else
            FFractal->Stop();
    }
    ACanClose = true;
}
