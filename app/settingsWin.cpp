#include "settingsWin.h"

#include "frostmoss/Frostmoss.h"
#include "ui_settingsWin.h"

#include <QStyle>
#include <QToolTip>

#include <sched.h>
#include <thread>

std::int32_t GetLogicalProcessorCount()
{
    cpu_set_t Set;
    if (sched_getaffinity(0, sizeof(Set), &Set) == 0)
        return CPU_COUNT(&Set);
    // More processors than a cpu_set_t holds: the machine's count is the best answer left.
    const unsigned Count = std::thread::hardware_concurrency();
    return Count == 0 ? 1 : static_cast<std::int32_t>(Count);
}

TsettingsFrm::TsettingsFrm(TDLAFractal& AFractal, QWidget* AOwner)
    : TsettingsFrm(AFractal, FOwnLaunchFromInfinity, AOwner)
{
}

TsettingsFrm::TsettingsFrm(TDLAFractal& AFractal, bool& ALaunchFromInfinity, QWidget* AOwner)
    : QDialog(AOwner), ui(std::make_unique<Ui::TsettingsFrm>()), FFractal(AFractal),
      FLaunchFromInfinity(ALaunchFromInfinity)
{
    ui->setupUi(this);
    setFixedSize(size());
    ui->Label1->adjustSize();
    connect(ui->btnOK, &QPushButton::clicked, this, [this] {
        btnOKClick();
        accept();
    });
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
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
    ui->TrackBar1->setValue(FFractal.ThreadCount());
    ui->TrackBar1->setFocus();
    (FFractal.WalkMethod() == wmSteps ? ui->rbUnitSteps : ui->rbExactJumps)->setChecked(true);
    ui->edStickiness->setValue(FFractal.Stickiness());
    ui->cbLaunchFromInfinity->setChecked(FLaunchFromInfinity);
    ui->cbFourNeighbours->setChecked(FFractal.Neighbours() == 4);
}

void TsettingsFrm::btnOKClick()
{
    FFractal.SetThreadCount(ui->TrackBar1->value());
    FFractal.SetWalkMethod(ui->rbUnitSteps->isChecked() ? wmSteps : wmJumps);
    FFractal.SetStickiness(ui->edStickiness->value());
    FLaunchFromInfinity = ui->cbLaunchFromInfinity->isChecked();
    FFractal.SetNeighbours(ui->cbFourNeighbours->isChecked() ? 4 : 8);
}

void TsettingsFrm::ShowPosition(int APosition)
{
    const QSlider& TrackBar = *ui->TrackBar1;
    const int Thumb = TrackBar.style()->pixelMetric(QStyle::PM_SliderLength, nullptr, &TrackBar);
    const int X = QStyle::sliderPositionFromValue(TrackBar.minimum(), TrackBar.maximum(), APosition,
                                                  TrackBar.width() - Thumb)
                + Thumb / 2;
    QToolTip::showText(TrackBar.mapToGlobal(QPoint(X, TrackBar.height())), QString::number(APosition), ui->TrackBar1);
}
