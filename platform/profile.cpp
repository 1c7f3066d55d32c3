// The user profile as an INI file, changed atomically under a lock.
//
// The file holds one section per application and one line per key:
//
//   [Folvex]
//   Editor="E.EXE"
//   PSize=hex:0a00
//
// Texts are quoted and data blocks written as hex digits; inside names and texts every
// control byte, backslash and quote (and in names the characters that would end a name)
// is written as \xHH, so that any byte survives the round trip and a line never breaks.
//
// The file is read and parsed once per change: the parsed profile is kept with the
// identity of the file it came from (device, inode, size, last-write and change times)
// and used again while the file is the same, unless it was read within the tick of its
// last change; a change of our own keeps the profile it wrote.
// Applications and keys are found through hash maps, so no lookup depends on how many
// entries the file holds.
#include "platform/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct Entry {
    std::string bytes;  // a text keeps its terminator here
    bool isText = false;
};

// Keys and applications keep the order of the file, so that a rewrite changes nothing
// but what was changed.
struct Application {
    std::vector<std::string> order;
    std::unordered_map<std::string, Entry> entries;
};

struct Profile {
    std::vector<std::string> order;
    std::unordered_map<std::string, Application> applications;
    // Lines that did not parse were skipped: what they held reads as missing.
    bool damaged = false;
    bool empty() const { return applications.empty(); }
};

// Anything larger is not a profile this program wrote: it is left as it is, unread.
constexpr off_t kMaxProfileBytes = 16 * 1024 * 1024;
constexpr const char* kFileName = "profile.ini";
constexpr const char* kLockName = "profile.lock";

// ---- locations ------------------------------------------------------------------------

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool makeDirectories(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash)))
        return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// ---- encoding -------------------------------------------------------------------------

bool isNameSpecial(unsigned char c) {
    return c == '=' || c == '[' || c == ']' || c == ';' || c == '#';
}

std::string escape(const std::string& text, bool isName) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '"' || (isName && isNameSpecial(c))) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += char(c);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// False for a stray backslash or quote: such a line was not written by us.
bool unescape(std::string_view text, std::string* out) {
    out->clear();
    // Most texts hold nothing escaped.
    if (text.find_first_of("\\\"") == std::string_view::npos) {
        out->assign(text);
        return true;
    }
    out->reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return false;
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
        const int high = hexValue(text[i + 2]), low = hexValue(text[i + 3]);
        if (high < 0 || low < 0) return false;
        *out += char(high * 16 + low);
        i += 3;
    }
    return true;
}

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

bool fromHex(std::string_view text, std::string* out) {
    if (text.size() % 2 != 0) return false;
    out->clear();
    out->reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]), low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        *out += char(high * 16 + low);
    }
    return true;
}

// ---- the profile in memory ---------------------------------------------------------------

const Entry* findEntry(const Profile& profile, const std::string& appName, const std::string& key) {
    const auto app = profile.applications.find(appName);
    if (app == profile.applications.end()) return nullptr;
    const auto entry = app->second.entries.find(key);
    return entry == app->second.entries.end() ? nullptr : &entry->second;
}

Application& applicationFor(Profile& profile, const std::string& appName) {
    auto [app, added] = profile.applications.try_emplace(appName);
    if (added) profile.order.push_back(appName);
    return app->second;
}

void setEntry(Application& app, const std::string& key, Entry entry) {
    auto [existing, added] = app.entries.insert_or_assign(key, std::move(entry));
    if (added) app.order.push_back(key);
}

void setEntry(Profile& profile, const std::string& appName, const std::string& key, Entry entry) {
    setEntry(applicationFor(profile, appName), key, std::move(entry));
}

bool removeApplication(Profile& profile, const std::string& appName) {
    if (!profile.applications.erase(appName)) return false;
    std::erase(profile.order, appName);
    return true;
}

bool removeEntry(Profile& profile, const std::string& appName, const std::string& key) {
    const auto app = profile.applications.find(appName);
    if (app == profile.applications.end() || !app->second.entries.erase(key)) return false;
    std::erase(app->second.order, key);
    // An application lives only as long as it has keys.
    if (app->second.entries.empty()) removeApplication(profile, appName);
    return true;
}

