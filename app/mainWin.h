// The program's main window: it owns the one fractal the user works on, shows it in the image
// viewer, offers every command as an action in the main menu, and refreshes the picture every
// 30 ms while a simulation grows the aggregate.
#pragma once

#include "GrowthModel.h"
#include "frostmoss/Frostmoss.h"

#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class TAgeColours;
class QDialog;
class QImage;
class QLabel;
class QMenu;
class QTimer;
enum class TImageFormat;
namespace Ui {
class TmainFrm;
}

// The program's title: the window caption and the caption of its error boxes.
inline const QString ApplicationTitle = QStringLiteral("Frostmoss");
// The application icon, a 32 x 32 aggregate.
inline const QString ApplicationIconPath = QStringLiteral(":/frostmoss.png");

// Every modal wait for the user goes through here: the program shows the dialogs, tests answer
// them in place of a user.
class TDialogService {
public:
    virtual ~TDialogService() = default;
    // Runs a prepared dialog modally: its result, for a message box the standard button pressed.
    virtual int Execute(QDialog& ADialog) = 0;
    // The numeric prompt: true with AValue set when the user accepted a number in AMin..AMax.
    virtual bool InputInteger(QWidget* AOwner, const QString& ACaption, const QString& APrompt, std::int32_t AMin,
        std::int32_t AMax, std::int32_t& AValue) = 0;
};

class TQtDialogService final : public TDialogService {
public:
    int Execute(QDialog& ADialog) override;
    bool InputInteger(QWidget* AOwner, const QString& ACaption, const QString& APrompt, std::int32_t AMin,
        std::int32_t AMax, std::int32_t& AValue) override;
};

// The two About boxes: with a clickable web address, or plain text with the compatibility note.
enum class TAboutBoxKind { Linked, Plain };
// The linked box needs a system of major version 6 or later with visual themes on; the theme
// question is asked only when the version allows the linked box at all.
TAboutBoxKind ChooseAboutBox(int AOSMajorVersion, const std::function<bool()>& AThemesEnabled);

class TmainFrm : public QMainWindow {
    Q_OBJECT

public:
    explicit TmainFrm(
        std::unique_ptr<TDialogService> ADialogs = std::make_unique<TQtDialogService>(), QWidget* AParent = nullptr);
    ~TmainFrm() override;

    TDLAFractal& Fractal() const { return *FFractal; }
    const QTimer& AutoUpdater() const { return *FAutoUpdater; }
    // Whether the next Start launches the walkers from infinity, in the unbounded mode on the
    // present picture, setting the Mode menu's choice aside for the run. Off at first and after
    // New; the settings dialog switches it.
    bool LaunchFromInfinity() const { return FLaunchFromInfinity; }
    // The model the settings dialog chose, and while it is not the lattice, the model that grows
    // and shows its cluster (nullptr on the lattice).
    TModelChoice ModelChoice() const { return FModelChoice; }
    TGrowthModel* Model() const { return FModel.get(); }
    // Whether a run of the chosen model goes on.
    bool Running() const;

    // Makes a new picture of the grid, hands it to the viewer, then frees the previous one.
    void UpdateImage();
    // The central error handler: shows the error's text in a message box and lets the program
    // run on. The preview timer rests while the box is open, so a failing tick shows one box.
    void ShowException(const std::exception& AError);
    // The About box as a system of the given major version and theme state gets it.
    void ShowAboutBox(int AOSMajorVersion, const std::function<bool()>& AThemesEnabled);
    // The link handler of the About box: opens the address in the browser, the box stays open.
    void TaskDialogHyperlinkClicked(const QString& ALink);

protected:
    void closeEvent(QCloseEvent* AEvent) override;

    // The window's two copies of the grid for the display: all of it into a new picture, or the
    // given tiles into the picture shown. Apart, so that tests can make them fail.
    virtual std::unique_ptr<TPicture> CopyGrid() const;
    virtual void CopyChangedTiles(const std::vector<std::int32_t>& ATiles, TPicture& APicture) const;

private:
    using THandler = void (TmainFrm::*)();

    void FormCreate();
    void FormCloseQuery(bool& ACanClose);
    // The View menu, between Compute and Help, with its actions.
    void CreateViewMenu();
    QAction* AddViewAction(const QString& AName, const QString& ACaption, const QString& AHint, THandler AHandler);
    void CreatePaletteMenu();
    // Runs one handler under the central error handler, then brings every action up to date.
    void Run(const std::function<void()>& AHandler);
    void Bind(QAction* AAction, THandler AHandler);

    // Update rules, all applied by UpdateActions.
    void UpdateActions();
    void NotWhileRunning(QObject* ASender);
    void aSimulateUpdate();
    void aStopUpdate();
    void ModeUpdate(QAction* AAction, TSimulationMode AMode);
    void aModeCircularTrueUpdate();
    void aModeCircularFastUpdate();
    void aModeUniformUpdate();
    void aModeBoundaryUpdate();
    void aCircularCompensatorUpdate();
    void aZoomInUpdate();
    void aZoomOutUpdate();
    void aGreyByShareUpdate();
    void aColourByAgeUpdate();
    void aPaletteUpdate();
    void aFractalDimensionUpdate();
    void GrowthInfoUpdate();
    // The mode and compensator that the Mode menu shows: the user's choice, also while a run from
    // infinity has set it aside.
    TSimulationMode MenuMode() const;
    bool MenuCompensator() const;

