// The program's resources: dialog templates, accelerator tables and icons, held as
// data and registered with the window system at start-up. Module handle 0 stands for
// the program's own resources, the only module there is.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/types.h"

// One control of a dialog template. Positions and sizes are in dialog units, x and y
// of the lower left corner counted from the lower left corner of the dialog.
struct DialogItemTemplate {
    const char* className;
    ULONG id;
    const char* text;
    ULONG style;
    SHORT x, y, cx, cy;
    const char* font = nullptr;     // a PP_FONTNAMESIZE text such as "10.Helv"
    LONG foreground = -1;           // PP_FOREGROUNDCOLOR as 0xRRGGBB; -1: none
    const void* ctlData = nullptr;  // the class's creation data (SLDCDATA for sliders)
    // What a screen reader calls a control that shows no text of its own (a list).
    const char* accessibleName = nullptr;
};

struct DialogTemplate {
    ULONG id;
    const char* title;
    ULONG style;       // WS_ and FS_ styles of the dialog frame
    ULONG frameFlags;  // FCF_TITLEBAR, FCF_SYSMENU ...
    SHORT x, y, cx, cy;
    std::span<const DialogItemTemplate> items;
    const char* font = nullptr;  // the dialog font; the system's when none
};

// Accelerator keys: a character key with its shift keys, and the command it gives.
constexpr USHORT AF_CHAR = 0x0001;
constexpr USHORT AF_VIRTUALKEY = 0x0002;
constexpr USHORT AF_SHIFT = 0x0008;
constexpr USHORT AF_CONTROL = 0x0010;
constexpr USHORT AF_ALT = 0x0020;

struct ACCEL {
    USHORT fs;
    USHORT key;  // the character (letters in either case) or the VK_ key
    USHORT cmd;
};

struct AcceleratorTable {
    ULONG id;
    std::span<const ACCEL> entries;
};

// An icon as the bytes of a PNG image.
struct IconResource {
    ULONG id;
    const unsigned char* png;
    std::size_t size;
};

// The tables must outlive the program's use of them (static data).
void registerDialogTemplate(const DialogTemplate& dialog);
void registerAcceleratorTable(const AcceleratorTable& table);
void registerIcon(const IconResource& icon);

const DialogTemplate* findDialogTemplate(HMODULE module, ULONG id);
// Every registered dialog template, in the order of their ids.
std::vector<const DialogTemplate*> registeredDialogTemplates();
const AcceleratorTable* findAcceleratorTable(HMODULE module, ULONG id);
const IconResource* findIcon(HMODULE module, ULONG id);