// A key line: KEY="text" or KEY=hex:bytes.
bool parseEntryLine(std::string_view line, std::string* key, Entry* entry) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    if (!unescape(line.substr(0, equals), key)) return false;
    const std::string_view value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        if (!unescape(value.substr(1, value.size() - 2), &entry->bytes)) return false;
        entry->bytes += '\0';
        entry->isText = true;
        return true;
    }
    return value.starts_with("hex:") && fromHex(value.substr(4), &entry->bytes);
}

// Lines that do not parse are skipped, and keys outside a well-formed section with them;
// the profile then counts as damaged.
Profile parseProfile(std::string_view text) {
    Profile profile;
    std::string current;
    bool inSection = false;
    // Made with the section's first key: an application lives only as long as it has keys.
    Application* app = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;

        if (line[0] == '[') {
            inSection = line.size() > 2 && line.back() == ']' &&
                        unescape(line.substr(1, line.size() - 2), &current) && !current.empty();
            if (!inSection) profile.damaged = true;
            app = nullptr;
            continue;
        }
        Entry entry;
        std::string key;
        if (!inSection || !parseEntryLine(line, &key, &entry)) {
            profile.damaged = true;
            continue;
        }
        if (!app) app = &applicationFor(profile, current);
        setEntry(*app, key, std::move(entry));
    }
    return profile;
}

std::string formatProfile(const Profile& profile) {
    std::string out = "; Folvex user profile. Texts are quoted, data is hex; \\xHH is one byte.\n";
    for (const std::string& name : profile.order) {
        const Application& app = profile.applications.at(name);
        out += "\n[" + escape(name, true) + "]\n";
        for (const std::string& key : app.order) {
            const Entry& entry = app.entries.at(key);
            out += escape(key, true) + '=';
            if (entry.isText)
                out += '"' + escape(entry.bytes.substr(0, entry.bytes.size() - 1), false) + '"';
            else
                out += "hex:" + toHex(entry.bytes);
            out += '\n';
        }
    }
    return out;
}

// ---- the file -----------------------------------------------------------------------

// What a look at the profile's file found. A file that is there but cannot be read
// whole (too large, not a regular file, a read error) is never written over: what it
// holds would be lost.
enum class FileState { missing, readable, unreadable };

// The file a profile was parsed from; any change to the file gives another identity.
// The change time is part of it: an edit that keeps the size and sets the last-write
// time back (an editor or a copy that keeps times) still moves the change time, which
// no one can set.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    explicit FileIdentity(const struct stat& st)
        : device(st.st_dev),
          inode(st.st_ino),
          size(st.st_size),
          modified(st.st_mtim),
          changed(st.st_ctim) {}
    FileIdentity() = default;
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// The kernel stamps change times from a clock that moves in ticks (up to 10 ms), and
// some file systems keep whole seconds only (sshfs and other network mounts, FAT's two):
// an edit within the tick of the change before it leaves the identity as it was. So a
// look is trusted later only when it was taken past the tick of the change it saw; one
// taken within it is read again at the next query, until a look comes late enough.
constexpr long long kChangeTickNs = 20LL * 1000 * 1000;
// A change time without a fraction is taken to come from a file system of whole seconds.
constexpr long long kWholeSecondsChangeTickNs = 2LL * 1000 * 1000 * 1000;

timespec realTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Whether a look at a file with this identity, taken at lookedAt, can stand for the
// file as long as the identity stays.
bool lookedPastTheChangeTick(const FileIdentity& identity, const timespec& lookedAt) {
    const timespec& changed = identity.changed;
    const long long tick = changed.tv_nsec == 0 ? kWholeSecondsChangeTickNs : kChangeTickNs;
    const long long since = (lookedAt.tv_sec - changed.tv_sec) * 1000000000LL +
                            (lookedAt.tv_nsec - changed.tv_nsec);
    return since >= tick;
}

struct ProfileLook {
    FileState state = FileState::missing;
    std::shared_ptr<const Profile> profile;  // empty unless readable
    mode_t mode = 0600;                      // of the file, for its replacement
};

