#include "platform/file_systems.h"

#include <sys/stat.h>

BOOL onSameFileSystem(PCSZ first, PCSZ second) {
    struct stat a {};
    struct stat b {};
    if (!first || !second || stat(first, &a) != 0 || stat(second, &b) != 0) return FALSE;
    return a.st_dev == b.st_dev ? TRUE : FALSE;
}
