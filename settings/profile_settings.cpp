// Loading, storing and removing the settings in the user profile.
#include "settings/profile_settings.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/scan.h"
#include "core/shared_boxes.h"
#include "core/status_texts.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/visible_text.h"

namespace {

void put16(BYTE* p, USHORT v) {
    p[0] = BYTE(v & 0xFF);
    p[1] = BYTE(v >> 8);
}

void put32(BYTE* p, LONG v) {
    const ULONG u = ULONG(v);
    for (int i = 0; i < 4; ++i) p[i] = BYTE((u >> (8 * i)) & 0xFF);
}

USHORT get16(const BYTE* p) {
    return USHORT(p[0] | (p[1] << 8));
}

LONG get32(const BYTE* p) {
    ULONG u = 0;
    for (int i = 0; i < 4; ++i) u |= ULONG(p[i]) << (8 * i);
    return LONG(u);
}

// Returns 1 when the entry was there; otherwise writes the default back and returns 0.
// The text comes back whole, however long it was stored.
ULONG loadText(const char* key, const char* fallback, std::string* text) {
    if (PrfQueryProfileString(HINI_USERPROFILE, kProfileApplication, key, fallback, text) != 0)
        return 1;
    PrfWriteProfileString(HINI_USERPROFILE, kProfileApplication, key, text->c_str());
    return 0;
}

// The original platform's default programs do not exist here: an entry that still
// names one gets the program that will really run, and the profile keeps that. With
// no compare program installed the default name stays, so that one installed later is
// found on the next start.
bool isDefaultName(const std::string& text, const char* name) {
    return compareNames(text.c_str(), name) == 0;
}

void mapDefaultProgram(const char* key, const char* defaultName, std::string (*find)(),
                       std::string* program) {
    if (!isDefaultName(*program, defaultName)) return;
    const std::string found = find();
    if (found.empty()) return;
    *program = found;
    PrfWriteProfileString(HINI_USERPROFILE, kProfileApplication, key, program->c_str());
}

// The metrics of the window's font; of the screen's when the window has none.
FONTMETRICS windowMetrics(HWND window) {
    FONTMETRICS metrics{};
    HPS hps = WinGetPS(window);
    if (hps == NULLHANDLE) hps = WinGetScreenPS(HWND_DESKTOP);
    GpiQueryFontMetrics(hps, sizeof metrics, &metrics);
    WinReleasePS(hps);
    return metrics;
}

FATTRS defaultFontAttrs(const FONTMETRICS& metrics) {
    FATTRS attrs{};
    attrs.usRecordLength = USHORT(kStoredFontAttrsSize);
    attrs.fsSelection = metrics.fsSelection;
    attrs.lMatch = metrics.lMatch;
    std::memcpy(attrs.szFacename, metrics.szFacename, sizeof attrs.szFacename);
    attrs.szFacename[sizeof attrs.szFacename - 1] = '\0';
    attrs.idRegistry = metrics.idRegistry;
    attrs.usCodePage = metrics.usCodePage;
    attrs.lMaxBaselineExt = metrics.lMaxBaselineExt;
    attrs.lAveCharWidth = metrics.lAveCharWidth;
    attrs.fsType = metrics.fsType;
    attrs.fsFontUse = 0;
    return attrs;
}

void writeFontAttrs(const FATTRS& attrs) {
    BYTE stored[kStoredFontAttrsSize];
    encodeFontAttrs(attrs, stored);
    PrfWriteProfileData(HINI_USERPROFILE, kProfileApplication, "FAttrs", stored, sizeof stored);
}

void writePointSize(USHORT pointSize) {
    BYTE stored[kStoredPointSizeSize];
    put16(stored, pointSize);
    PrfWriteProfileData(HINI_USERPROFILE, kProfileApplication, "PSize", stored, sizeof stored);
}

// A block of another size than expected is no entry of ours: it counts as missing, and
// as damage, since its default will be written over it.
bool queryBlock(const char* key, BYTE* buffer, ULONG size, bool* damaged) {
    ULONG cb = size;
    if (PrfQueryProfileData(HINI_USERPROFILE, kProfileApplication, key, buffer, &cb) && cb == size)
        return true;
    ULONG stored = 0;
    if (PrfQueryProfileSize(HINI_USERPROFILE, kProfileApplication, key, &stored)) *damaged = true;
    return false;
}

}  // namespace

