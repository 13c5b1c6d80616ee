// The window thread's load while a large grid grows. The program's main window runs a simulation
// for some seconds; this reports the CPU time of the window's own thread (timer, preview copy,
// painting) per second of wall time, beside the workers' share and the particles grown.
//
//   frostmoss_preview_load [--size N] [--threads T] [--seconds S] [--points K] [--watch 1] [--fit 1] [--age 1]
//   frostmoss_preview_load --discs N [--threads T] [--age 1]
//   frostmoss_preview_load --spheres N [--threads T] [--age 1]
//
// Without --points the grid holds one point in the centre and grows in circular-fast mode, as a
// user starts; with --points K it holds K random points and grows in uniform mode, so particles
// stick all over the grid at once. The viewer shows the picture's top left corner, as it does
// at first; with --watch 1 it is dragged to the centre, where the aggregate grows in sight; with
// --fit 1 the View menu's Zoom to fit shows all of it, each changed tile reduced anew; with --age 1
// the particles are coloured by age, as the View menu's Colour by age does. Run it on a
// real display or under Xvfb (xvfb-run) to count the transfer to the screen as well;
// QT_QPA_PLATFORM=offscreen leaves that out.
//
// With --discs N the settings dialog chooses the off-lattice model, and the window grows N discs
// from the seed disc in its view zoomed to fit, which follows the cluster as it grows; the figures
// are over the whole run. With --spheres N the 3-D model grows N spheres in its view, which
// follows the cluster as it grows.
#include "DiscModel.h"
#include "DiscView.h"
#include "ImageViewer.h"
#include "SphereModel.h"
#include "SphereViewer.h"
#include "frostmoss/OffLattice.h"
#include "frostmoss/OffLattice3D.h"
#include "mainWin.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QEventLoop>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Answers no prompt and reports every message box, so that an error does not go unseen; the
// settings dialog chooses the model AModel.
class TQuietDialogs final : public TDialogService {
public:
    int Model = 0;
    int Execute(QDialog& ADialog) override
    {
        if (auto* Box = qobject_cast<QMessageBox*>(&ADialog))
            std::fprintf(stderr, "message box: %s\n", qPrintable(Box->text()));
        if (auto* Choice = ADialog.findChild<QComboBox*>(QStringLiteral("cbModel"))) {
            ADialog.show();
            Choice->setCurrentIndex(Model);
            ADialog.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            return ADialog.result();
        }
        return QDialog::Rejected;
    }
    bool InputInteger(QWidget*, const QString&, const QString&, std::int32_t, std::int32_t, std::int32_t&) override
    {
        return false;
    }
};

// Drags the viewer's picture so that its centre shows, as a user would with the mouse.
void DragToCentre(TImageViewer& AViewer, int ASize)
{
    const QPointF From(AViewer.width() / 2.0, AViewer.height() / 2.0);
    const QPointF To = From - QPointF(ASize, ASize) / (2 * AViewer.devicePixelRatioF());
    QMouseEvent Press(QEvent::MouseButtonPress, From, AViewer.mapToGlobal(From), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent Move(QEvent::MouseMove, To, AViewer.mapToGlobal(To), Qt::NoButton, Qt::LeftButton, {});
    QMouseEvent Release(QEvent::MouseButtonRelease, To, AViewer.mapToGlobal(To), Qt::LeftButton, {}, {});
    QApplication::sendEvent(&AViewer, &Press);
    QApplication::sendEvent(&AViewer, &Move);
    QApplication::sendEvent(&AViewer, &Release);
}

double Seconds(clockid_t AClock)
{
    timespec Now{};
    clock_gettime(AClock, &Now);
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
}

struct TOptions {
    int Size = 8192;
    int Threads = 1;
    double Seconds = 10.0;
    int Points = 0;
    bool Watch = false;
    bool Fit = false;
    bool Age = false;
    std::int64_t Discs = 0;
    std::int64_t Spheres = 0;
};

TOptions ParseOptions(int AArgc, char** AArgv)
{
    TOptions Options;
    for (int I = 1; I + 1 < AArgc; I += 2) {
        const char* Name = AArgv[I];
        const char* Value = AArgv[I + 1];
        if (std::strcmp(Name, "--size") == 0)
            Options.Size = std::atoi(Value);
        else if (std::strcmp(Name, "--threads") == 0)
            Options.Threads = std::atoi(Value);
        else if (std::strcmp(Name, "--seconds") == 0)
            Options.Seconds = std::atof(Value);
        else if (std::strcmp(Name, "--points") == 0)
            Options.Points = std::atoi(Value);
        else if (std::strcmp(Name, "--watch") == 0)
            Options.Watch = std::atoi(Value) != 0;
        else if (std::strcmp(Name, "--fit") == 0)
            Options.Fit = std::atoi(Value) != 0;
        else if (std::strcmp(Name, "--age") == 0)
            Options.Age = std::atoi(Value) != 0;
        else if (std::strcmp(Name, "--discs") == 0)
            Options.Discs = std::atoll(Value);
        else if (std::strcmp(Name, "--spheres") == 0)
            Options.Spheres = std::atoll(Value);
    }
    return Options;
}

} // namespace

