// Everything the program calls of the platform layer.
#pragma once

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/help.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/threads.h"
#include "platform/types.h"
#include "platform/window.h"