void encodeFontAttrs(const FATTRS& attrs, BYTE out[kStoredFontAttrsSize]) {
    put16(out + 0, attrs.usRecordLength);
    put16(out + 2, attrs.fsSelection);
    put32(out + 4, attrs.lMatch);
    std::memcpy(out + 8, attrs.szFacename, 32);
    put16(out + 40, attrs.idRegistry);
    put16(out + 42, attrs.usCodePage);
    put32(out + 44, attrs.lMaxBaselineExt);
    put32(out + 48, attrs.lAveCharWidth);
    put16(out + 52, attrs.fsType);
    put16(out + 54, attrs.fsFontUse);
}

FATTRS decodeFontAttrs(const BYTE in[kStoredFontAttrsSize]) {
    FATTRS attrs{};
    attrs.usRecordLength = get16(in + 0);
    attrs.fsSelection = get16(in + 2);
    attrs.lMatch = get32(in + 4);
    std::memcpy(attrs.szFacename, in + 8, 32);
    // The face name is printed with %s later: a damaged entry must not run past it.
    attrs.szFacename[31] = '\0';
    attrs.idRegistry = get16(in + 40);
    attrs.usCodePage = get16(in + 42);
    attrs.lMaxBaselineExt = get32(in + 44);
    attrs.lAveCharWidth = get32(in + 48);
    attrs.fsType = get16(in + 52);
    attrs.fsFontUse = get16(in + 54);
    return attrs;
}

ULONG loadSettings(HWND window) {
    Settings& settings = appState().settings;
    ULONG result = 1;
    // Damage is told once: the defaults written back below leave the file whole again.
    bool damaged = profileDamaged();
    if (!loadText("Editor", "E.EXE", &settings.editorProgram)) result = 0;
    if (!loadText("Compare", "SIDEDIFF.EXE", &settings.compareProgram)) result = 0;
    mapDefaultProgram("Editor", "E.EXE", desktopTextEditor, &settings.editorProgram);
    mapDefaultProgram("Compare", "SIDEDIFF.EXE", desktopCompareProgram, &settings.compareProgram);
    // Newer than the other four: a profile without it is no first run, or every
    // upgrade would show the About box.
    std::string trash;
    loadText("DeleteToTrash", "1", &trash);
    settings.deleteToTrash = trash == "0" ? 0 : 1;

    BYTE attrs[kStoredFontAttrsSize];
    if (queryBlock("FAttrs", attrs, sizeof attrs, &damaged)) {
        settings.fontAttrs = decodeFontAttrs(attrs);
    } else {
        settings.fontAttrs = defaultFontAttrs(windowMetrics(window));
        writeFontAttrs(settings.fontAttrs);
        result = 0;
    }

    BYTE size[kStoredPointSizeSize];
    if (queryBlock("PSize", size, sizeof size, &damaged)) {
        settings.pointSize = get16(size);
    } else {
        result = 0;
        // Tenths of a point to whole points, the fraction dropped.
        settings.pointSize = USHORT(windowMetrics(window).sNominalPointSize / 10);
        writePointSize(settings.pointSize);
    }
    loadComparisonChoices();
    // A settings file that cannot be read whole has given nothing and taken none of the
    // defaults (the profile refuses to write over it). This is no first start.
    if (profileUnreadable()) {
        const std::string text = formatText(
            "Couldn't read the settings file %s, so it was left as it is. Folvex uses its "
            "default settings for this run.",
            visibleText(profileFilePath()).c_str());
        showWarning(HWND_DESKTOP, kProgramTitle, text.c_str());
        return 1;
    }
    if (damaged) {
        const std::string text = formatText(
            "The settings file %s was damaged. The settings that could not be read are back at "
            "their defaults.",
            visibleText(profileFilePath()).c_str());
        showWarning(HWND_DESKTOP, kProgramTitle, text.c_str());
    }
    return result;
}

