// The simulation settings dialog: how many worker threads a simulation uses, from 1 to the
// number of logical processors this process may run on, and in its Growth group how walkers
// cross empty space, how readily they stick, whether they come from infinity and by which
// neighbours they stick, and which model grows: the lattice, or discs off the lattice (which take
// the thread count and the stickiness alone: the lattice's other choices rest while it is
// chosen). OK writes the fractal's ThreadCount, WalkMethod, Stickiness and Neighbours, the launch
// from infinity and the model; Cancel, Escape and the close box write nothing. Start reads them
// all.
#pragma once

#include "GrowthModel.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class QLabel;
class TDLAFractal;
namespace Ui {
class TsettingsFrm;
}

// The number of logical processors available to this process, at least 1.
std::int32_t GetLogicalProcessorCount();

class TsettingsFrm : public QDialog {
    Q_OBJECT

public:
    explicit TsettingsFrm(TDLAFractal& AFractal, QWidget* AOwner = nullptr);
    TsettingsFrm(TDLAFractal& AFractal, bool& ALaunchFromInfinity, QWidget* AOwner = nullptr);
    TsettingsFrm(TDLAFractal& AFractal, bool& ALaunchFromInfinity, TModelChoice& AModel, QWidget* AOwner = nullptr);
    ~TsettingsFrm() override;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void FormShow();
    void btnOKClick();
    // The track bar's position in a tool tip below its thumb, while the user drags it.
    void ShowPosition(int APosition);
    // The track bar's position as a number beside the question it answers.
    void ShowThreads(int AValue);
    void FitChoices();
    // The lattice's own choices answer only while the lattice is the model chosen.
    void ShowModel();

    std::unique_ptr<Ui::TsettingsFrm> ui;
    QLabel* lblThreads = nullptr;
    TDLAFractal& FFractal;
    bool FOwnLaunchFromInfinity = false; // where a dialog without a window keeps the setting
    bool& FLaunchFromInfinity;
    TModelChoice FOwnModel = TModelChoice::Lattice;
    TModelChoice& FModel;
};
