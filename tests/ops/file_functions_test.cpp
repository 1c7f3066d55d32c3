// The file functions from the rows the view shows to what the disk holds afterwards:
// case twins on a case-sensitive and a FAT side, moves that must keep the data, and a
// seeded, randomised trial against a plain model.
//
// Each case of the trial builds two small directories of awkward entries (names that
// differ only in case, links to files on the same side, on the other side and outside,
// relative links, hard links, read-only files, FIFOs, subdirectories; either side on
// FAT or on a second file system at times), scans and merges them into the real
// details view, selects rows by a random rule or by hand, and runs a random file
// function through the real worker with every prompt answered at random. A model
// written from the rows the view showed then says what the disk must hold afterwards;
// nothing else may have changed, what Delete took must be in a trash, and a copied
// pair must compare equal on the rescan.
//
// A failing case prints its seed. FOLVEX_TRIAL_SEED=<seed> runs that case alone;
// FOLVEX_TRIAL_CASES=<n> sets how many cases run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/operation_list.h"
#include "core/scan.h"
#include "core/selection_rules.h"
#include "ops/operation_worker.h"
#include "platform/file_systems.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "tests/support/comparison_rows.h"
#include "tests/support/comparison_window.h"
#include "tests/support/fat_mount.h"
#include "tests/support/file_helpers.h"
#include "tests/support/process_events.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDefaultCases = 500;
#else
constexpr int kDefaultCases = 2500;
#endif

// ---- what the disk holds ---------------------------------------------------------

// One entry as lstat sees it. Files sharing an inode get the same file id.
struct Entry {
    char kind = 'f';        // 'f' file, 'l' link, 'p' FIFO, 'd' directory
    std::string text;       // a file's content, a link's target
    mode_t mode = 0;        // files and directories
    std::time_t mtime = 0;  // files
    int file = -1;          // files: which file (hard links share one)
};

// Absolute path to entry, for every directory of the case.
using Tree = std::map<std::string, Entry>;

void readInto(const std::string& directory, Tree* tree,
              std::map<std::pair<dev_t, ino_t>, int>* ids) {
    for (const auto& item : fs::directory_iterator(directory)) {
        const std::string path = item.path().string();
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        Entry e;
        if (S_ISLNK(st.st_mode)) {
            e.kind = 'l';
            e.text = fs::read_symlink(path).string();
        } else if (S_ISFIFO(st.st_mode)) {
            e.kind = 'p';
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = 'd';
            e.mode = st.st_mode & 07777;
            readInto(path, tree, ids);
        } else {
            e.kind = 'f';
            e.text = readFile(path);
            e.mode = st.st_mode & 07777;
            e.mtime = st.st_mtime;
            const auto key = std::make_pair(st.st_dev, st.st_ino);
            auto found = ids->find(key);
            if (found == ids->end()) found = ids->emplace(key, int(ids->size())).first;
            e.file = found->second;
        }
        (*tree)[path] = e;
    }
}

Tree readTree(const std::vector<std::string>& directories) {
    Tree tree;
    std::map<std::pair<dev_t, ino_t>, int> ids;
    for (const std::string& d : directories) readInto(d, &tree, &ids);
    return tree;
}

// Two trees are the same when every entry matches and the same paths share files.
std::string differences(const Tree& expected, const Tree& actual) {
    std::ostringstream out;
    std::map<int, int> fileMap;  // expected file id to actual file id
    std::set<std::string> paths;
    for (const auto& [p, e] : expected) paths.insert(p);
    for (const auto& [p, e] : actual) paths.insert(p);
    for (const std::string& p : paths) {
        const auto x = expected.find(p), a = actual.find(p);
        if (x == expected.end()) {
            out << "  unexpected " << a->second.kind << " " << p << "\n";
            continue;
        }
        if (a == actual.end()) {
            out << "  missing " << x->second.kind << " " << p << "\n";
            continue;
        }
        const Entry &e = x->second, &g = a->second;
        if (e.kind != g.kind || e.text != g.text || e.mode != g.mode || e.mtime != g.mtime) {
            out << "  " << p << ": expected " << e.kind << " [" << e.text << "] " << std::oct
                << e.mode << std::dec << " t" << e.mtime << ", found " << g.kind << " [" << g.text
                << "] " << std::oct << g.mode << std::dec << " t" << g.mtime << "\n";
            continue;
        }
        if (e.kind == 'f') {
            const auto [it, fresh] = fileMap.emplace(e.file, g.file);
            if (!fresh && it->second != g.file) out << "  " << p << " should share its file\n";
        }
    }
    // Two expected files that became one on disk.
    std::map<int, int> back;
    for (const auto& [x, a] : fileMap)
        if (!back.emplace(a, x).second) out << "  separate files share one on disk\n";
    return out.str();
}

// ---- the model ---------------------------------------------------------------------

// compareNames folds ASCII letters only.
std::string folded(const std::string& name) {
    std::string f = name;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return f;
}

// Where a path leads: nowhere, or to an entry of some kind (links followed).
struct Resolved {
    bool exists = false;
    char kind = 0;
    std::string path;  // of the entry reached
};