void loadComparisonChoices() {
    AppState& s = appState();
    const auto flag = [](const char* key) -> ULONG {
        char buffer[4];
        PrfQueryProfileString(HINI_USERPROFILE, kProfileApplication, key, "0", buffer,
                              sizeof buffer);
        return std::strcmp(buffer, "1") == 0 ? 1 : 0;
    };
    s.exactTimes = flag("ExactTimes");
    s.compareContents = flag("Contents");
    s.includeSubdirectories = flag("Subdirectories");
    s.showHidden = flag("HiddenFiles");
    PrfQueryProfileString(HINI_USERPROFILE, kProfileApplication, "Exclude", "",
                          &s.excludePatterns);
}

void storeComparisonChoices() {
    const AppState& s = appState();
    PrfWriteProfileString(HINI_USERPROFILE, kProfileApplication, "ExactTimes",
                          s.exactTimes ? "1" : "0");
    PrfWriteProfileString(HINI_USERPROFILE, kProfileApplication, "Contents",
                          s.compareContents ? "1" : "0");
    PrfWriteProfileString(HINI_USERPROFILE, kProfileApplication, "Subdirectories",
                          s.includeSubdirectories ? "1" : "0");
    PrfWriteProfileString(HINI_USERPROFILE, kProfileApplication, "HiddenFiles",
                          s.showHidden ? "1" : "0");
    PrfWriteProfileString(HINI_USERPROFILE, kProfileApplication, "Exclude",
                          s.excludePatterns.c_str());
}

void loadCommandLineSettings() {
    char trash[8];
    PrfQueryProfileString(HINI_USERPROFILE, kProfileApplication, "DeleteToTrash", "1", trash,
                          sizeof trash);
    appState().settings.deleteToTrash = std::string(trash) == "0" ? 0 : 1;
}

ULONG storeSettings() {
    const Settings& settings = appState().settings;
    PrfWriteProfileString(HINI_USERPROFILE, kProfileApplication, "Editor",
                          settings.editorProgram.c_str());
    PrfWriteProfileString(HINI_USERPROFILE, kProfileApplication, "Compare",
                          settings.compareProgram.c_str());
    writeFontAttrs(settings.fontAttrs);
    writePointSize(settings.pointSize);
    PrfWriteProfileString(HINI_USERPROFILE, kProfileApplication, "DeleteToTrash",
                          settings.deleteToTrash ? "1" : "0");
    return 1;
}

ULONG removeSettings() {
    return PrfWriteProfileData(HINI_USERPROFILE, kProfileApplication, nullptr, nullptr, 0) ? 1 : 0;
}

// Stored as one block of bytes: each pair as its left path, a zero byte, its right path
// and a zero byte. No path holds a zero byte, whatever else its names hold.
std::vector<RecentPair> loadRecentPairs() {
    std::vector<RecentPair> pairs;
    ULONG size = 0;
    if (!PrfQueryProfileSize(HINI_USERPROFILE, kProfileApplication, "RecentPairs", &size) ||
        size == 0)
        return pairs;
    std::string block(size, '\0');
    ULONG cb = size;
    if (!PrfQueryProfileData(HINI_USERPROFILE, kProfileApplication, "RecentPairs", block.data(),
                             &cb))
        return pairs;
    block.resize(cb);
    std::vector<std::string> paths;
    std::size_t begin = 0;
    while (begin < block.size()) {
        const std::size_t end = block.find('\0', begin);
        if (end == std::string::npos) break;  // a damaged tail is dropped
        paths.push_back(block.substr(begin, end - begin));
        begin = end + 1;
    }
    for (std::size_t i = 0; i + 1 < paths.size() && pairs.size() < kRecentPairsKept; i += 2)
        if (!paths[i].empty() && !paths[i + 1].empty()) pairs.push_back({paths[i], paths[i + 1]});
    return pairs;
}

void rememberRecentPair(const std::string& left, const std::string& right) {
    if (left.empty() || right.empty()) return;
    std::vector<RecentPair> pairs = loadRecentPairs();
    const RecentPair pair{left, right};
    std::erase(pairs, pair);
    pairs.insert(pairs.begin(), pair);
    if (pairs.size() > kRecentPairsKept) pairs.resize(kRecentPairsKept);
    std::string block;
    for (const RecentPair& p : pairs) {
        block += p.left;
        block += '\0';
        block += p.right;
        block += '\0';
    }
    PrfWriteProfileData(HINI_USERPROFILE, kProfileApplication, "RecentPairs", block.data(),
                        ULONG(block.size()));
}