// Turns the view of spheres a step at a time, as a drag does, each drawn at once: the time of
// a turn.
void ReportTurns(TSphereViewer& AView)
{
    constexpr int Turns = 20;
    AView.repaint();
    const double WallBefore = Seconds(CLOCK_MONOTONIC);
    for (int Turn = 1; Turn <= Turns; ++Turn) {
        AView.SetView(AView.View().Azimuth + 3, AView.View().Elevation);
        AView.repaint();
    }
    const double Wall = Seconds(CLOCK_MONOTONIC) - WallBefore;
    std::printf("turning:       %.1f ms a turn at %d x %d\n", 1000.0 * Wall / Turns, AView.width(), AView.height());
}

// The window grows AOptions' discs off the lattice, or its spheres in space, zoomed to fit.
int GrowCluster(TmainFrm& AWindow, const TOptions& AOptions)
{
    AWindow.Fractal().SetThreadCount(AOptions.Threads);
    AWindow.findChild<QAction*>(QStringLiteral("aSettings"))->trigger();
    if (AOptions.Age)
        AWindow.findChild<QAction*>(QStringLiteral("aColourByAge"))->trigger();
    const bool Spheres = AOptions.Spheres > 0;
    const std::int64_t Wanted = Spheres ? AOptions.Spheres : AOptions.Discs;
    TGrowthModel& Model = *AWindow.Model();
    std::function<std::int64_t()> Count;
    if (Spheres)
        Count = [&Model] { return dynamic_cast<TSphereModel&>(Model).Cluster().Count(); };
    else
        Count = [&Model] { return dynamic_cast<TDiscModel&>(Model).Cluster().Count(); };
    QApplication::processEvents();
    int Ticks = 0;
    QObject::connect(&AWindow.AutoUpdater(), &QTimer::timeout, [&Ticks] { ++Ticks; });
    const double WallBefore = Seconds(CLOCK_MONOTONIC);
    const double WindowBefore = Seconds(CLOCK_THREAD_CPUTIME_ID);
    const double ProcessBefore = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    AWindow.findChild<QAction*>(QStringLiteral("aSimulate"))->trigger();
    QEventLoop Running;
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (Count() >= Wanted)
            Running.quit();
    });
    Watch.start(100);
    Running.exec();
    const double Wall = Seconds(CLOCK_MONOTONIC) - WallBefore;
    const double WindowCpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - WindowBefore;
    const double ProcessCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - ProcessBefore;
    AWindow.findChild<QAction*>(QStringLiteral("aStop"))->trigger();
    if (Spheres)
        std::printf("spheres in space, %d worker(s), zoomed to fit%s, %.1f s on %s\n", AOptions.Threads,
            AOptions.Age ? ", coloured by age" : "", Wall, qPrintable(QGuiApplication::platformName()));
    else
        std::printf("off-lattice discs, %d worker(s), zoomed to fit (zoom %d at the end)%s, %.1f s on %s\n",
            AOptions.Threads, AWindow.findChild<TDiscView*>(QStringLiteral("DiscView"))->Zoom(),
            AOptions.Age ? ", coloured by age" : "", Wall, qPrintable(QGuiApplication::platformName()));
    std::printf("window thread: %.1f %% of a core, %d ticks, %.2f ms per tick\n", 100.0 * WindowCpu / Wall, Ticks,
        Ticks > 0 ? 1000.0 * WindowCpu / Ticks : 0.0);
    std::printf("workers:       %.1f %% of a core\n", 100.0 * (ProcessCpu - WindowCpu) / Wall);
    std::printf("%s:       %lld (%.0f per second)\n", Spheres ? "spheres" : "discs  ", static_cast<long long>(Count()),
        static_cast<double>(Count()) / Wall);
    if (Spheres)
        ReportTurns(*AWindow.findChild<TSphereViewer*>(QStringLiteral("SphereView")));
    return 0;
}

