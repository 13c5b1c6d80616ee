// The simulation settings dialog: the processor count, the track bar's range and the write to
// ThreadCount on OK only.
#include "frostmoss/Frostmoss.h"
#include "settingsWin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <sched.h>

// Drives the simulation settings dialog through its child widgets, found by object name, and then
// reads back what reached the fractal and the caller's own variables. A test of the dialog builds
// a fresh fractal, sets it up before constructing the form where needed, shows the form, acts as a
// user would and compares after it closes. The dialog reads its starting values when it is built
// and holds edits in its widgets until OK writes them. Tests with a companion slot ending in _data
// run once per row of that slot's table. Expected thread counts come from the machine's own
// processor count, so nothing assumes a fixed number.
class TestSettings : public QObject {
    Q_OBJECT

    static QSlider* TrackBar(TsettingsFrm& AForm) { return AForm.findChild<QSlider*>(QStringLiteral("TrackBar1")); }

private slots:
    // The count must follow the affinity mask, not the hardware: a process confined to 2 of 8
    // processors should be offered 2.
    void processorCountIsThisProcessAffinity()
    {
        cpu_set_t Set;
        // Pid 0 asks about the caller. The result is checked before counting because a failed call
        // leaves the set unfilled, and QCOMPARE leaves the test on a mismatch.
        QCOMPARE(sched_getaffinity(0, sizeof(Set), &Set), 0);
        QCOMPARE(GetLogicalProcessorCount(), CPU_COUNT(&Set));
    }

    void showsCountAndRange()
    {
        // Taken from the same function that the form's text and range are compared with, so the
        // test holds on a machine of any size.
        const int N = GetLogicalProcessorCount();
        TDLAFractal Fractal;
        TsettingsFrm Form(Fractal);
        Form.show();
        QCOMPARE(Form.windowTitle(), QStringLiteral("Simulation Settings"));
        QCOMPARE(Form.findChild<QLabel*>(QStringLiteral("lblCoreInfo"))->text(),
            QStringLiteral("This computer has %1 logical processors available.").arg(N));
        QCOMPARE(Form.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
            QStringLiteral("Number of threads to use for simulations:"));
        QSlider* Slider = TrackBar(Form);
        QCOMPARE(Slider->minimum(), 1);
        QCOMPARE(Slider->maximum(), N);
        // A fresh fractal uses one thread, and the bar starts from the fractal's value, not from
        // the maximum.
        QCOMPARE(Slider->value(), 1);
        QCOMPARE(Slider->tickPosition(), QSlider::TicksBothSides);
        QCOMPARE(Slider->tickInterval(), 1);
        QCOMPARE(Slider->pageStep(), 1);
        QVERIFY(Form.findChild<QPushButton*>(QStringLiteral("btnOK"))->isDefault());
        // Equal minimum and maximum sizes mean that the user can't resize the dialog.
        QCOMPARE(Form.minimumSize(), Form.maximumSize());
    }

    // Every choice shows its whole text inside the group and the dialog, and the track bar's
    // position shows as a number beside its question, following the bar.
    void showsEveryTextWholeAndTheThreadCount()
    {
        TDLAFractal Fractal;
        TsettingsFrm Form(Fractal);
        Form.show();
        auto* Group = Form.findChild<QWidget*>(QStringLiteral("grpGrowth"));
        for (const QString& Name : {QStringLiteral("cbLaunchFromInfinity"), QStringLiteral("cbFourNeighbours")}) {
            auto* Choice = Form.findChild<QCheckBox*>(Name);
            // A widget narrower than its size hint would cut off its caption; the name in the
            // message tells which box failed.
            QVERIFY2(Choice->width() >= Choice->sizeHint().width(), qPrintable(Name));
            // geometry() is in the parent's coordinates and rect() starts at 0,0, so this
            // comparison holds only while the box is a direct child of the group.
            QVERIFY(Group->rect().contains(Choice->geometry()));
        }
        QVERIFY(Form.rect().contains(Group->geometry()));
        for (const QString& Name : {QStringLiteral("btnOK"), QStringLiteral("btnCancel")})
            QVERIFY(Form.rect().contains(Form.findChild<QWidget*>(Name)->geometry()));
        auto* Threads = Form.findChild<QLabel*>(QStringLiteral("lblThreads"));
        QVERIFY(Threads);
        QCOMPARE(Threads->text(), QStringLiteral("1"));
        // The maximum is set by hand so that 5 can be reached even where fewer processors exist;
        // otherwise the slider would clamp the value.
        TrackBar(Form)->setMaximum(8);
        TrackBar(Form)->setValue(5);
        QCOMPARE(Threads->text(), QStringLiteral("5"));
        QVERIFY(Threads->isVisible());
        // Both positions are relative to the parent, so the two labels must share one for this to
        // mean "to the right of".
        QVERIFY(Threads->x() > Form.findChild<QLabel*>(QStringLiteral("Label1"))->geometry().right());
    }

