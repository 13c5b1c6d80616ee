// The commands of frostmoss-cli, callable in-process: main() only adds the signal handlers.
#pragma once

#include "Measures.h"

#include <ostream>
#include <string>
#include <vector>

// Where a command writes: results on Out, errors and progress on Err. Progress is shown only
// when ShowProgress is set (main sets it when standard error is a terminal).
struct TConsole {
    std::ostream& Out;
    std::ostream& Err;
    bool ShowProgress = false;
};

// Exit statuses.
constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// Runs the command line AArgs (without the program's name) and returns the exit status.
// Every error ends as one line on AConsole.Err.
int RunCli(const std::vector<std::string>& AArgs, const TConsole& AConsole);

// Asks a running `grow` to stop and write what it has. Safe to call from a signal handler.
void RequestInterrupt();
// True once RequestInterrupt has been called and until ClearInterrupt.
bool InterruptRequested();
void ClearInterrupt();
