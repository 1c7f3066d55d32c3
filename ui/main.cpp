// Until the main window exists the program only builds.
#include <cstdio>

int main() {
    std::puts("Folvex: the main window is not built yet.");
    return 0;
}
