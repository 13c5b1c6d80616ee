/*
 * Keeps the settings as a draft in the dialog's controls: showEvent loads them from the fractal
 * and from two references, and only btnOKClick writes them back. The references point at the
 * caller's variables or, where a shorter constructor was used, at the dialog's own members.
 * Signals keep the thread number, the tool tip and the enabled state in step with the controls in
 * between. Layout is settled once, in the constructor, before the size is fixed.
 */
#include "settingsWin.h"

#include "frostmoss/Frostmoss.h"
#include "ui_settingsWin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QToolTip>

#include <sched.h>

#include <algorithm>
#include <thread>

std::int32_t GetLogicalProcessorCount()
{
    cpu_set_t Set;
    // The affinity mask counts only processors this process may use: limited to 4 of 16, it yields
    // 4.
    if (sched_getaffinity(0, sizeof(Set), &Set) == 0)
        return CPU_COUNT(&Set);
    // More processors than a cpu_set_t holds: the machine's count is the best answer left.
    const unsigned Count = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown; 1 keeps the track bar's range from
    // 1 valid.
    return Count == 0 ? 1 : static_cast<std::int32_t>(Count);
}

namespace {

// The Model choice's entries, in TModelChoice's order.
const char* const ModelNames[] = {"Lattice", "Off-lattice", "3-D"};

} // namespace

// Only references to the own members are bound here; their values are first read in FormShow,
// after their initialisers have run.
TsettingsFrm::TsettingsFrm(TDLAFractal& AFractal, QWidget* AOwner)
    : TsettingsFrm(AFractal, FOwnLaunchFromInfinity, FOwnModel, AOwner)
{
}

TsettingsFrm::TsettingsFrm(TDLAFractal& AFractal, bool& ALaunchFromInfinity, QWidget* AOwner)
    : TsettingsFrm(AFractal, ALaunchFromInfinity, FOwnModel, AOwner)
{
}