struct Model {
    Tree tree;
    int nextFile = 1 << 20;
    mode_t umaskBits = 022;
    // A FAT directory: names match whatever their case, and every file has one mode.
    std::set<std::string> caseBlindDirs;
    mode_t caseBlindMode = 0;

    bool onCaseBlind(const std::string& path) const {
        return caseBlindDirs.count(fs::path(path).parent_path().string()) > 0;
    }

    // The entry's path as the tree holds it: FAT finds a name in any case.
    std::string key(const std::string& path) const {
        if (!onCaseBlind(path)) return path;
        const std::string wanted = folded(fs::path(path).filename().string());
        const fs::path dir = fs::path(path).parent_path();
        for (const auto& [p, e] : tree)
            if (fs::path(p).parent_path() == dir &&
                folded(fs::path(p).filename().string()) == wanted)
                return p;
        return path;
    }

    // FAT holds no name with one of its reserved characters, nor bytes beyond ASCII
    // that are no UTF-8.
    bool canHoldName(const std::string& path) const {
        if (!onCaseBlind(path)) return true;
        for (unsigned char c : fs::path(path).filename().string())
            if (c >= 0x80 || std::strchr("<>:\"\\|?*", c)) return false;
        return true;
    }

    const Entry* entry(const std::string& path) const {
        const auto found = tree.find(key(path));
        return found == tree.end() ? nullptr : &found->second;
    }

    Resolved resolve(const std::string& path, int depth = 0) const {
        const Entry* e = entry(path);
        if (!e || depth > 8) return {};
        if (e->kind != 'l') return {true, e->kind, key(path)};
        const fs::path target = e->text;
        const fs::path next = target.is_absolute() ? target : fs::path(path).parent_path() / target;
        return resolve(next.lexically_normal().string(), depth + 1);
    }

    static bool readOnly(const Entry& e) { return (e.mode & 0222) == 0; }

    // Every path that names the same file as path does.
    void forEachLinkOf(int file, const std::function<void(Entry&)>& apply) {
        for (auto& [p, e] : tree)
            if (e.kind == 'f' && e.file == file) apply(e);
    }

    bool copy(const std::string& source, const std::string& target, bool replace) {
        const Resolved from = resolve(source);
        if (!from.exists || from.kind != 'f') return false;
        if (entry(target)) {
            if (!replace) return false;
            const Resolved to = resolve(target);
            if (to.exists) {
                if (to.kind != 'f' || readOnly(tree[to.path])) return false;
                if (tree[to.path].file == tree[from.path].file) return false;
            }
        }
        if (!entry(target) && !canHoldName(target)) return false;
        Entry made = tree[from.path];
        made.mode = onCaseBlind(target) ? caseBlindMode : made.mode & 0777;
        made.file = nextFile++;
        tree[key(target)] = made;
        return true;
    }

    bool remove(const std::string& path) {
        const Resolved r = resolve(path);
        if (!r.exists || r.kind != 'f' || readOnly(tree[r.path])) return false;
        tree.erase(key(path));
        return true;
    }

    bool move(const std::string& source, const std::string& target, bool replace, bool byCopy) {
        if (byCopy) return copy(source, target, replace) && remove(source);
        const Resolved from = resolve(source);
        if (!from.exists || from.kind != 'f') return false;
        if (entry(target)) {
            if (!replace) return false;
            const Resolved to = resolve(target);
            if (to.exists && (to.kind != 'f' || readOnly(tree[to.path]) ||
                              tree[to.path].file == tree[from.path].file))
                return false;
        }
        if (tree[source].kind == 'l') return copy(source, target, replace) && remove(source);
        if (!entry(target) && !canHoldName(target)) return false;
        tree[key(target)] = tree[source];
        tree.erase(source);
        return true;
    }

    bool protect(const std::string& path) {
        const Resolved r = resolve(path);
        // Opened for writing first, which a read-only file refuses.
        if (!r.exists || r.kind != 'f' || readOnly(tree[r.path])) return false;
        // FAT keeps no permission bits to change.
        if (onCaseBlind(r.path)) return false;
        forEachLinkOf(tree[r.path].file, [](Entry& e) { e.mode &= ~mode_t(0222); });
        return true;
    }

    bool unprotect(const std::string& path) {
        const Resolved r = resolve(path);
        if (!r.exists || r.kind != 'f') return false;
        if (readOnly(tree[r.path])) {
            const mode_t add = (0222 & ~umaskBits) ? (0222 & ~umaskBits) : 0200;
            forEachLinkOf(tree[r.path].file, [add](Entry& e) { e.mode |= add; });
        }
        return true;
    }
};

// ---- the commands ----------------------------------------------------------------------

enum class Action { Copy, Move, Delete, Protect, Unprotect };

struct Command {
    USHORT id;
    bool fromLeft;
    Action action;
    const char* name;
};

