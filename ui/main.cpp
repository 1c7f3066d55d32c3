// Folvex: compares two directories side by side and keeps them in step.
#include "cli/command_line.h"

int main(int argc, char** argv) {
    // --help, --version, --compare and --sync open no window and need no display.
    return runCommandLine(argc, argv);
}
