// Folvex: compares two directories side by side and keeps them in step.
#include "ui/startup.h"

int main(int argc, char** argv) {
    return folvexMain(argc, argv);
}