constexpr Command kCommands[] = {
    {IDC_COPY_TO_RIGHT, true, Action::Copy, "Copy --->"},
    {IDC_COPY_TO_LEFT, false, Action::Copy, "<--- Copy"},
    {IDC_MOVE_TO_RIGHT, true, Action::Move, "Move --->"},
    {IDC_MOVE_TO_LEFT, false, Action::Move, "<--- Move"},
    {IDC_LEFT_DELETE, true, Action::Delete, "left Delete"},
    {IDC_RIGHT_DELETE, false, Action::Delete, "right Delete"},
    {IDC_LEFT_PROTECT, true, Action::Protect, "left Protect"},
    {IDC_RIGHT_PROTECT, false, Action::Protect, "right Protect"},
    {IDC_LEFT_UNPROTECT, true, Action::Unprotect, "left Unprotect"},
    {IDC_RIGHT_UNPROTECT, false, Action::Unprotect, "right Unprotect"},
};

// ---- the listing the view must show ---------------------------------------------------

// Names the scan must list: regular files and links to them, no dot-names.
std::vector<std::string> listed(const Model& m, const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& [path, e] : m.tree) {
        const fs::path p(path);
        if (p.parent_path() != directory) continue;
        const std::string name = p.filename().string();
        if (name[0] == '.') continue;
        const Resolved r = m.resolve(path);
        if (r.exists && r.kind == 'f') names.push_back(name);
    }
    return names;
}

