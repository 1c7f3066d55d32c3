// Basic types, handles and message parameters of the platform layer.
//
// The program above this layer is written against a message-driven window system;
// these are the names it uses. Handles are opaque pointers, message parameters are
// pointer-sized so that they can carry addresses and 64-bit sizes alike.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using CHAR = char;
using UCHAR = unsigned char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = std::int32_t;
using APIRET = ULONG;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using FIXED = std::int32_t;  // 16.16 fixed point
using PSZ = char*;
using PCHAR = char*;
using PCSZ = const char*;
using PVOID = void*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct WindowObject;
using HWND = WindowObject*;

// Anchor blocks and message queues stand for "this thread may use the window system".
using HAB = std::uintptr_t;
using HMQ = std::uintptr_t;
using HPOINTER = std::uintptr_t;
using HEV = std::uintptr_t;
using HDIR = std::uintptr_t;
using HFILE = std::intptr_t;
using HPS = std::uintptr_t;
using HDC = std::uintptr_t;
using HINI = std::uintptr_t;
using HMODULE = std::uintptr_t;
using TID = std::uintptr_t;
using PID = std::uintptr_t;

constexpr std::uintptr_t NULLHANDLE = 0;

// Pseudo windows: the desktop owns top-level windows and message boxes, the object
// window parent holds windows that are never shown.
inline HWND const HWND_DESKTOP = reinterpret_cast<HWND>(std::uintptr_t{1});
inline HWND const HWND_OBJECT = reinterpret_cast<HWND>(std::uintptr_t{2});
inline HWND const HWND_TOP = reinterpret_cast<HWND>(std::uintptr_t{3});
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(std::uintptr_t{4});

using MPARAM = std::uintptr_t;
using MRESULT = std::uintptr_t;

using PFNWP = MRESULT (*)(HWND, ULONG, MPARAM, MPARAM);

// Parameter packing, as the program's design writes it.
constexpr MPARAM MPVOID = 0;
template <typename T>
inline MPARAM MPFROMP(T* p) {
    return reinterpret_cast<MPARAM>(p);
}
inline MPARAM MPFROMP(std::nullptr_t) {
    return 0;
}
constexpr MPARAM MPFROMLONG(ULONG l) {
    return static_cast<MPARAM>(l);
}
constexpr MPARAM MPFROMSIZE(ULONGLONG n) {
    return static_cast<MPARAM>(n);
}
constexpr MPARAM MPFROMSHORT(USHORT s) {
    return static_cast<MPARAM>(s);
}
constexpr MPARAM MPFROM2SHORT(USHORT lo, USHORT hi) {
    return static_cast<MPARAM>(static_cast<ULONG>(lo) | (static_cast<ULONG>(hi) << 16));
}
constexpr MRESULT MRFROMLONG(ULONG l) {
    return static_cast<MRESULT>(l);
}
constexpr MRESULT MRFROMSHORT(USHORT s) {
    return static_cast<MRESULT>(s);
}
template <typename T>
inline MRESULT MRFROMP(T* p) {
    return reinterpret_cast<MRESULT>(p);
}
template <typename T>
inline T* PVOIDFROMMP(MPARAM mp) {
    return reinterpret_cast<T*>(mp);
}
constexpr ULONG LONGFROMMP(MPARAM mp) {
    return static_cast<ULONG>(mp);
}
constexpr ULONGLONG SIZEFROMMP(MPARAM mp) {
    return static_cast<ULONGLONG>(mp);
}
constexpr USHORT SHORT1FROMMP(MPARAM mp) {
    return static_cast<USHORT>(mp & 0xFFFF);
}
constexpr USHORT SHORT2FROMMP(MPARAM mp) {
    return static_cast<USHORT>((mp >> 16) & 0xFFFF);
}
constexpr ULONG LONGFROMMR(MRESULT mr) {
    return static_cast<ULONG>(mr);
}
constexpr USHORT SHORT1FROMMR(MRESULT mr) {
    return static_cast<USHORT>(mr & 0xFFFF);
}
template <typename T>
inline T* PVOIDFROMMR(MRESULT mr) {
    return reinterpret_cast<T*>(mr);
}

struct POINTL {
    LONG x;
    LONG y;
};

struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};

struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};

// The platform's own limits: a full path of PATH_MAX - 1 bytes, a name of NAME_MAX.
constexpr std::size_t kMaxPathLength = 4095;
constexpr std::size_t kMaxNameLength = 255;