// The last file read, parsed. Guarded by gCacheMutex.
struct CachedLook {
    std::string path;
    FileIdentity identity;
    ProfileLook look;
    bool trusted = false;  // taken past the tick of the change it saw
    // Of the bytes the look was parsed from: a look not trusted is read again, and
    // parsed again only when its bytes changed.
    std::size_t bytesHash = 0;
};
std::mutex gCacheMutex;
std::optional<CachedLook> gCache;

const std::shared_ptr<const Profile>& emptyProfile() {
    static const auto empty = std::make_shared<const Profile>();
    return empty;
}

std::size_t hashOfBytes(std::string_view bytes) {
    return std::hash<std::string_view>{}(bytes);
}

// lookedAt: a moment no later than the one the identity was taken at.
void remember(const std::string& path, const FileIdentity& identity, const ProfileLook& look,
              const timespec& lookedAt, std::size_t bytesHash) {
    const bool trusted = lookedPastTheChangeTick(identity, lookedAt);
    std::lock_guard lock(gCacheMutex);
    gCache = CachedLook{path, identity, look, trusted, bytesHash};
}

void forget() {
    std::lock_guard lock(gCacheMutex);
    gCache.reset();
}

// Reads an open regular file whole; false on a read error or when it grows past the
// limit meanwhile.
bool readWhole(int fd, std::string* content) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        content->append(chunk, std::size_t(n));
        if (off_t(content->size()) > kMaxProfileBytes) return false;
    }
}

// Opened without waiting, should the file be a FIFO; the file is read only when it is
// not the one read last time.
ProfileLook lookAtProfile(const std::string& path) {
    ProfileLook look;
    look.profile = emptyProfile();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) look.state = FileState::unreadable;
        return look;
    }
    const timespec lookedAt = realTimeNow();
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        look.state = FileState::unreadable;
        return look;
    }
    const FileIdentity identity(st);
    std::optional<CachedLook> earlier;
    {
        std::lock_guard lock(gCacheMutex);
        if (gCache && gCache->path == path && gCache->identity == identity) {
            if (gCache->trusted) {
                close(fd);
                return gCache->look;
            }
            earlier = gCache;
        }
    }
    look.mode = st.st_mode & 07777;
    std::string content;
    std::size_t bytesHash = 0;
    if (S_ISREG(st.st_mode) && st.st_size <= kMaxProfileBytes) content.reserve(st.st_size);
    if (S_ISREG(st.st_mode) && st.st_size <= kMaxProfileBytes && readWhole(fd, &content)) {
        bytesHash = hashOfBytes(content);
        look.state = FileState::readable;
        // Read again only because the last look came within its change's tick: the same
        // bytes need no second parse.
        if (earlier && earlier->look.state == FileState::readable &&
            earlier->bytesHash == bytesHash)
            look.profile = earlier->look.profile;
        else
            look.profile = std::make_shared<const Profile>(parseProfile(content));
    } else {
        look.state = FileState::unreadable;
    }
    close(fd);
    remember(path, identity, look, lookedAt, bytesHash);
    return look;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

void syncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The file a write replaces: the profile's own, or the file its symbolic link leads
// to (through further links), so that a link kept by a dotfile manager stays a link.
// "" for a loop of links.
std::string writeTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        char buffer[PATH_MAX];
        const ssize_t n = readlink(current.c_str(), buffer, sizeof buffer);
        if (n < 0) return current;  // not a link (or nothing there yet)
        if (std::size_t(n) >= sizeof buffer) return {};
        std::string target(buffer, std::size_t(n));
        current = target.front() == '/' ? target : parentOf(current) + '/' + target;
    }
    return {};
}

// Temporary files are named after the file they replace, in its directory; one left
// behind by a crash is removed by the next change, which holds the lock and so knows
// that nobody is writing one. Only names of exactly that pattern are touched.
std::string temporaryPrefix(const std::string& target) {
    return "." + target.substr(target.rfind('/') + 1) + ".";
}

void removeStaleTemporaries(const std::string& dir, const std::string& prefix) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d))
        if (std::strlen(e->d_name) == prefix.size() + 6 &&
            std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
            unlinkat(dirfd(d), e->d_name, 0);
    closedir(d);
}

