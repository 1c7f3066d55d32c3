// Profile services: the user profile, named applications holding named keys, each
// key a text or a block of bytes.
//
// The user profile is the file $XDG_CONFIG_HOME/Folvex/profile.ini (~/.config when
// XDG_CONFIG_HOME is unset or not absolute). The location is looked up on every call,
// so a process that changes its environment gets the new file at once.
//
// Every change rewrites the whole file: the new content goes into a temporary file in
// the same directory, is flushed to disk and renamed over the old one, all under an
// exclusive lock that covers reading the old content too. Two processes changing the
// profile at the same time therefore both keep their changes, and a crash leaves the
// old file or the new one, never a mix. A profile that is a symbolic link stays one:
// the file it leads to is the one replaced, in its own directory. Lines that do not
// parse count as missing entries; a file that cannot be read whole is left alone (see
// profileUnreadable). The file is parsed once per change, and lookups take the same
// time however many entries it holds. Names are compared byte for byte, letter case
// included.
#pragma once

#include <string>

#include "platform/types.h"

// The only profile this platform has.
constexpr HINI HINI_USERPROFILE = 0xFFFFFFFFu;

// Copies the text of app/key into buffer (cbBuffer bytes, terminator included) and
// returns the number of bytes placed there counting the terminator, so an empty text
// that is present gives 1. A longer text is cut to cbBuffer - 1 bytes. When there is
// no such entry, buffer gets defaultText (or "") the same way and the result is 0. A
// data entry reads as its bytes up to the first zero byte.
ULONG PrfQueryProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ defaultText, PVOID buffer,
                            ULONG cbBuffer);

// The same query with the whole text, however long, into *text.
ULONG PrfQueryProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ defaultText, std::string* text);

// Stores text under app/key. A null text deletes the key, a null key the whole
// application; deleting the last application removes the file.
BOOL PrfWriteProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ text);

// Copies the bytes of app/key into buffer. On entry *cb is the buffer's size; on TRUE
// it is the number of bytes copied. FALSE when there is no entry, and FALSE with *cb
// set to the size needed (and nothing copied) when the entry does not fit. A text
// entry reads as its bytes with the terminator.
BOOL PrfQueryProfileData(HINI hini, PCSZ app, PCSZ key, PVOID buffer, ULONG* cb);

// The size in bytes that PrfQueryProfileData would deliver; FALSE when there is no entry.
BOOL PrfQueryProfileSize(HINI hini, PCSZ app, PCSZ key, ULONG* cb);

// Stores cb bytes under app/key. With no key and no data it deletes the whole
// application; with a key and no data it deletes the key. Deleting the last
// application removes the file.
BOOL PrfWriteProfileData(HINI hini, PCSZ app, PCSZ key, const void* data, ULONG cb);

// True when a profile file is there that cannot be read whole: larger than 16 MiB, not
// a regular file, or unreadable. Such a file is never written over: lookups find no
// entry in it and every change fails, so that nothing it holds is lost.
bool profileUnreadable();

// True when the profile file holds lines that do not parse (a damaged file): they read
// as missing entries and are gone from the file after its next change.
bool profileDamaged();

// The file the user profile lives in now ("" when neither XDG_CONFIG_HOME nor HOME
// gives a place).
std::string profileFilePath();
