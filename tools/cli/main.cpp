// frostmoss-cli: grows, measures and converts DLA pictures without a display.
#include "Commands.h"

#include <csignal>
#include <iostream>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t GSignal = 0;

// The first Ctrl+C (or SIGTERM) asks a growing run to stop and write its picture; the handler
// then falls back to the default, so a second one ends the tool at once.
extern "C" void OnStopSignal(int ASignal)
{
    GSignal = ASignal;
    RequestInterrupt();
}

} // namespace

int main(int argc, char** argv)
{
    struct sigaction Action {};
    Action.sa_handler = OnStopSignal;
    Action.sa_flags = SA_RESETHAND;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);

    const int Status = RunCli(
        std::vector<std::string>(argv + 1, argv + argc), TConsole{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1});
    std::cout.flush();
    // Having finished cleanly, end as the signal would have ended us, so that the shell and
    // scripts around the tool see the interruption.
    if (GSignal != 0)
        std::raise(GSignal);
    return Status;
}