// The rows pair as they must: the same name where there is one; another case only for
// a folded name alone on both sides; every listed file in exactly one row.
std::string checkPairing(const std::vector<RowView>& rows, const std::vector<std::string>& left,
                         const std::vector<std::string>& right, bool allShown) {
    std::ostringstream out;
    auto count = [](const std::vector<std::string>& names, const std::string& f) {
        return std::count_if(names.begin(), names.end(),
                             [&](const std::string& n) { return folded(n) == f; });
    };
    auto has = [](const std::vector<std::string>& names, const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    std::multiset<std::string> seenLeft, seenRight;
    std::string previous;
    for (const RowView& r : rows) {
        const std::string key = folded(r.left.empty() ? r.right : r.left);
        if (key < previous) out << "  row [" << r.left << "|" << r.right << "] out of order\n";
        previous = key;
        if (!r.left.empty()) seenLeft.insert(r.left);
        if (!r.right.empty()) seenRight.insert(r.right);
        if (!r.left.empty() && !r.right.empty()) {
            if (r.left != r.right && (folded(r.left) != folded(r.right) || count(left, key) != 1 ||
                                      count(right, key) != 1))
                out << "  [" << r.left << "|" << r.right << "] should not pair\n";
        } else if (!r.left.empty()) {
            if (has(right, r.left) || (count(left, key) == 1 && count(right, key) == 1))
                out << "  [" << r.left << "|] should have a partner\n";
        } else if (has(left, r.right) || (count(left, key) == 1 && count(right, key) == 1)) {
            out << "  [|" << r.right << "] should have a partner\n";
        }
    }
    for (const auto& s : {&seenLeft, &seenRight})
        for (const std::string& n : *s)
            if (s->count(n) > 1) out << "  " << n << " shown twice\n";
    if (allShown) {
        if (seenLeft != std::multiset<std::string>(left.begin(), left.end()))
            out << "  the left files listed are not the left files on disk\n";
        if (seenRight != std::multiset<std::string>(right.begin(), right.end()))
            out << "  the right files listed are not the right files on disk\n";
    }
    return out.str();
}

// ---- building a case --------------------------------------------------------------------

const std::vector<std::string> kNames = {"a",      "A",      "b",     "B",     "readme",
                                         "README", "ReadMe", "x.txt", "X.TXT", "z"};

struct Sides {
    std::string left, right, outside, untouched;
    bool sameFileSystem = true;
    std::set<std::string> onFat;  // sides on FAT: no links, FIFOs, hard links or modes
};

class CaseBuilder {
  public:
    CaseBuilder(std::mt19937& random, const Sides& sides) : random_(random), sides_(sides) {}

    void build() {
        writeFile(sides_.outside + "/s1", "outside one", 0644, 1600000000);
        writeFile(sides_.outside + "/s2", "outside two", 0444, 1600000000);
        writeFile(sides_.untouched + "/u", "untouched", 0644, 1600000000);
        // Files first, so that links and hard links have something to reach.
        for (int pass = 0; pass < 2; ++pass)
            for (const std::string* dir : {&sides_.left, &sides_.right}) {
                const std::vector<std::string> names = pick(sides_.onFat.count(*dir) > 0);
                for (const std::string& name : names) {
                    if (pass == 0 ? chance(60) : chance(40)) addEntry(*dir, name, pass == 0);
                }
            }
        if (chance(30)) writeFile(sides_.left + "/.hidden", "hidden", 0644, 1600000000);
        if (chance(30)) writeFile(sides_.right + "/.hidden", "hidden", 0644, 1600000000);
    }

  private:
    bool chance(int percent) { return int(random_() % 100) < percent; }
    template <typename T>
    const T& oneOf(const std::vector<T>& items) {
        return items[random_() % items.size()];
    }

    std::vector<std::string> pick(bool onFat) {
        std::vector<std::string> names = kNames;
        // Names FAT cannot hold as they are: markup and mnemonic characters, bytes that
        // are no UTF-8, letters outside ASCII that the name order does not fold.
        if (!onFat) names.insert(names.end(), {"a<&~b", "\xe9t\xe9", "\xc9T\xc9"});
        std::shuffle(names.begin(), names.end(), random_);
        names.resize(2 + random_() % 5);
        return names;
    }

    std::vector<std::string> filesIn(const std::string& dir) const {
        std::vector<std::string> files;
        for (const auto& item : fs::directory_iterator(dir))
            if (item.is_regular_file() && !item.is_symlink())
                files.push_back(item.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    void addEntry(const std::string& dir, const std::string& name, bool firstPass) {
        const std::string path = dir + "/" + name;
        // On FAT this also finds the name in another case.
        if (fs::exists(fs::symlink_status(path))) return;
        if (sides_.onFat.count(dir)) {
            if (firstPass || chance(70))
                writeFile(path, name + "-" + std::to_string(random_() % 1000), 0644,
                          1500000000 + 2 * (random_() % 3));
            else
                fs::create_directory(path);
            return;
        }
        const std::string& other = dir == sides_.left ? sides_.right : sides_.left;
        if (firstPass) {
            static const std::time_t kTimes[] = {1500000000, 1500000000, 1600000000, 1700000002};
            const mode_t mode = chance(20) ? 0444 : 0644;
            writeFile(path, name + "-" + std::to_string(random_() % 1000), mode,
                      kTimes[random_() % 4]);
            return;
        }
        const int kind = int(random_() % 8);
        const std::vector<std::string> here = filesIn(dir), there = filesIn(other);
        switch (kind) {
            case 0:  // a relative link to a file of the same side
                if (!here.empty()) fs::create_symlink(oneOf(here), path);
                break;
            case 1:  // a link to a file on the other side
                if (!there.empty()) fs::create_symlink(other + "/" + oneOf(there), path);
                break;
            case 2:  // a link to a file outside both
                if (chance(50))
                    fs::create_symlink(sides_.outside + "/" + (chance(50) ? "s1" : "s2"), path);
                else
                    fs::create_symlink(fs::relative(sides_.outside, dir) / "s1", path);
                break;
            case 3:  // a hard link, on the same side or across when one file system holds both
                if (chance(50) && !here.empty())
                    fs::create_hard_link(dir + "/" + oneOf(here), path);
                else if (sides_.sameFileSystem && sides_.onFat.empty() && !there.empty())
                    fs::create_hard_link(other + "/" + oneOf(there), path);
                break;
            case 4: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
            case 5:
                fs::create_directory(path);
                writeFile(path + "/inner", "inner", 0644, 1600000000);
                break;
            case 6: fs::create_symlink("missing-" + name, path); break;
            default:  // a second file in another case, written later
                writeFile(path, "late " + name, chance(20) ? 0444 : 0644, 1700000000);
                break;
        }
    }

    std::mt19937& random_;
    const Sides& sides_;
};

// ---- the trial -------------------------------------------------------------------------

const HEV kProceedEvent = processEvent();
const HEV kWorkerEndedEvent = processEvent();

MRESULT quietDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WMU_OPERATION_PROGRESS || msg == WMU_OPERATION_DONE) return 0;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class FileFunctionsTrial : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAppState();
        oldUmask_ = ::umask(022);
        window_ = createComparisonWindow();
        AppState& app = appState();
        app.proceedEvent = kProceedEvent;
        app.workerEndedEvent = kWorkerEndedEvent;
        WinRegisterClass(0, "TrialProgress", quietDialogProc, 0, 0);
        dialog_ = WinCreateWindow(HWND_OBJECT, "TrialProgress", "", 0, 0, 0, 0, 0, nullptr,
                                  HWND_TOP, 1, nullptr, nullptr);
        // Both sides on tmpfs where it can be mounted: a durable copy's sync is free
        // there, and a second mount gives moves across file systems.
        home_ = std::make_unique<TmpfsMount>("64m");
        away_ = std::make_unique<TmpfsMount>("64m");
        setMessageBoxHandler([this](const MessageBoxRequest& box) {
            prompts_.push_back(box.text);
            if (box.style != (MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE)) return MBID_OK;
            bool yes = true;
            if (!answers_.empty()) {
                yes = answers_.front();
                answers_.pop_front();
            }
            return yes ? MBID_YES : MBID_NO;
        });
    }
    void TearDown() override {
        setMessageBoxHandler(nullptr);
        clearRows(window_.container);
        freeOperationList(&appState().operationList);
        WinDestroyWindow(dialog_);
        destroyComparisonWindow(&window_);
        ::umask(oldUmask_);
    }

    std::string base() const { return home_->mounted() ? home_->root() : tree_.root(); }

    // What the refresh job does: scan both sides and merge them into the view.
    void compareSides(const std::string& left, const std::string& right,
                      USHORT mode = MODE_ALL_FILES, ULONG bySize = 0) {
        AppState& app = appState();
        app.leftPath = left;
        app.rightPath = right;
        app.fileMask = "*";
        app.screeningMode = mode;
        app.compareBySize = bySize;
        ULONG files = 0;
        ULONGLONG bytes = 0;
        scanDirectory(&app.leftList, app.leftPath, &files, &bytes);
        scanDirectory(&app.rightList, app.rightPath, &files, &bytes);
        mergeIntoRows();
    }

    // What the main window and the progress dialog do for a file function, then the
    // real worker until it ends. Gives the number of files listed, or -1 on a hang.
    LONG runCommand(USHORT command) {
        AppState& app = appState();
        app.currentCommand = command;
        const LONG built = buildOperationList(window_.container);
        if (built <= 0) return built;
        const bool isMove = command == IDC_MOVE_TO_LEFT || command == IDC_MOVE_TO_RIGHT;
        app.moveByCopy = isMove && !onSameFileSystem(app.leftPath.c_str(), app.rightPath.c_str());
        app.progressDialog = dialog_;
        app.continueFlag = 1;
        DosResetEventSem(kWorkerEndedEvent, nullptr);
        DosPostEventSem(kProceedEvent);
        if (startOperationWorker() != NO_ERROR) return -1;
        if (DosWaitEventSem(kWorkerEndedEvent, 30000) != NO_ERROR) return -1;
        // The worker leaves its end sequence before anyone else can enter it.
        DosEnterCritSec();
        DosExitCritSec();
        return built;
    }

    // Runs one case of the trial; returns what went wrong (empty when nothing did).
    std::string runCase(unsigned seed);

    TempTree tree_;
    std::unique_ptr<TmpfsMount> home_, away_;
    std::unique_ptr<FatMount> fat_;  // mounted by the trial only
    ComparisonWindow window_;
    HWND dialog_ = nullptr;
    mode_t oldUmask_ = 0;
    std::vector<std::string> prompts_;
    std::deque<bool> answers_;
};