    void aNewExecute();
    void aExitExecute();
    void aDrawPointInCentreExecute();
    void aDrawCircleExecute();
    void aDrawLineInMiddleExecute();
    void aDrawLineAtBottomExecute();
    void aDrawBoundaryExecute();
    void aSimulateExecute();
    void aStopExecute();
    void aSaveExecute();
    void aSetSizeExecute();
    void aClearExecute();
    void aSettingsExecute();
    void aLoadBitmapExecute();
    void aAutoPreviewExecute();
    void aPreviewNowExecute();
    void aAboutExecute();
    void aModeCircularTrueExecute();
    void aModeUniformExecute();
    void aModeBoundaryExecute();
    void aCircularCompensatorExecute();
    void aCopyExecute();
    void aDrawRandomPointsExecute();
    void aModeCircularFastExecute();
    void aStatisticsExecute();
    void aZoomToFitExecute();
    void aActualPixelsExecute();
    void aZoomInExecute();
    void aZoomOutExecute();
    void aCentreOnAggregateExecute();
    void aGreyByShareExecute();
    void aColourByAgeExecute();
    // Picks the palette of colouring by age: AIndex in the Palette submenu's order.
    void aPaletteExecute(int AIndex);
    void aFractalDimensionExecute();

    // A run from infinity: the Mode menu's choice is set aside while it runs and comes back
    // when it ends; the run ends by itself when the aggregate reaches the picture's edge.
    void StartFromInfinity();
    void RestoreMode();
    void WatchRunFromInfinity();
    bool GrownToEdge() const;

    void AutoUpdaterTimer();
    // The timed preview: copies the tiles that changed since the last refresh into the picture
    // shown, or all of the grid when that picture is not the grid's.
    void UpdateChangedTiles();
    void Refresh(const std::function<void()>& AStep);
    void ResumePreview();
    void ResetCaption();
    void SetStatusCaption(const QString& AText);
    // The name picked in a bitmap file dialog for opening or saving; empty when cancelled.
    // Asks for a picture to open or a name to save under; with AFormat, also the type to save.
    QString ChooseBitmapFile(bool ASave, TImageFormat* AFormat = nullptr);
    // The same for any types: AFilters in the dialog's order, and the one chosen in AFilter.
    QString ChooseFile(bool ASave, const QStringList& AFilters, QString* AFilter = nullptr);
    bool Prompt(const QString& ACaption, const QString& APrompt, std::int32_t AMin, std::int32_t& AValue);

    // Colouring by age. The viewer's reduction: the youngest particle while colouring, else as
    // Grey by share says.
    bool ColouringByAge() const;
    bool FColourByAge = false;
    void ApplyReduction();
    // The arrivals record starts anew for a picture cleared, opened or resized, while colouring.
    void RestartArrivals();
    void ShowNewPicture();
    void UpdateParts(const std::vector<QRect>& AParts);
    void CopyPart(const QRect& APart, TPicture& APicture) const;
    std::int64_t ArrivedCount() const;
    // Colours a new copy of the grid, exactly while idle, by the preview's estimate while a run
    // goes on.
    void ColourPicture(TPicture& APicture);

    // Another model than the lattice: its view takes the image viewer's place, and the commands
    // that apply to it go to it; the lattice's picture and settings wait as they were.
    void ChooseModel(TModelChoice AChoice);
    void StartModel();
    void StopModel();
    void SaveModel();
    void OpenModel();

    // A picture of the grid and the image that wraps its pixels for the viewer.
    struct TShownPicture;

    std::unique_ptr<Ui::TmainFrm> ui;
    std::unique_ptr<TDialogService> FDialogs;
    QTimer* FAutoUpdater;
    std::unique_ptr<TDLAFractal> FFractal;
    std::unique_ptr<TShownPicture> FPicture;
    QMenu* View1 = nullptr;
    QAction* aZoomToFit = nullptr;
    QAction* aActualPixels = nullptr;
    QAction* aZoomIn = nullptr;
    QAction* aZoomOut = nullptr;
    QAction* aCentreOnAggregate = nullptr;
    QAction* aGreyByShare = nullptr;
    QAction* aColourByAge = nullptr;
    QMenu* Palette1 = nullptr;
    std::vector<QAction*> FPaletteActions; // in the order of aPaletteExecute's index
    QAction* aFractalDimension = nullptr;
    QLabel* lblGrowthInfo = nullptr;
    bool FLaunchFromInfinity = false;
    struct TSetAside {
        TSimulationMode Mode;
        bool CircularCompensator;
    };
    std::optional<TSetAside> FSetAside; // while a run from infinity goes on
    // Whether the picture shown is the grid as of the last refresh; the tiles marked since then
    // are all it lacks.
    bool FPictureIsGrid = false;
    std::vector<std::int32_t> FChangedTiles;
    std::vector<QRect> FChangedParts;
    std::unique_ptr<TAgeColours> FAgeColours;
    TModelChoice FModelChoice = TModelChoice::Lattice;
    std::unique_ptr<TGrowthModel> FModel;
};