int main(int argc, char* argv[])
{
    QApplication Application(argc, argv);
    const TOptions Options = ParseOptions(argc, argv);
    SetRandSeed(1);

    auto Dialogs = std::make_unique<TQuietDialogs>();
    Dialogs->Model = Options.Spheres > 0 ? 2 : Options.Discs > 0 ? 1 : 0;
    TmainFrm Window(std::move(Dialogs));
    Window.show();
    if (Options.Discs > 0 || Options.Spheres > 0)
        return GrowCluster(Window, Options);
    TDLAFractal& Fractal = Window.Fractal();
    Fractal.SetSize(Options.Size, Options.Size);
    Fractal.Clear();
    if (Options.Points > 0) {
        Fractal.DrawRandomPoints(Options.Points);
        Fractal.SetMode(smUniform);
    } else {
        Fractal.DrawPointInCentre();
        Fractal.SetMode(smCircularFast);
    }
    Fractal.SetThreadCount(Options.Threads);
    Window.UpdateImage();
    if (Options.Watch)
        DragToCentre(*Window.findChild<TImageViewer*>(QStringLiteral("ImageViewer")), Options.Size);
    if (Options.Fit)
        Window.findChild<QAction*>(QStringLiteral("aZoomToFit"))->trigger();
    if (Options.Age)
        Window.findChild<QAction*>(QStringLiteral("aColourByAge"))->trigger();
    Application.processEvents();

    auto* Start = Window.findChild<QAction*>(QStringLiteral("aSimulate"));
    auto* Pause = Window.findChild<QAction*>(QStringLiteral("aStop"));
    int Ticks = 0;
    QObject::connect(&Window.AutoUpdater(), &QTimer::timeout, [&Ticks] { ++Ticks; });
    Start->trigger();
    const std::int64_t ParticlesBefore = Fractal.ParticleCount();
    const double WallBefore = Seconds(CLOCK_MONOTONIC);
    const double WindowBefore = Seconds(CLOCK_THREAD_CPUTIME_ID);
    const double ProcessBefore = Seconds(CLOCK_PROCESS_CPUTIME_ID);

    QEventLoop Running;
    QTimer::singleShot(
        std::chrono::milliseconds(static_cast<int>(Options.Seconds * 1000)), &Running, &QEventLoop::quit);
    Running.exec();

    const double Wall = Seconds(CLOCK_MONOTONIC) - WallBefore;
    const double WindowCpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - WindowBefore;
    const double ProcessCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - ProcessBefore;
    const std::int64_t Grown = Fractal.ParticleCount() - ParticlesBefore;
    Pause->trigger();

    std::printf("grid %d x %d, %d worker(s), %s, %s%s, %.1f s on %s\n", Options.Size, Options.Size, Options.Threads,
        Options.Points > 0 ? "uniform from random points" : "circular-fast from a point",
        Options.Fit         ? "zoomed to fit"
            : Options.Watch ? "centre in view"
                            : "top left in view",
        Options.Age ? ", coloured by age" : "", Wall, qPrintable(QGuiApplication::platformName()));
    std::printf("window thread: %.1f %% of a core, %d ticks, %.2f ms per tick\n", 100.0 * WindowCpu / Wall, Ticks,
        Ticks > 0 ? 1000.0 * WindowCpu / Ticks : 0.0);
    std::printf("workers:       %.1f %% of a core\n", 100.0 * (ProcessCpu - WindowCpu) / Wall);
    std::printf(
        "particles:     %lld (%.0f per second)\n", static_cast<long long>(Grown), static_cast<double>(Grown) / Wall);
    return 0;
}