// ---- names that differ only in case ---------------------------------------------------

struct TwinFile {
    std::string name, content;
    std::time_t mtime;
};

struct TwinCase {
    const char* name;
    bool caseBlindTarget;               // the right side on FAT
    std::vector<TwinFile> left, right;  // written in this order
    USHORT command;
    std::vector<std::pair<std::string, std::string>> leftAfter, rightAfter;  // name, content
    std::size_t prompts;
};

void PrintTo(const TwinCase& c, std::ostream* os) {
    *os << c.name;
}

class CaseTwinFunctionsTest : public FileFunctionsTrial,
                              public ::testing::WithParamInterface<TwinCase> {};

std::vector<std::pair<std::string, std::string>> contentsOf(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& item : fs::directory_iterator(dir))
        files.emplace_back(item.path().filename().string(), readFile(item.path().string()));
    std::sort(files.begin(), files.end());
    return files;
}

// "All SOURCE" (or "All TARGET") and the command: each file function reaches exactly
// the two files its row shows, and a row without a partner replaces nothing.
TEST_P(CaseTwinFunctionsTest, FunctionReachesOnlyTheFilesOfItsRow) {
    const TwinCase& c = GetParam();
    std::unique_ptr<FatMount> fat;
    std::string right = tree_.subdirectory("right");
    if (c.caseBlindTarget) {
        fat = std::make_unique<FatMount>();
        SKIP_UNLESS_FAT_MOUNTED(*fat);
        right = fat->root();
    }
    const std::string left = tree_.subdirectory("left");
    for (const TwinFile& f : c.left) writeFile(left + "/" + f.name, f.content, 0644, f.mtime);
    for (const TwinFile& f : c.right) writeFile(right + "/" + f.name, f.content, 0644, f.mtime);
    compareSides(left, right);
    const bool fromLeft = c.command == IDC_COPY_TO_RIGHT || c.command == IDC_MOVE_TO_RIGHT;
    appState().selectionRule = fromLeft ? SEL_ALL_LEFT : SEL_ALL_RIGHT;
    applySelectionRule(window_.container);
    const std::string rows = describeRows(rowViewsOf(window_.container));
    ASSERT_GT(runCommand(c.command), 0) << rows;
    auto leftAfter = c.leftAfter, rightAfter = c.rightAfter;
    std::sort(leftAfter.begin(), leftAfter.end());
    std::sort(rightAfter.begin(), rightAfter.end());
    EXPECT_EQ(contentsOf(left), leftAfter) << rows;
    EXPECT_EQ(contentsOf(right), rightAfter) << rows;
    EXPECT_EQ(prompts_.size(), c.prompts) << rows;
}

const std::time_t kOld = 1500000000, kNew = 1700000000;