    void okWritesTheShownPosition_data()
    {
        const int N = GetLogicalProcessorCount();
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("written");
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("all") << N << N;
        // With 4 processors the fractal holds 9, the bar can only show 4, and OK writes 4.
        QTest::newRow("above the processor count") << N + 5 << N;
        QTest::newRow("far above") << 1000 << N;
    }
    void okWritesTheShownPosition()
    {
        QFETCH(int, threads);
        QFETCH(int, written);
        TDLAFractal Fractal;
        Fractal.SetThreadCount(threads);
        TsettingsFrm Form(Fractal);
        Form.show();
        // The slider clamps to its maximum, so a count above the processors shows as the processor
        // count while the fractal still holds the larger one.
        QCOMPARE(TrackBar(Form)->value(), written);
        QCOMPARE(Fractal.ThreadCount(), threads); // showing writes nothing
        Form.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        QCOMPARE(Form.result(), int(QDialog::Accepted));
        QCOMPARE(Fractal.ThreadCount(), written);
    }

    void okWritesAMovedPosition()
    {
        TDLAFractal Fractal;
        Fractal.SetThreadCount(1000);
        TsettingsFrm Form(Fractal);
        Form.show();
        // Home takes the slider to its minimum, 1, which differs from the stored 1000 and from the
        // clamped value on a machine with several processors.
        QTest::keyClick(TrackBar(Form), Qt::Key_Home);
        // Sent to the form itself, Return presses the default button, so this covers the
        // keyboard's way to OK.
        QTest::keyClick(&Form, Qt::Key_Return);
        QCOMPARE(Form.result(), int(QDialog::Accepted));
        QCOMPARE(Fractal.ThreadCount(), 1);
    }