// Replaces target with content atomically, in target's own directory; the new file
// keeps the old one's permission bits. On success *written is the new file's identity.
bool replaceFile(const std::string& target, const std::string& content, mode_t mode,
                 FileIdentity* written) {
    const std::string dir = parentOf(target);
    const std::string prefix = temporaryPrefix(target);
    removeStaleTemporaries(dir, prefix);
    std::string name = dir + '/' + prefix + "XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    fchmod(fd, mode);
    // The rename is what makes the new content visible, so it comes only after the
    // content has reached the disk: a crash before it leaves the old file.
    struct stat st {};
    bool ok = writeAll(fd, content) && fsync(fd) == 0 && fstat(fd, &st) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(name.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(name.c_str());
        return false;
    }
    syncDirectory(dir);
    *written = FileIdentity(st);
    return true;
}

// The exclusive lock of the profile's directory. The lock file is removed together with
// the profile, so a process that waited for it checks afterwards that the file it locked
// is still the one in the directory, and starts over when it is not.
class ProfileLock {
  public:
    ~ProfileLock() {
        if (fd_ >= 0) close(fd_);
    }
    bool acquire(const std::string& dir, bool createDirectory) {
        const std::string path = dir + '/' + kLockName;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (createDirectory && !makeDirectories(dir)) return false;
            fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                // The directory went away between creating and opening: another process
                // removed the last entry meanwhile.
                if (errno == ENOENT && createDirectory) continue;
                return false;
            }
            int rc;
            while ((rc = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
            }
            struct stat locked {};
            struct stat current {};
            if (rc == 0 && fstat(fd_, &locked) == 0 && stat(path.c_str(), &current) == 0 &&
                locked.st_dev == current.st_dev && locked.st_ino == current.st_ino)
                return true;
            close(fd_);
            fd_ = -1;
            if (rc != 0) return false;
        }
        return false;
    }

  private:
    int fd_ = -1;
};

// Nothing is left: the profile leaves no lock file behind, and no directory when the
// directory holds nothing else. Called with the lock held; the lock file goes first,
// and a process waiting for it notices that and starts over.
void removeLeftovers(const std::string& dir) {
    unlink((dir + '/' + kLockName).c_str());
    syncDirectory(dir);
    rmdir(dir.c_str());
}

// Reads, changes and writes the profile under its lock. change returns whether it
// changed anything; adds tells whether it may add entries (a pure deletion never
// creates the directory).
template <typename Change>
BOOL changeProfile(bool adds, Change change) {
    const std::string path = profileFilePath();
    if (path.empty()) return FALSE;
    const std::string dir = parentOf(path);
    if (!adds) {
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0) return errno == ENOENT ? TRUE : FALSE;
    }
    ProfileLock lock;
    if (!lock.acquire(dir, adds)) {
        // A deletion whose directory vanished meanwhile has nothing left to delete.
        struct stat st {};
        return !adds && stat(dir.c_str(), &st) != 0 && errno == ENOENT ? TRUE : FALSE;
    }
    const ProfileLook look = lookAtProfile(path);
    if (look.state == FileState::unreadable) return FALSE;
    Profile profile = *look.profile;
    if (!change(profile)) {
        // A deletion that found no file still clears what an earlier failed write left.
        if (look.state == FileState::missing && writeTarget(path) == path) removeLeftovers(dir);
        return TRUE;
    }
    const std::string target = writeTarget(path);
    if (target.empty()) return FALSE;
    // A link stays even when nothing is left: the file it leads to is emptied instead.
    if (!profile.empty() || target != path) {
        // What is written holds only the entries that parsed: the file is whole again.
        profile.damaged = false;
        FileIdentity written;
        const timespec writtenAt = realTimeNow();
        const std::string text = formatProfile(profile);
        if (!replaceFile(target, text, look.mode, &written)) return FALSE;
        remember(path, written,
                 ProfileLook{FileState::readable,
                             std::make_shared<const Profile>(std::move(profile)), look.mode},
                 writtenAt, hashOfBytes(text));
        return TRUE;
    }
    forget();
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return FALSE;
    removeLeftovers(dir);
    return TRUE;
}

bool validName(PCSZ name) {
    return name && *name;
}

