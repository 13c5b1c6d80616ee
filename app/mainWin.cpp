#include "mainWin.h"

#include "FileVersion.h"
#include "SuperDialog.h"
#include "settingsWin.h"
#include "ui_mainWin.h"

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
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int PreviewInterval = 30; // ms between refreshes while a simulation runs
constexpr std::int32_t PromptMax = 1048576;
constexpr std::int32_t SizeMin = 6;

const QString BitmapFilter = QStringLiteral("32-bit Windows Bitmap (*.bmp)");
// Where Qt's user settings go: a folder that cannot exist, so no settings file is ever made.
const QString NowhereFolder = QStringLiteral("/dev/null");
// The settings in which Qt's own dialogs keep what they remember.
const QString QtDialogSettings = QStringLiteral("QtProject");
const QString MakerNotice = QStringLiteral("Copyright \u00A9 Frostmoss developers");
const QString MakerAddress = QStringLiteral("https://frostmoss.example.org");
const QString VersionPrefix = QStringLiteral("File Version: ");
const QString CompatibilityNote = QStringLiteral("Frostmoss is running in Windows XP Compatibility Mode.");

// Qt shows rich text with links on every system we build for, so this program counts as running
// on a themed system of the generation that the linked About box asks for.
constexpr int PlatformMajorVersion = 6;

std::string LocalFileName(const QString& AFileName)
{
    return QFile::encodeName(AFileName).toStdString();
}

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

} // namespace

// ---------------------------------------------------------------------------------------------

int TQtDialogService::Execute(QDialog& ADialog)
{
    return ADialog.exec();
}

bool TQtDialogService::InputInteger(QWidget* AOwner, const QString& ACaption, const QString& APrompt,
                                    std::int32_t AMin, std::int32_t AMax, std::int32_t& AValue)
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
      FAutoUpdater(new QTimer(this))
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

    // Shortcuts work whether or not the menu bar is shown.
    addActions(findChildren<QAction*>(Qt::FindDirectChildrenOnly));
    for (QMenu* Menu : ui->MainMenu->findChildren<QMenu*>())
        connect(Menu, &QMenu::aboutToShow, this, &TmainFrm::UpdateActions);

    FormCreate();
    UpdateActions();
}

TmainFrm::~TmainFrm() = default;

void TmainFrm::FormCreate()
{
    FFractal = std::make_unique<TDLAFractal>();
    FFractal->SetSize(512, 512);
    FFractal->Clear();
    FFractal->DrawPointInCentre();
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
    QMessageBox Box(QMessageBox::Critical, ApplicationTitle, QString::fromLocal8Bit(AError.what()), QMessageBox::Ok,
                    this);
    FDialogs->Execute(Box);
    if (Previewing && FFractal->Running())
        FAutoUpdater->start();
}

// ---------------------------------------------------------------------------------------------
// Update rules. They run after every handler and whenever a menu opens, so what the user sees
// and what a shortcut can reach always follow the fractal's state.

void TmainFrm::UpdateActions()
{
    for (QAction* Action : {ui->aNew, ui->aDrawPointInCentre, ui->aDrawCircle, ui->aDrawLineInMiddle,
                            ui->aDrawLineAtBottom, ui->aDrawBoundary, ui->aSave, ui->aSetSize, ui->aClear,
                            ui->aSettings, ui->aLoadBitmap, ui->aCopy, ui->aDrawRandomPoints, ui->aStatistics})
        NotWhileRunning(Action);
    aSimulateUpdate();
    aStopUpdate();
    aModeCircularTrueUpdate();
    aModeCircularFastUpdate();
    aModeUniformUpdate();
    aModeBoundaryUpdate();
    aCircularCompensatorUpdate();
}

void TmainFrm::NotWhileRunning(QObject* ASender)
{
    if (auto* Action = qobject_cast<QAction*>(ASender))
        Action->setEnabled(!FFractal->Running());
}

void TmainFrm::aSimulateUpdate()
{
    ui->aSimulate->setEnabled(!FFractal->Running());
}

void TmainFrm::aStopUpdate()
{
    ui->aStop->setEnabled(FFractal->Running());
    ui->Pause1->setEnabled(ui->aStop->isEnabled());
}

void TmainFrm::ModeUpdate(QAction* AAction, TSimulationMode AMode)
{
    AAction->setEnabled(!FFractal->Running());
    AAction->setChecked(FFractal->Mode() == AMode);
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
    const bool CircularTrue = FFractal->Mode() == smCircularTrue;
    ui->aCircularCompensator->setEnabled(!CircularTrue && !FFractal->Running());
    ui->aCircularCompensator->setChecked(CircularTrue || FFractal->CircularCompensator());
}

// ---------------------------------------------------------------------------------------------
// Commands.

void TmainFrm::aNewExecute()
{
    // The fresh fractal has no pixels yet; the old grid goes before the new one is allocated.
    FFractal = std::make_unique<TDLAFractal>();
    FFractal->SetSize(512, 512);
    FFractal->Clear();
    UpdateImage();
}

void TmainFrm::aExitExecute()
{
    close();
}

void TmainFrm::aDrawPointInCentreExecute()
{
    FFractal->DrawPointInCentre();
    UpdateImage();
}

void TmainFrm::aDrawCircleExecute()
{
    std::int32_t Radius = 100;
    if (!Prompt(QStringLiteral("Draw Circle"), QStringLiteral("Please enter the radius of the circle:"), 0, Radius))
        return;
    FFractal->DrawCircle(Radius);
    UpdateImage();
}

void TmainFrm::aDrawLineInMiddleExecute()
{
    FFractal->DrawLineInMiddle();
    UpdateImage();
}