    void otherWaysOutWriteNothing_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close box") << 2;
    }
    void otherWaysOutWriteNothing()
    {
        QFETCH(int, way);
        TDLAFractal Fractal;
        Fractal.SetThreadCount(1000);
        TsettingsFrm Form(Fractal);
        Form.show();
        // The bar is moved first so that there is an edit to discard: it now shows 1 while the
        // fractal holds 1000.
        QTest::keyClick(TrackBar(Form), Qt::Key_Home);
        if (way == 0)
            Form.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        else if (way == 1)
            QTest::keyClick(&Form, Qt::Key_Escape);
        else
            Form.close();
        QCOMPARE(Form.result(), int(QDialog::Rejected));
        // Not even the clamped value may leak out: the count stays at 1000, though the bar could
        // never show it.
        QCOMPARE(Fractal.ThreadCount(), 1000);
    }

    // The Growth group shows what the fractal and the window hold, the engine's defaults first.
    void growthShowsTheSettings_data()
    {
        // The walk method travels through the table as an int and is cast back where it is used.
        QTest::addColumn<int>("method");
        QTest::addColumn<double>("stickiness");
        QTest::addColumn<bool>("fromInfinity");
        QTest::addColumn<int>("neighbours");
        QTest::newRow("defaults") << int(wmJumps) << 1.0 << false << 8;
        QTest::newRow("unit steps, sticky a quarter, from infinity, four neighbours")
            << int(wmSteps) << 0.25 << true << 4;
    }
    void growthShowsTheSettings()
    {
        QFETCH(int, method);
        QFETCH(double, stickiness);
        QFETCH(bool, fromInfinity);
        QFETCH(int, neighbours);
        TDLAFractal Fractal; // a fresh fractal holds the defaults
        // The defaults row sets nothing, so it checks the engine's own initial values against the
        // row; setting them here would hide a changed default.
        if (QByteArray(QTest::currentDataTag()) != "defaults") {
            Fractal.SetWalkMethod(TWalkMethod(method));
            Fractal.SetStickiness(stickiness);
            Fractal.SetNeighbours(neighbours);
        }
        // The dialog works on the caller's variable, so it is declared before the form and
        // outlives it.
        bool FromInfinity = fromInfinity;
        TsettingsFrm Form(Fractal, FromInfinity);
        Form.show();
        QCOMPARE(Form.findChild<QRadioButton*>(QStringLiteral("rbUnitSteps"))->isChecked(), method == int(wmSteps));
        QCOMPARE(Form.findChild<QRadioButton*>(QStringLiteral("rbExactJumps"))->isChecked(), method == int(wmJumps));
        QCOMPARE(Form.findChild<QDoubleSpinBox*>(QStringLiteral("edStickiness"))->value(), stickiness);
        QCOMPARE(Form.findChild<QCheckBox*>(QStringLiteral("cbLaunchFromInfinity"))->isChecked(), fromInfinity);
        QCOMPARE(Form.findChild<QCheckBox*>(QStringLiteral("cbFourNeighbours"))->isChecked(), neighbours == 4);
    }

    // OK writes every growth setting; the other ways out write none of them.
    void growthWrittenOnOkOnly_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void growthWrittenOnOkOnly()
    {
        QFETCH(bool, ok);
        TDLAFractal Fractal;
        bool FromInfinity = false;
        TsettingsFrm Form(Fractal, FromInfinity);
        Form.show();
        Form.findChild<QRadioButton*>(QStringLiteral("rbUnitSteps"))->click();
        auto* Stickiness = Form.findChild<QDoubleSpinBox*>(QStringLiteral("edStickiness"));
        // A double spin box rounds to its number of decimals, so 0.125 comes back unchanged only
        // if the box keeps at least three.
        Stickiness->setValue(0.125);
        // Stickiness lies in (0, 1]: the box takes nothing outside.
        Stickiness->setValue(0);
        QVERIFY(Stickiness->value() > 0);
        // The attempt at 0 left the box at its lower limit; the value is put back so that the
        // check after OK has a known number.
        Stickiness->setValue(0.125);
        Form.findChild<QCheckBox*>(QStringLiteral("cbLaunchFromInfinity"))->setChecked(true);
        Form.findChild<QCheckBox*>(QStringLiteral("cbFourNeighbours"))->setChecked(true);
        Form.findChild<QPushButton*>(ok ? QStringLiteral("btnOK") : QStringLiteral("btnCancel"))->click();
        // After Cancel the expected values are the defaults of a fresh fractal: exact jumps,
        // stickiness 1 and eight neighbours. Each edit above differs from its default, so a stray
        // write would show.
        QCOMPARE(Fractal.WalkMethod(), ok ? wmSteps : wmJumps);
        QCOMPARE(Fractal.Stickiness(), ok ? 0.125 : 1.0);
        QCOMPARE(FromInfinity, ok);
        QCOMPARE(Fractal.Neighbours(), ok ? 4 : 8);
    }

    // The model: the lattice at first; off the lattice, the lattice's own choices rest and the
    // threads and the stickiness still answer. OK alone writes the choice.
    void modelChoice_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void modelChoice()
    {
        QFETCH(bool, ok);
        TDLAFractal Fractal;
        bool FromInfinity = false;
        // Like the flag above, this is written through by the dialog on OK, which lets the second
        // form below start from the result.
        TModelChoice Model = TModelChoice::Lattice;
        TsettingsFrm Form(Fractal, FromInfinity, Model);
        Form.show();
        auto* Choice = Form.findChild<QComboBox*>(QStringLiteral("cbModel"));
        QCOMPARE(Choice->count(), 3);
        QCOMPARE(Choice->itemText(0), QStringLiteral("Lattice"));
        QCOMPARE(Choice->itemText(1), QStringLiteral("Off-lattice"));
        QCOMPARE(Choice->itemText(2), QStringLiteral("3-D"));
        QCOMPARE(Choice->currentIndex(), 0);
        auto* Group = Form.findChild<QWidget*>(QStringLiteral("grpGrowth"));
        QVERIFY(Group->rect().contains(Choice->geometry()));
        const QStringList LatticeOnly = {QStringLiteral("rbExactJumps"), QStringLiteral("rbUnitSteps"),
            QStringLiteral("cbLaunchFromInfinity"), QStringLiteral("cbFourNeighbours")};
        for (const QString& Name : LatticeOnly)
            QVERIFY(Form.findChild<QWidget*>(Name)->isEnabled());
        // The index change alone must disable the lattice's controls, at once and before OK.
        Choice->setCurrentIndex(1);
        for (const QString& Name : LatticeOnly)
            QVERIFY2(!Form.findChild<QWidget*>(Name)->isEnabled(), qPrintable(Name));
        QVERIFY(Form.findChild<QWidget*>(QStringLiteral("edStickiness"))->isEnabled());
        QVERIFY(TrackBar(Form)->isEnabled());
        Form.findChild<QPushButton*>(ok ? QStringLiteral("btnOK") : QStringLiteral("btnCancel"))->click();
        QCOMPARE(Model, ok ? TModelChoice::OffLattice : TModelChoice::Lattice);

        // Shown again, it shows the model chosen.
        TsettingsFrm Again(Fractal, FromInfinity, Model);
        // No index changes by hand here, so the second form must set the enabled state from the
        // model it is given: after OK it opens at index 1 with the neighbours box disabled, after
        // Cancel at 0 with it enabled.
        Again.show();
        QCOMPARE(Again.findChild<QComboBox*>(QStringLiteral("cbModel"))->currentIndex(), ok ? 1 : 0);
        QCOMPARE(Again.findChild<QWidget*>(QStringLiteral("cbFourNeighbours"))->isEnabled(), !ok);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestSettings)
#include "tst_settingsWin.moc"