INSTANTIATE_TEST_SUITE_P(
    Cases, CaseTwinFunctionsTest,
    ::testing::Values(TwinCase{"TwinsCopyOntoTheSameNameAndBesideIt",
                               false,
                               {{"README", "L1", kNew}, {"readme", "L2", kNew}},
                               {{"readme", "R", kOld}},
                               IDC_COPY_TO_RIGHT,
                               {{"README", "L1"}, {"readme", "L2"}},
                               {{"README", "L1"}, {"readme", "L2"}},
                               0},
                      TwinCase{"CrosswiseTwinsKeepTheirContents",
                               false,
                               {{"A", "LA", kNew}, {"a", "La", kNew}},
                               {{"a", "Ra", kOld}, {"A", "RA", kOld}},
                               IDC_COPY_TO_RIGHT,
                               {{"A", "LA"}, {"a", "La"}},
                               {{"A", "LA"}, {"a", "La"}},
                               0},
                      TwinCase{"OnlyCopyOfATwinIsNotOverwritten",
                               false,
                               {{"a.txt", "new", kNew}},
                               {{"a.txt", "stale", kOld}, {"A.txt", "only copy", kOld}},
                               IDC_COPY_TO_RIGHT,
                               {{"a.txt", "new"}},
                               {{"A.txt", "only copy"}, {"a.txt", "new"}},
                               0},
                      TwinCase{"MoveOfTwinsBackOntoTheirOwnNames",
                               false,
                               {{"readme", "L", kOld}},
                               {{"README", "R1", kNew}, {"readme", "R2", kNew}},
                               IDC_MOVE_TO_LEFT,
                               {{"README", "R1"}, {"readme", "R2"}},
                               {},
                               0},
                      TwinCase{"CaseBlindTargetReplacesThePartnerOfOtherCase",
                               true,
                               {{"readme", "L", kNew}},
                               {{"README", "R", kOld}},
                               IDC_COPY_TO_RIGHT,
                               {{"readme", "L"}},
                               {{"README", "L"}},
                               0},
                      TwinCase{"CaseBlindTargetRefusesACopyWithoutPartner",
                               true,
                               {{"README", "L1", kNew}, {"readme", "L2", kNew}},
                               {{"README", "R", kOld}},
                               IDC_COPY_TO_RIGHT,
                               {{"README", "L1"}, {"readme", "L2"}},
                               {{"README", "L1"}},
                               1},
                      TwinCase{"CaseBlindTargetRefusesAMoveWithoutPartner",
                               true,
                               {{"README", "L1", kNew}, {"readme", "L2", kNew}},
                               {{"README", "R", kOld}},
                               IDC_MOVE_TO_RIGHT,
                               {{"readme", "L2"}},
                               {{"README", "L1"}},
                               1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a move never destroys data ---------------------------------------------------------

// The row shows the file a link leads to; that file is what a move must keep, and a
// move that does nothing must not be counted.
TEST_F(FileFunctionsTrial, MoveNeverDestroysDataNorCountsWhatDidNotHappen) {
    struct Case {
        const char* name;
        std::function<void(const std::string& left, const std::string& right)> arrange;
        std::vector<std::pair<std::string, std::string>> leftAfter, rightAfter;
        std::size_t prompts;
        ULONG counted;
    };
    const std::vector<Case> cases = {
        {"link onto its own file",
         [](const std::string& l, const std::string& r) {
             writeFile(r + "/x.dat", "only copy");
             fs::create_symlink(r + "/x.dat", l + "/x.dat");
         },
         {{"x.dat", "only copy"}},
         {{"x.dat", "only copy"}},
         1,
         0},
        {"hard link onto its other name",
         [](const std::string& l, const std::string& r) {
             writeFile(l + "/h.dat", "shared");
             fs::create_hard_link(l + "/h.dat", r + "/h.dat");
         },
         {{"h.dat", "shared"}},
         {{"h.dat", "shared"}},
         1,
         0},
        {"relative link arrives as its file",
         [](const std::string& l, const std::string&) {
             writeFile(l + "/.real", "content");
             fs::create_symlink(".real", l + "/rel");
         },
         {{".real", "content"}},
         {{"rel", "content"}},
         0,
         1},
    };
    for (const Case& c : cases) {
        const std::string left = base() + "/left", right = base() + "/right";
        fs::remove_all(left);
        fs::remove_all(right);
        fs::create_directories(left);
        fs::create_directories(right);
        c.arrange(left, right);
        compareSides(left, right);
        appState().selectionRule = SEL_ALL_LEFT;
        applySelectionRule(window_.container);
        prompts_.clear();
        ASSERT_GT(runCommand(IDC_MOVE_TO_RIGHT), 0) << c.name;
        EXPECT_EQ(contentsOf(left), c.leftAfter) << c.name;
        EXPECT_EQ(contentsOf(right), c.rightAfter) << c.name;
        EXPECT_FALSE(fs::is_symlink(right + "/rel")) << c.name;
        EXPECT_EQ(prompts_.size(), c.prompts) << c.name;
        EXPECT_EQ(appState().succeededCount, c.counted) << c.name;
    }
}

std::string FileFunctionsTrial::runCase(unsigned seed) {
    std::mt19937 random(seed);
    Sides sides;
    const std::string root = base() + "/case";
    fs::remove_all(root);
    fs::create_directories(root);
    sides.left = root + "/left";
    // Some cases put one side or both on FAT, others the right side on a second
    // file system.
    const bool haveFat = fat_ && fat_->mounted();
    const unsigned layout = random() % 16;
    const bool leftOnFat = haveFat && (layout == 0 || layout == 2);
    const bool rightOnFat = haveFat && (layout == 1 || layout == 2);
    const bool across = away_->mounted() && !leftOnFat && !rightOnFat && layout % 4 == 3;
    const std::string awayRoot = away_->mounted() ? away_->root() + "/case" : "";
    if (!awayRoot.empty()) fs::remove_all(awayRoot);
    const std::string fatRoot = haveFat ? fat_->path("case") : "";
    if (haveFat) fs::remove_all(fatRoot);
    if (leftOnFat) sides.left = fatRoot + "/left";
    sides.right = rightOnFat ? fatRoot + "/right" : across ? awayRoot + "/right" : root + "/right";
    if (leftOnFat) sides.onFat.insert(sides.left);
    if (rightOnFat) sides.onFat.insert(sides.right);
    // Every place a trash of the case may be; each case starts with them empty.
    std::vector<std::string> trashes = {
        std::string(std::getenv("XDG_DATA_HOME") ?: "/nonexistent") + "/Trash"};
    for (const std::string& top :
         {base(), away_->mounted() ? away_->root() : "", haveFat ? fat_->root() : ""})
        if (!top.empty()) trashes.push_back(top + "/.Trash-" + std::to_string(::getuid()));
    for (const std::string& t : trashes) fs::remove_all(t);
    sides.outside = root + "/outside";
    sides.untouched = root + "/untouched";
    sides.sameFileSystem = !across && leftOnFat == rightOnFat;
    for (const std::string* d : {&sides.left, &sides.right, &sides.outside, &sides.untouched})
        fs::create_directories(*d);
    CaseBuilder(random, sides).build();
    if (::testing::Test::HasFatalFailure()) return "the case could not be built";

    const std::vector<std::string> dirs = {sides.left, sides.right, sides.outside};
    Model model;
    model.tree = readTree(dirs);
    if (haveFat) {
        model.caseBlindDirs = sides.onFat;
        writeFile(fat_->path("probe"), "");
        model.caseBlindMode = modeOf(fat_->path("probe"));
        fs::remove(fat_->path("probe"));
    }
    const Tree untouchedBefore = readTree({sides.untouched});
    // The directories that hold the case's directories: nothing may appear there.
    std::set<std::string> holders;
    for (const std::string& d : dirs) holders.insert(fs::path(d).parent_path().string());
    auto entriesOf = [&holders] {
        std::set<std::string> found;
        for (const std::string& h : holders)
            for (const auto& item : fs::directory_iterator(h)) found.insert(item.path().string());
        return found;
    };
    const std::set<std::string> holdersBefore = entriesOf();

    static const USHORT kModes[] = {MODE_ALL_FILES, MODE_ALL_FILES, MODE_ALL_MISMATCHES,
                                    MODE_COMMON_MISMATCHES};
    const USHORT mode = kModes[random() % 4];
    compareSides(sides.left, sides.right, mode, random() % 3 == 0);
    AppState& app = appState();
    const std::vector<RowView> rows = rowViewsOf(window_.container);

    std::ostringstream failure;
    failure << checkPairing(rows, listed(model, sides.left), listed(model, sides.right),
                            app.screeningMode == MODE_ALL_FILES);

    // A selection rule, or rows picked by hand.
    const std::vector<CompareRow*> records = rowsOf(window_.container);
    std::string selection;
    if (random() % 3 == 0) {
        selection = "by hand";
        for (CompareRow* r : records)
            if (random() % 2) setRowSelected(window_.container, r, true);
    } else {
        app.selectionRule = USHORT(SEL_DESELECT_ALL + random() % 8);
        selection = "rule " + std::to_string(app.selectionRule);
        applySelectionRule(window_.container);
    }
    std::vector<bool> selected;
    for (CompareRow* r : records) selected.push_back(r->header.flRecordAttr & CRA_SELECTED);

    const Command& command = kCommands[random() % std::size(kCommands)];
    answers_.clear();
    for (int i = 0; i < 16; ++i) answers_.push_back(random() % 10 < 7);
    const std::deque<bool> answers = answers_;
    prompts_.clear();

    // The model: the selected rows that show a file on the command's side, in order.
    const std::string& sourceDir = command.fromLeft ? sides.left : sides.right;
    const std::string& targetDir = command.fromLeft ? sides.right : sides.left;
    // Written apart from the worker: a move between file systems copies, then deletes.
    struct stat leftDir {
    }, rightDir{};
    ::stat(sides.left.c_str(), &leftDir);
    ::stat(sides.right.c_str(), &rightDir);
    const bool byCopy = command.action == Action::Move && leftDir.st_dev != rightDir.st_dev;
    std::size_t expectedPrompts = 0;
    ULONG expectedCount = 0;
    std::size_t items = 0;
    std::ostringstream story;
    std::multiset<std::string> trashed;  // what Delete must have put in a trash
    std::vector<std::pair<std::string, std::string>> copied;  // source, target
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (selected[i] && !(command.fromLeft ? rows[i].left : rows[i].right).empty()) ++items;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!selected[i]) continue;
        const std::string& name = command.fromLeft ? rows[i].left : rows[i].right;
        const std::string& partner = command.fromLeft ? rows[i].right : rows[i].left;
        if (name.empty()) continue;
        const std::string source = sourceDir + "/" + name;
        const std::string target = targetDir + "/" + (partner.empty() ? name : partner);
        bool ok = false;
        const Entry* entry = model.entry(source);
        const Entry before = entry ? *entry : Entry{};
        switch (command.action) {
            case Action::Copy: ok = model.copy(source, target, !partner.empty()); break;
            case Action::Move: ok = model.move(source, target, !partner.empty(), byCopy); break;
            case Action::Delete: ok = model.remove(source); break;
            case Action::Protect: ok = model.protect(source); break;
            case Action::Unprotect: ok = model.unprotect(source); break;
        }
        story << "  " << name << (partner.empty() ? "" : " / " + partner)
              << (ok ? ": done" : ": fails");
        if (ok && command.action == Action::Copy) copied.emplace_back(source, target);
        if (ok && command.action == Action::Delete)
            trashed.insert(before.kind + std::string(" ") + before.text);
        if (ok) {
            ++expectedCount;
            story << "\n";
            continue;
        }
        const bool yes = expectedPrompts < answers.size() ? answers[expectedPrompts] : true;
        ++expectedPrompts;
        story << (yes ? ", Yes\n" : ", No\n");
        if (!yes) break;
    }

    const LONG built = runCommand(command.id);
    if (built < 0) return "the worker hangs";
    if (built != LONG(items))
        failure << "  the operation list holds " << built << " files, the rows give " << items
                << "\n";
    if (built > 0 && app.succeededCount != expectedCount)
        failure << "  counted " << app.succeededCount << ", done " << expectedCount << "\n";
    if (prompts_.size() != expectedPrompts)
        failure << "  " << prompts_.size() << " prompts, expected " << expectedPrompts << "\n";

    failure << differences(model.tree, readTree(dirs));
    failure << differences(untouchedBefore, readTree({sides.untouched}));
    // Nothing new beside the case's directories (no temporary files left behind), and
    // what Delete took is in a trash.
    if (entriesOf() != holdersBefore)
        failure << "  entries appeared beside the case's directories\n";
    std::multiset<std::string> inTrash;
    for (const std::string& t : trashes) {
        if (!fs::exists(t + "/files")) continue;
        for (const auto& item : fs::directory_iterator(t + "/files")) {
            const std::string p = item.path().string();
            inTrash.insert(item.is_symlink() ? "l " + fs::read_symlink(p).string()
                                             : "f " + readFile(p));
        }
    }
    if (inTrash != trashed)
        failure << "  the trash holds " << inTrash.size() << " files, not the " << trashed.size()
                << " deleted\n";
    // The rescan after a copy shows each copied pair as equal, unless the run itself
    // gave one of its files another time since (through a link).
    const USHORT shownMode = app.screeningMode;
    const ULONG shownBySize = app.compareBySize;
    if (!copied.empty()) {
        compareSides(sides.left, sides.right, MODE_ALL_FILES, 0);
        const std::vector<RowView> after = rowViewsOf(window_.container);
        for (const auto& [source, target] : copied) {
            const Resolved from = model.resolve(source), to = model.resolve(target);
            if (!from.exists || !to.exists ||
                model.tree[from.path].mtime != model.tree[to.path].mtime)
                continue;
            const std::string sourceName = fs::path(source).filename().string();
            const std::string targetName = fs::path(model.key(target)).filename().string();
            const std::string& l = command.fromLeft ? sourceName : targetName;
            const std::string& r = command.fromLeft ? targetName : sourceName;
            const bool equal = std::any_of(after.begin(), after.end(), [&](const RowView& v) {
                return v.left == l && v.right == r && v.marker.compare(0, 2, "  ") == 0;
            });
            if (!equal)
                failure << "  [" << l << "|" << r
                        << "] does not show as an equal pair after the copy\n"
                        << describeRows(after);
        }
    }

    if (failure.str().empty()) return {};
    std::ostringstream out;
    out << command.name << ", " << selection << ", mode " << shownMode
        << (shownBySize ? " by size" : "") << (across ? ", across file systems" : "")
        << (leftOnFat ? ", left on FAT" : "") << (rightOnFat ? ", right on FAT" : "")
        << "\nrows:\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << "  " << (selected[i] ? "* " : "  ") << "[" << rows[i].left << "|" << rows[i].marker
            << "|" << rows[i].right << "]\n";
    out << "model:\n" << story.str() << "prompts:\n";
    for (const std::string& p : prompts_) out << "  " << p << "\n";
    out << "wrong:\n" << failure.str();
    return out.str();
}

TEST_F(FileFunctionsTrial, EveryFunctionLeavesWhatTheModelPredicts) {
    fat_ = std::make_unique<FatMount>("16M");
    if (!fat_->mounted()) std::cerr << "no FAT cases: " << fat_->error() << "\n";
    std::vector<unsigned> seeds;
    if (const char* one = std::getenv("FOLVEX_TRIAL_SEED")) {
        seeds.push_back(unsigned(std::strtoul(one, nullptr, 10)));
    } else {
        const char* count = std::getenv("FOLVEX_TRIAL_CASES");
        const int cases = count ? std::atoi(count) : kDefaultCases;
        for (int i = 0; i < cases; ++i) seeds.push_back(unsigned(1000 + i));
    }
    int failed = 0;
    for (unsigned seed : seeds) {
        const std::string wrong = runCase(seed);
        if (wrong.empty()) continue;
        ADD_FAILURE() << "seed " << seed << " (replay with FOLVEX_TRIAL_SEED=" << seed
                      << "): " << wrong;
        if (++failed == 5) break;
    }
}

}  // namespace
