// The program's resources: dialog templates, the accelerator table and the icon.
#pragma once

#include "resources/resource_ids.h"

// Makes them known to the window system; called once, after WinInitialize and before
// the first window is created. Calling it again does nothing.
void registerProgramResources();