void TmainFrm::aDrawLineAtBottomExecute()
{
    FFractal->DrawLineAtBottom();
    UpdateImage();
}

void TmainFrm::aDrawBoundaryExecute()
{
    FFractal->DrawBoundary();
    UpdateImage();
}

void TmainFrm::aSimulateExecute()
{
    // The picture shown is the grid now; the timed preview adds what the run changes.
    FFractal->RecordChanges();
    FFractal->Start();
    SetStatusCaption(QStringLiteral("Simulating"));
    FAutoUpdater->start();
}

void TmainFrm::aStopExecute()
{
    FAutoUpdater->stop();
    FFractal->Stop();
    UpdateImage();
    ResetCaption();
}

void TmainFrm::aSaveExecute()
{
    const QString FileName = ChooseBitmapFile(true);
    if (!FileName.isEmpty())
        FFractal->SaveToFile(LocalFileName(FileName));
}

void TmainFrm::aSetSizeExecute()
{
    std::int32_t Width = FFractal->Width();
    std::int32_t Height = FFractal->Height();
    if (!Prompt(QStringLiteral("Image Size"), QStringLiteral("Please enter the width of the image:"), SizeMin, Width)
        || !Prompt(QStringLiteral("Image Size"), QStringLiteral("Please enter the height of the image:"), SizeMin,
                   Height))
        return;
    FFractal->SetSize(Width, Height);
    FFractal->Clear();
    UpdateImage();
}

void TmainFrm::aClearExecute()
{
    FFractal->Clear();
    UpdateImage();
}

void TmainFrm::aSettingsExecute()
{
    TsettingsFrm Settings(*FFractal, this);
    FDialogs->Execute(Settings);
}

void TmainFrm::aLoadBitmapExecute()
{
    const QString FileName = ChooseBitmapFile(false);
    if (FileName.isEmpty())
        return;
    FFractal->LoadFromFile(LocalFileName(FileName));
    UpdateImage();
}

void TmainFrm::aAutoPreviewExecute()
{
    // The action checks and unchecks itself; the timer reads its state on every tick.
    ResumePreview();
}

void TmainFrm::aPreviewNowExecute()
{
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
    UpdateImage();
}

void TmainFrm::aModeCircularFastExecute()
{
    FFractal->SetMode(smCircularFast);
}

void TmainFrm::aStatisticsExecute()
{
    const std::int32_t Width = FFractal->Width();
    const std::int32_t Height = FFractal->Height();
    const double Radius = FFractal->ComputeRadius();
    const std::int64_t Particles = FFractal->CountParticles();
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
    Refresh([this] {
        auto Next = std::make_unique<TShownPicture>();
        Next->Picture = CopyGrid();
        TPicture& Picture = *Next->Picture;
        Next->Image = QImage(Picture.Bits(), Picture.Width(), Picture.Height(),
                             static_cast<qsizetype>(Picture.BytesPerLine()), QImage::Format_RGB32);
        ui->ImageViewer->SetBitmap(&Next->Image);
        FPicture = std::move(Next);
    });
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
        // What changed off screen waits in the picture until the user pans to it.
        const QRect Shown = ui->ImageViewer->ShownPart();
        const auto OnScreen = [&](std::int32_t ATile) {
            const TPoint Origin = FFractal->TileOrigin(ATile);
            return Shown.intersects(QRect(Origin.X, Origin.Y, TDLAFractal::TileWidth, TDLAFractal::TileHeight));
        };
        if (std::any_of(FChangedTiles.begin(), FChangedTiles.end(), OnScreen))
            ui->ImageViewer->SetBitmap(&FPicture->Image);
    });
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
    if (FFractal->Running() && !FAutoUpdater->isActive())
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
    if (ui->aAutoPreview->isChecked())
        UpdateChangedTiles();
}

void TmainFrm::ResetCaption()
{
    setWindowTitle(ApplicationTitle);
}

void TmainFrm::SetStatusCaption(const QString& AText)
{
    setWindowTitle(QStringLiteral("%1 [%2]").arg(ApplicationTitle, AText));
}

QString TmainFrm::ChooseBitmapFile(bool ASave)
{
    // A new dialog for each use, in the working folder with no name: nothing is remembered, and
    // no extension is added. Qt's own dialog, since a desktop's native one keeps a history of
    // its own; the file type shows as its description alone.
    const TNoDialogSettings NoSettings;
    QFileDialog Dialog(this);
    Dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    Dialog.setDirectory(QDir::currentPath());
    Dialog.setNameFilter(BitmapFilter);
    Dialog.setAcceptMode(ASave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Dialog.setFileMode(ASave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (FDialogs->Execute(Dialog) != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return {};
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
        const QString Text = QStringList{VersionPrefix + Version, MakerNotice, MakerAddress, CompatibilityNote}
                                 .join(QStringLiteral("\n\n"));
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
    Box.setInformativeText(QStringLiteral("%1<br><br>%2<br><br><a href=\"%3\">%3</a>")
                               .arg((VersionPrefix + Version).toHtmlEscaped(), MakerNotice.toHtmlEscaped(),
                                    MakerAddress));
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
    if (FFractal->Running()) {
        QMessageBox Question(QMessageBox::Question, QStringLiteral("Simulation in progress"),
                             QStringLiteral("Do you want to terminate the ongoing simulation and close the application?"),
                             QMessageBox::Yes | QMessageBox::No, this);
        if (FDialogs->Execute(Question) != QMessageBox::Yes)
            return;
        FFractal->Stop();
    }
    ACanClose = true;
}
