// Whether two paths lie on one file system, which decides whether a rename between
// them can work at all.
#pragma once

#include "platform/types.h"

// TRUE when both paths exist and lie on the same file system (the same device);
// FALSE when they lie on different ones or either cannot be looked up.
BOOL onSameFileSystem(PCSZ first, PCSZ second);