TsettingsFrm::TsettingsFrm(TDLAFractal& AFractal, bool& ALaunchFromInfinity, TModelChoice& AModel, QWidget* AOwner)
    : QDialog(AOwner), ui(std::make_unique<Ui::TsettingsFrm>()), FFractal(AFractal),
      FLaunchFromInfinity(ALaunchFromInfinity), FModel(AModel)
{
    ui->setupUi(this);
    // An entry's index must equal its TModelChoice value, since FormShow and btnOKClick cast
    // between them.
    for (const char* Name : ModelNames)
        ui->cbModel->addItem(QString::fromLatin1(Name));
    connect(ui->cbModel, &QComboBox::currentIndexChanged, this, &TsettingsFrm::ShowModel);
    ui->Label1->adjustSize();
    // The number chosen, beside the question, whatever the user does with the track bar.
    lblThreads = new QLabel(this);
    lblThreads->setObjectName(QStringLiteral("lblThreads"));
    lblThreads->move(ui->Label1->geometry().right() + 8, ui->Label1->y());
    connect(ui->TrackBar1, &QSlider::valueChanged, this, &TsettingsFrm::ShowThreads);
    // Must precede setFixedSize, which freezes whatever width this arrives at.
    FitChoices();
    setFixedSize(size());
    connect(ui->btnOK, &QPushButton::clicked, this, [this] {
        btnOKClick();
        accept();
    });
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // sliderMoved comes only from dragging, so setValue in FormShow raises no tool tip.
    connect(ui->TrackBar1, &QSlider::sliderMoved, this, &TsettingsFrm::ShowPosition);
    connect(ui->TrackBar1, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
}

TsettingsFrm::~TsettingsFrm() = default;

void TsettingsFrm::showEvent(QShowEvent* AEvent)
{
    FormShow();
    QDialog::showEvent(AEvent);
}

void TsettingsFrm::FormShow()
{
    const std::int32_t ProcessorCount = GetLogicalProcessorCount();
    ui->lblCoreInfo->setText(QStringLiteral("This computer has %1 logical processors available.").arg(ProcessorCount));
    ui->lblCoreInfo->adjustSize();
    ui->TrackBar1->setMinimum(1);
    ui->TrackBar1->setMaximum(ProcessorCount);
    // The range is set first because setValue clamps to it: 16 threads on 8 processors show as 8,
    // and OK then stores 8.
    ui->TrackBar1->setValue(FFractal.ThreadCount());
    // setValue emits nothing when the value is unchanged, so the label is filled explicitly.
    ShowThreads(ui->TrackBar1->value());
    ui->TrackBar1->setFocus();
    (FFractal.WalkMethod() == wmSteps ? ui->rbUnitSteps : ui->rbExactJumps)->setChecked(true);
    ui->edStickiness->setValue(FFractal.Stickiness());
    ui->cbLaunchFromInfinity->setChecked(FLaunchFromInfinity);
    ui->cbFourNeighbours->setChecked(FFractal.Neighbours() == 4);
    ui->cbModel->setCurrentIndex(static_cast<int>(FModel));
    // Needed for the same reason: choosing index 0 when it is already current emits no signal.
    ShowModel();
}

void TsettingsFrm::ShowModel()
{
    const bool Lattice = ui->cbModel->currentIndex() == static_cast<int>(TModelChoice::Lattice);
    for (QWidget* Choice : {static_cast<QWidget*>(ui->lblWalkMethod), static_cast<QWidget*>(ui->rbExactJumps),
             static_cast<QWidget*>(ui->rbUnitSteps), static_cast<QWidget*>(ui->cbLaunchFromInfinity),
             static_cast<QWidget*>(ui->cbFourNeighbours)})
        Choice->setEnabled(Lattice);
}

// Disabled choices are written too; they still hold the values loaded or last set, so the
// lattice's settings survive a switch of model.
void TsettingsFrm::btnOKClick()
{
    FFractal.SetThreadCount(ui->TrackBar1->value());
    FFractal.SetWalkMethod(ui->rbUnitSteps->isChecked() ? wmSteps : wmJumps);
    FFractal.SetStickiness(ui->edStickiness->value());
    FLaunchFromInfinity = ui->cbLaunchFromInfinity->isChecked();
    FFractal.SetNeighbours(ui->cbFourNeighbours->isChecked() ? 4 : 8);
    FModel = static_cast<TModelChoice>(ui->cbModel->currentIndex());
}

void TsettingsFrm::ShowThreads(int AValue)
{
    lblThreads->setText(QString::number(AValue));
    lblThreads->adjustSize();
}

// A font wider than the one the form was laid out in would clip the longer choices: each check
// box takes the width of its text, and the group and the dialog widen as far as it needs.
void TsettingsFrm::FitChoices()
{
    constexpr int Margin = 16;
    // Measured before the group widens, so the dialog can keep the same gap on its right.
    const int RightMargin = width() - (ui->grpGrowth->x() + ui->grpGrowth->width());
    for (QCheckBox* Choice : {ui->cbLaunchFromInfinity, ui->cbFourNeighbours}) {
        Choice->resize(std::max(Choice->width(), Choice->sizeHint().width()), Choice->height());
        const int GroupWidth = Choice->x() + Choice->width() + Margin;
        if (GroupWidth > ui->grpGrowth->width())
            ui->grpGrowth->resize(GroupWidth, ui->grpGrowth->height());
    }
    // With a dialog 300 wide and a group at 10, 280 wide, the gap is 10. A check box at 12 that
    // needs 290 makes the group 318 and the dialog 338, so the buttons move right by 38.
    const int Width = ui->grpGrowth->x() + ui->grpGrowth->width() + RightMargin;
    if (Width > width()) {
        const int Wider = Width - width();
        resize(Width, height());
        for (QWidget* Button : {static_cast<QWidget*>(ui->btnOK), static_cast<QWidget*>(ui->btnCancel)})
            Button->move(Button->x() + Wider, Button->y());
    }
}

void TsettingsFrm::ShowPosition(int APosition)
{
    const QSlider& TrackBar = *ui->TrackBar1;
    const int Thumb = TrackBar.style()->pixelMetric(QStyle::PM_SliderLength, nullptr, &TrackBar);
    // The thumb's centre travels the width less one thumb. At width 200, thumb 20 and range 1 to
    // 9, position 5 gives 90 + 10 = 100, the middle.
    const int X = QStyle::sliderPositionFromValue(
                      TrackBar.minimum(), TrackBar.maximum(), APosition, TrackBar.width() - Thumb)
        + Thumb / 2;
    QToolTip::showText(TrackBar.mapToGlobal(QPoint(X, TrackBar.height())), QString::number(APosition), ui->TrackBar1);
}