bool lookUp(HINI hini, PCSZ app, PCSZ key, std::string* bytes) {
    if (hini != HINI_USERPROFILE || !validName(app) || !validName(key)) return false;
    const std::string path = profileFilePath();
    if (path.empty()) return false;
    const ProfileLook look = lookAtProfile(path);
    const Entry* e = findEntry(*look.profile, app, key);
    if (!e) return false;
    *bytes = e->bytes;
    return true;
}

BOOL writeEntry(HINI hini, PCSZ app, PCSZ key, std::string bytes, bool isText) {
    if (hini != HINI_USERPROFILE || !validName(app) || !validName(key)) return FALSE;
    return changeProfile(true, [&](Profile& profile) {
        setEntry(profile, app, key, Entry{std::move(bytes), isText});
        return true;
    });
}

BOOL deleteEntry(HINI hini, PCSZ app, PCSZ key) {
    if (hini != HINI_USERPROFILE || !validName(app)) return FALSE;
    if (!key) return changeProfile(false, [&](Profile& p) { return removeApplication(p, app); });
    if (!*key) return FALSE;
    return changeProfile(false, [&](Profile& p) { return removeEntry(p, app, key); });
}

}  // namespace

std::string profileFilePath() {
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    return base + "/Folvex/" + kFileName;
}

ULONG PrfQueryProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ defaultText, PVOID buffer,
                            ULONG cbBuffer) {
    if (!buffer || cbBuffer == 0) return 0;
    char* out = static_cast<char*>(buffer);
    std::string bytes;
    if (lookUp(hini, app, key, &bytes)) {
        const std::size_t length = std::min<std::size_t>(std::strlen(bytes.c_str()), cbBuffer - 1);
        std::memcpy(out, bytes.data(), length);
        out[length] = '\0';
        return ULONG(length + 1);
    }
    const char* text = defaultText ? defaultText : "";
    const std::size_t length = std::min<std::size_t>(std::strlen(text), cbBuffer - 1);
    std::memmove(out, text, length);
    out[length] = '\0';
    return 0;
}

ULONG PrfQueryProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ defaultText, std::string* text) {
    if (!text) return 0;
    std::string bytes;
    if (lookUp(hini, app, key, &bytes)) {
        text->assign(bytes.c_str());
        return ULONG(text->size() + 1);
    }
    text->assign(defaultText ? defaultText : "");
    return 0;
}

bool profileUnreadable() {
    const std::string path = profileFilePath();
    return !path.empty() && lookAtProfile(path).state == FileState::unreadable;
}

bool profileDamaged() {
    const std::string path = profileFilePath();
    if (path.empty()) return false;
    const ProfileLook look = lookAtProfile(path);
    return look.state == FileState::readable && look.profile && look.profile->damaged;
}

BOOL PrfWriteProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ text) {
    if (!key || !text) return deleteEntry(hini, app, key);
    return writeEntry(hini, app, key, std::string(text) + '\0', true);
}

BOOL PrfQueryProfileData(HINI hini, PCSZ app, PCSZ key, PVOID buffer, ULONG* cb) {
    if (!cb) return FALSE;
    std::string bytes;
    if (!lookUp(hini, app, key, &bytes)) {
        *cb = 0;
        return FALSE;
    }
    if (bytes.size() > *cb || (!buffer && !bytes.empty())) {
        *cb = ULONG(bytes.size());
        return FALSE;
    }
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    *cb = ULONG(bytes.size());
    return TRUE;
}

BOOL PrfQueryProfileSize(HINI hini, PCSZ app, PCSZ key, ULONG* cb) {
    if (!cb) return FALSE;
    std::string bytes;
    if (!lookUp(hini, app, key, &bytes)) return FALSE;
    *cb = ULONG(bytes.size());
    return TRUE;
}

BOOL PrfWriteProfileData(HINI hini, PCSZ app, PCSZ key, const void* data, ULONG cb) {
    if (!data) {
        // With no key, only "no data at all" is a deletion of the application.
        if (!key && cb != 0) return FALSE;
        return deleteEntry(hini, app, key);
    }
    return writeEntry(hini, app, key, std::string(static_cast<const char*>(data), cb), false);
}
