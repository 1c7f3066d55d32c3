// Folvex: compares two directories side by side and keeps them in step.
#include "cli/command_line.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    // --help, --version, --compare and --sync open no window and need no display.
    if (isConsoleCommandLine(argc, argv)) return runConsoleCommandLine(argc, argv);
    return folvexMain(argc, argv);
}
