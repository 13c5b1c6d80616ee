// How long the main window keeps its thread on the commands that touch all of a large picture,
// and what memory it keeps: Set size, Point in centre, Start, Pause, Zoom to fit, Actual pixels
// and New, each timed on the window's thread, with the process's resident memory after each.
//
//   frostmoss_large_picture [--size N] [--seconds S]
//
// S is how long the run between Start and Pause grows (default 2). Run it under Xvfb
// (xvfb-run) or with QT_QPA_PLATFORM=offscreen.
#include "mainWin.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Answers every numeric prompt with the picture's side, and reports every message box.
class TSizeDialogs final : public TDialogService {
public:
    explicit TSizeDialogs(int ASide) : FSide(ASide) {}
    int Execute(QDialog& ADialog) override
    {
        if (auto* Box = qobject_cast<QMessageBox*>(&ADialog))
            std::fprintf(stderr, "message box: %s\n", qPrintable(Box->text()));
        return QDialog::Rejected;
    }
    bool InputInteger(
        QWidget*, const QString&, const QString&, std::int32_t, std::int32_t, std::int32_t& AValue) override
    {
        AValue = FSide;
        return true;
    }

private:
    int FSide;
};

double ResidentMegabytes()
{
    std::ifstream Status("/proc/self/status");
    std::string Key;
    while (Status >> Key) {
        if (Key == "VmRSS:") {
            double KiB = 0;
            Status >> KiB;
            return KiB / 1024;
        }
        Status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Triggers the action and lets the window paint what it changed, as the user would see it.
void Time(TmainFrm& AWindow, const char* AAction)
{
    const auto Before = std::chrono::steady_clock::now();
    AWindow.findChild<QAction*>(QString::fromLatin1(AAction))->trigger();
    QApplication::processEvents();
    const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Before;
    std::printf("%-20s %8.3f s   resident %8.0f MB\n", AAction, Took.count(), ResidentMegabytes());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication Application(argc, argv);
    int Side = 16384;
    double Seconds = 2;
    for (int I = 1; I + 1 < argc; I += 2) {
        if (std::strcmp(argv[I], "--size") == 0)
            Side = std::atoi(argv[I + 1]);
        else if (std::strcmp(argv[I], "--seconds") == 0)
            Seconds = std::atof(argv[I + 1]);
    }
    SetRandSeed(1);
    TmainFrm Window(std::make_unique<TSizeDialogs>(Side));
    Window.show();
    QApplication::processEvents();
    std::printf("picture %d x %d on %s\n", Side, Side, qPrintable(QGuiApplication::platformName()));
    Time(Window, "aSetSize");
    Time(Window, "aDrawPointInCentre");
    Time(Window, "aSimulate");
    QEventLoop Running;
    QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(Seconds * 1000)), &Running, &QEventLoop::quit);
    Running.exec();
    Time(Window, "aStop");
    Time(Window, "aZoomToFit");
    Time(Window, "aActualPixels");
    Time(Window, "aZoomToFit");
    Time(Window, "aDrawLineInMiddle");
    Time(Window, "aNew");
    return 0;
}
