// The file functions on whole trees, run as a script runs them: a seeded, randomised
// trial of `folvex --sync -r` against a plain model.
//
// Each case builds two random trees of awkward entries (nested and one-sided
// subtrees, empty directories, directories of several modes, links to files and to
// directories, dangling links, FIFOs, names that differ only in case among files and
// directories, a directory and a file of one name, hidden and excluded names,
// read-only files; at times the right tree on a second file system). The program's
// own `--compare -r --format json` gives the rows; a rule and a function are picked
// at random, and a model written from those rows says what the disk must hold after
// `--sync -r` with the same options: copies and moves in either direction (a
// directory row carries its whole listed subtree, its directories made with the
// source's mode and time), a directory row deleted into the trash as one entry,
// protect and unprotect on files only, clash rows and links to directories refused.
// Nothing outside the two trees may change, nothing may be left beside them, and
// what a delete took must be in a trash.
//
// A failing case prints its seed. FOLVEX_TREE_TRIAL_SEED=<seed> runs that case alone;
// FOLVEX_TREE_TRIAL_CASES=<n> sets how many cases each block runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__)
constexpr int kCasesPerBlock = 40;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kCasesPerBlock = 100;
#else
constexpr int kCasesPerBlock = 150;
#endif
constexpr int kBlocks = 4;

// ---- what the disk holds -------------------------------------------------------------

struct Entry {
    char kind = 'f';        // 'f' file, 'l' link, 'p' FIFO, 'd' directory
    std::string text;       // a file's content, a link's target
    mode_t mode = 0;        // files and directories
    std::time_t mtime = 0;  // files and directories
    bool timeMatters = true;  // a directory's time is checked only where the model knows it
};

// Absolute path to entry.
using Tree = std::map<std::string, Entry>;

void readInto(const std::string& directory, Tree* tree) {
    for (const auto& item : fs::directory_iterator(directory)) {
        const std::string path = item.path().string();
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        Entry e;
        e.mtime = st.st_mtime;
        if (S_ISLNK(st.st_mode)) {
            e.kind = 'l';
            e.text = fs::read_symlink(path).string();
            e.mtime = 0;
        } else if (S_ISFIFO(st.st_mode)) {
            e.kind = 'p';
            e.mtime = 0;
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = 'd';
            e.mode = st.st_mode & 07777;
            e.timeMatters = false;
            readInto(path, tree);
        } else {
            e.text = readFile(path);
            e.mode = st.st_mode & 07777;
        }
        (*tree)[path] = e;
    }
}

Tree readTree(const std::vector<std::string>& directories) {
    Tree tree;
    for (const std::string& d : directories) readInto(d, &tree);
    return tree;
}

std::string describeEntry(const Entry& e) {
    std::ostringstream out;
    out << e.kind << " [" << e.text << "] " << std::oct << e.mode << std::dec << " t" << e.mtime;
    return out.str();
}

std::string differences(const Tree& expected, const Tree& actual) {
    std::ostringstream out;
    std::set<std::string> paths;
    for (const auto& [p, e] : expected) paths.insert(p);
    for (const auto& [p, e] : actual) paths.insert(p);
    for (const std::string& p : paths) {
        const auto x = expected.find(p), a = actual.find(p);
        if (x == expected.end()) {
            out << "  unexpected " << describeEntry(a->second) << " " << p << "\n";
        } else if (a == actual.end()) {
            out << "  missing " << describeEntry(x->second) << " " << p << "\n";
        } else {
            const Entry &e = x->second, &g = a->second;
            const bool timeDiffers = e.timeMatters && e.mtime != g.mtime;
            if (e.kind != g.kind || e.text != g.text || e.mode != g.mode || timeDiffers)
                out << "  " << p << ": expected " << describeEntry(e) << ", found "
                    << describeEntry(g) << "\n";
        }
    }
    return out.str();
}

// A trash entry as text: a file's content, a link's target, a directory's whole
// subtree relative to it.
std::string trashedText(const Tree& tree, const std::string& path) {
    const Entry& e = tree.at(path);
    if (e.kind != 'd') return std::string(1, e.kind) + " " + e.text;
    std::string text = "d";
    const std::string prefix = path + "/";
    for (auto it = tree.upper_bound(path); it != tree.end() && it->first.rfind(prefix, 0) == 0;
         ++it)
        text += " " + it->first.substr(prefix.size()) + "=" + describeEntry(it->second);
    return text;
}

std::string nameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}
std::string joined(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

// The program's name order folds ASCII letters only.
std::string folded(const std::string& name) {
    std::string f = name;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return f;
}

// ---- the rows the program shows -----------------------------------------------------------

struct Row {
    std::string path;     // from the top, the left spelling where there is one
    std::string kind;     // file, directory, directory_link, clash
    std::string side[2];  // each side's own path from its top; empty where it has none
    std::string marker;   // trimmed
};

bool parseRows(const std::string& json, std::vector<Row>* rows) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
    for (const QJsonValue value : document.object()["rows"].toArray()) {
        const QJsonObject o = value.toObject();
        Row row;
        row.path = o["path"].toString().toStdString();
        row.kind = o["kind"].toString().toStdString();
        row.marker = o["marker"].toString().toStdString();
        const char* keys[2] = {"left", "right"};
        for (int s = 0; s < 2; ++s)
            if (o[keys[s]].isObject())
                row.side[s] = o[keys[s]].toObject()["path"].toString().toStdString();
        rows->push_back(row);
    }
    return true;
}

// The Select dialog's rules, by their command-line names.
bool meetsRule(const std::string& rule, const Row& row) {
    const bool left = !row.side[0].empty(), right = !row.side[1].empty();
    if (rule == "left") return left;
    if (rule == "right") return right;
    if (rule == "left-only") return left && !right;
    if (rule == "right-only") return right && !left;
    // A pair of names that differ only in case carries the cue "Aa" after its marker.
    if (rule == "left-newer") return row.marker.rfind(">>", 0) == 0;
    if (rule == "right-newer") return row.marker.rfind("<<", 0) == 0;
    if (rule == "equal") return left && right && (row.marker.empty() || row.marker == "Aa");
    return false;
}

enum class Action { copy, move, remove, protect, unprotect };

struct Command {
    const char* option;
    int from;  // 0 the left side, 1 the right
    Action action;
};

constexpr Command kCommands[] = {
    {"--copy-to-right", 0, Action::copy},      {"--copy-to-left", 1, Action::copy},
    {"--move-to-right", 0, Action::move},      {"--move-to-left", 1, Action::move},
    {"--delete-left", 0, Action::remove},      {"--delete-right", 1, Action::remove},
    {"--protect-left", 0, Action::protect},    {"--protect-right", 1, Action::protect},
    {"--unprotect-left", 0, Action::unprotect}, {"--unprotect-right", 1, Action::unprotect},
};

const char* const kRules[] = {"left",        "right",       "left-only", "right-only",
                              "left-newer", "right-newer", "equal",     "none"};

// ---- the model ---------------------------------------------------------------------------

struct Resolved {
    bool exists = false;
    char kind = 0;
    std::string path;
};

struct Model {
    Tree tree;
    mode_t umaskBits = 022;
    std::multiset<std::string> trashed;

    Resolved resolve(const std::string& path, int depth = 0) const {
        const auto found = tree.find(path);
        if (found == tree.end() || depth > 8) return {};
        if (found->second.kind != 'l') return {true, found->second.kind, path};
        const fs::path target = found->second.text;
        const fs::path next = target.is_absolute() ? target : fs::path(path).parent_path() / target;
        return resolve(next.lexically_normal().string(), depth + 1);
    }

    static bool readOnly(const Entry& e) { return (e.mode & 0222) == 0; }

    // What a copy onto target may replace: nothing, or a file that is not read-only
    // and not the source itself.
    bool mayReplace(const Resolved& from, const std::string& target, bool replace) const {
        if (!tree.count(target)) return true;
        if (!replace) return false;
        const Resolved to = resolve(target);
        if (!to.exists) return true;  // a dangling link is replaced
        return to.kind == 'f' && !readOnly(tree.at(to.path)) && to.path != from.path;
    }

    bool copy(const std::string& source, const std::string& target, bool replace) {
        const Resolved from = resolve(source);
        if (!from.exists || from.kind != 'f' || !mayReplace(from, target, replace)) return false;
        Entry made = tree.at(from.path);
        made.mode &= 0777;
        tree[target] = made;
        return true;
    }

    // A delete into the trash; a move's own delete of its source takes it for good.
    bool remove(const std::string& path, bool intoTrash = true) {
        const Resolved r = resolve(path);
        if (!r.exists || r.kind != 'f' || readOnly(tree.at(r.path))) return false;
        if (intoTrash) trashed.insert(trashedText(tree, path));
        tree.erase(path);
        return true;
    }

    // A link moves as what it shows: a copy, then the link goes.
    bool move(const std::string& source, const std::string& target, bool replace, bool byCopy) {
        if (byCopy || (tree.count(source) && tree.at(source).kind == 'l'))
            return copy(source, target, replace) && remove(source, false);
        const Resolved from = resolve(source);
        if (!from.exists || from.kind != 'f' || !mayReplace(from, target, replace)) return false;
        tree[target] = tree.at(source);
        tree.erase(source);
        return true;
    }

    bool protect(const std::string& path) {
        const Resolved r = resolve(path);
        if (!r.exists || r.kind != 'f' || readOnly(tree.at(r.path))) return false;
        tree.at(r.path).mode &= ~mode_t(0222);
        return true;
    }

    bool unprotect(const std::string& path) {
        const Resolved r = resolve(path);
        if (!r.exists || r.kind != 'f') return false;
        Entry& e = tree.at(r.path);
        if (readOnly(e)) e.mode |= (0222 & ~umaskBits) ? (0222 & ~umaskBits) : 0200;
        return true;
    }

    // A directory made on the other side: the source's mode, and its time put back
    // once its contents are in.
    bool makeDirectoryLike(const std::string& source, const std::string& target) {
        if (tree.count(target)) return false;
        Entry made = tree.at(source);
        made.timeMatters = true;
        tree[target] = made;
        return true;
    }

    bool isEmptyDirectory(const std::string& path) const {
        const auto next = tree.upper_bound(path);
        return next == tree.end() || next->first.rfind(path + "/", 0) != 0;
    }

    // The whole directory into the trash in one rename, unless a read-only file is
    // anywhere in it (links are not followed): a read-only file is never deleted.
    bool trashDirectory(const std::string& path) {
        const std::string prefix = path + "/";
        for (auto it = tree.lower_bound(prefix);
             it != tree.end() && it->first.rfind(prefix, 0) == 0; ++it)
            if (it->second.kind == 'f' && readOnly(it->second)) return false;
        trashed.insert(trashedText(tree, path));
        for (auto it = tree.lower_bound(prefix);
             it != tree.end() && it->first.rfind(prefix, 0) == 0;)
            it = tree.erase(it);
        tree.erase(path);
        return true;
    }
};

// ---- building a case ------------------------------------------------------------------------

// Names with case twins among files and directories, a hidden one, and some the
// exclusions below take.
const std::vector<std::string> kNames = {"a", "A",   "b",    "c", "Dir", "dir", "x.o", "skip",
                                         "sub", ".hid", "m", "n2", "z"};

const char* const kExcludes[] = {"skip", "*.o", "skip/", "sub/skip"};
const std::time_t kTimes[] = {1500000000, 1600000000, 1600000000, 1700000002};
const mode_t kDirectoryModes[] = {0755, 0755, 0700, 0750, 0775};

struct PlannedEntry {
    char kind = 'f';  // 'f' file, 'd' directory, 'l' link to a file, 'L' link to a
                      // directory, 'x' dangling link, 'p' FIFO
    std::string content;
    mode_t mode = 0644;
    std::time_t mtime = 0;
};

using PlannedSide = std::map<std::string, PlannedEntry>;  // relative path to entry

class CaseBuilder {
  public:
    CaseBuilder(std::mt19937& random, const std::string& outside)
        : random_(random), outside_(outside) {}

    void grow(const std::string& at, int depth, bool onLeft, bool onRight) {
        const int entries = depth == 0 ? 8 + int(random_() % 6) : int(random_() % (depth < 3 ? 7 : 4));
        for (int i = 0; i < entries; ++i) {
            const std::string path = joined(at, kNames[random_() % kNames.size()]);
            if ((onLeft && sides_[0].count(path)) || (onRight && sides_[1].count(path))) continue;
            const unsigned where = random_() % 5;  // both, left, right, both of other kinds
            const bool l = onLeft && where != 1;
            const bool r = onRight && where != 2;
            const PlannedEntry made = randomEntry(depth);
            if (l) sides_[0][path] = made;
            if (r) {
                PlannedEntry other = made;
                if (where >= 3 && l) {
                    other = randomEntry(depth);  // of another kind at times: a clash
                } else if (made.kind == 'f' && chance(50)) {
                    other.content = made.content + (chance(50) ? "" : "+");
                    other.mtime = kTimes[random_() % 4];
                }
                if (other.kind == 'f' && chance(20)) other.mode = 0444;
                sides_[1][path] = other;
            }
            const bool leftDirectory = l && sides_[0][path].kind == 'd';
            const bool rightDirectory = r && sides_[1][path].kind == 'd';
            if (leftDirectory || rightDirectory)
                grow(path, depth + 1, leftDirectory, rightDirectory);
        }
    }

    void build(int side, const std::string& root) {
        const PlannedSide& planned = sides_[side];
        for (const auto& [path, s] : planned) {
            const std::string full = root + "/" + path;
            switch (s.kind) {
                case 'd': fs::create_directory(full); break;
                case 'f': writeFile(full, s.content, s.mode, s.mtime); break;
                case 'p': ASSERT_EQ(::mkfifo(full.c_str(), 0644), 0) << full; break;
                default: break;
            }
        }
        for (const auto& [path, s] : planned) {
            const std::string full = root + "/" + path;
            if (s.kind == 'l') fs::create_symlink(linkToFile(planned, path), full);
            if (s.kind == 'L') fs::create_symlink(linkToDirectory(planned, path), full);
            if (s.kind == 'x') fs::create_symlink("missing", full);
        }
        // Deepest first: making entries changes the time of the directory they are in.
        for (auto it = planned.rbegin(); it != planned.rend(); ++it) {
            if (it->second.kind != 'd') continue;
            const std::string full = root + "/" + it->first;
            ASSERT_EQ(::chmod(full.c_str(), it->second.mode), 0) << full;
            const timespec times[2] = {{it->second.mtime, 0}, {it->second.mtime, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, full.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << full;
        }
    }

  private:
    bool chance(int percent) { return int(random_() % 100) < percent; }

    PlannedEntry randomEntry(int depth) {
        PlannedEntry s;
        const unsigned roll = random_() % 25;
        s.kind = roll < 12                ? 'f'
                 : roll < 20 && depth < 4 ? 'd'
                 : roll < 22              ? 'l'
                 : roll < 23              ? 'L'
                 : roll < 24              ? 'x'
                                          : 'p';
        s.mtime = kTimes[random_() % 4];
        if (s.kind == 'f') {
            s.content = "c" + std::to_string(random_() % 1000);
            if (chance(20)) s.mode = 0444;
        }
        if (s.kind == 'd') s.mode = kDirectoryModes[random_() % 5];
        return s;
    }

    // A file beside the link, or one outside both trees.
    std::string linkToFile(const PlannedSide& planned, const std::string& path) {
        std::vector<std::string> files;
        for (const auto& [p, s] : planned)
            if (s.kind == 'f' && parentOf(p) == parentOf(path)) files.push_back(nameOf(p));
        if (files.empty() || chance(30)) return outside_ + "/outside-file";
        return files[random_() % files.size()];
    }

    // The directory the link is in, its parent, or a directory outside both trees.
    std::string linkToDirectory(const PlannedSide&, const std::string& path) {
        switch (random_() % 3) {
            case 0: return ".";
            case 1: return parentOf(path).empty() ? outside_ : "..";
            default: return outside_;
        }
    }

  public:
    PlannedSide sides_[2];

  private:
    std::mt19937& random_;
    std::string outside_;
};

// ---- the trial ---------------------------------------------------------------------------

class TreeSyncCommandLineTrial : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        oldUmask_ = ::umask(022);
        // tmpfs where it can be mounted: a durable copy's sync is free there, and a
        // second one gives moves across file systems.
        home_ = std::make_unique<TmpfsMount>("64m");
        away_ = std::make_unique<TmpfsMount>("64m");
    }
    void TearDown() override { ::umask(oldUmask_); }

    std::string base() const { return home_->mounted() ? home_->root() : scratch_.root(); }

    ChildResult folvex(const std::vector<std::string>& arguments) const {
        ChildEnvironment environment;
        environment.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                             "LANG",    "LANGUAGE",        "LC_ALL"};
        environment.set = {{"HOME", home()},
                           {"XDG_DATA_HOME", home() + "/.local/share"},
                           {"XDG_CONFIG_HOME", base() + "/config"},
                           {"TZ", "UTC"}};
        std::vector<std::string> argv = {FOLVEX_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runChild(argv, environment, 240);
    }
    std::string home() const { return base() + "/home"; }

    // Runs one case; returns what went wrong (empty when nothing did).
    std::string runCase(unsigned seed);

    TempTree scratch_;
    std::unique_ptr<TmpfsMount> home_, away_;
    mode_t oldUmask_ = 0;
    bool refused_ = false;  // the program does not take --sync with -r
};

std::string describe(const ChildResult& r) {
    return "exit " + std::to_string(r.exitStatus) + "\n--- stdout\n" + r.output + "--- stderr\n" +
           r.errors;
}

// What the walk lists of a side: no FIFOs or dangling links, hidden names only when
// asked, nothing an exclusion takes. Paths are relative to the tops.
struct Listing {
    const Model* disk;
    const std::string* roots;
    bool hidden;
    std::string exclude;

    bool excluded(const std::string& path, bool directory) const {
        const std::string name = nameOf(path);
        if (exclude == "skip") return name == "skip";
        if (exclude == "*.o") return name.size() > 2 && name.compare(name.size() - 2, 2, ".o") == 0;
        if (exclude == "skip/") return directory && name == "skip";
        if (exclude == "sub/skip") return path == "sub/skip";
        return false;
    }

    std::vector<std::string> names(int side, const std::string& at) const {
        std::vector<std::string> found;
        const std::string prefix = roots[side] + "/" + (at.empty() ? "" : at + "/");
        for (auto it = disk->tree.lower_bound(prefix);
             it != disk->tree.end() && it->first.rfind(prefix, 0) == 0; ++it) {
            const std::string name = it->first.substr(prefix.size());
            if (name.find('/') != std::string::npos) continue;
            const Resolved r = disk->resolve(it->first);
            if (!r.exists || (r.kind != 'f' && r.kind != 'd')) continue;
            if (!hidden && name[0] == '.') continue;
            if (excluded(joined(at, name), r.kind == 'd')) continue;
            found.push_back(name);
        }
        return found;
    }

    // The directory of the other side that pairs with a directory of this one, as
    // the walk pairs names per level: the same name, else the one name that folds
    // alike where it is alone on each side.
    std::string pairedDirectory(int from, const std::string& directory) const {
        if (directory.empty()) return "";
        const std::string parent = pairedDirectory(from, parentOf(directory));
        const std::string name = nameOf(directory);
        const std::vector<std::string> mine = names(from, parentOf(directory));
        const std::vector<std::string> theirs = names(1 - from, parent);
        if (std::count(theirs.begin(), theirs.end(), name)) return joined(parent, name);
        auto alike = [&](const std::vector<std::string>& list) {
            return std::count_if(list.begin(), list.end(),
                                 [&](const std::string& n) { return folded(n) == folded(name); });
        };
        if (alike(mine) == 1 && alike(theirs) == 1)
            for (const std::string& n : theirs)
                if (folded(n) == folded(name)) return joined(parent, n);
        return joined(parent, name);
    }
};

std::string TreeSyncCommandLineTrial::runCase(unsigned seed) {
    std::mt19937 random(seed);
    const std::string root = base() + "/case";
    fs::remove_all(root);
    fs::remove_all(home());
    fs::create_directories(root);
    fs::create_directories(home());
    const bool across = away_->mounted() && random() % 4 == 0;
    const std::string awayRoot = away_->mounted() ? away_->root() + "/case" : "";
    if (away_->mounted()) {
        fs::remove_all(awayRoot);
        fs::remove_all(away_->root() + "/.Trash-" + std::to_string(::getuid()));
    }
    fs::remove_all(base() + "/.Trash-" + std::to_string(::getuid()));
    const std::string roots[2] = {root + "/left", across ? awayRoot + "/right" : root + "/right"};
    const std::string outside = root + "/outside";
    const std::string untouched = root + "/untouched";
    for (const std::string& d : {roots[0], roots[1], outside, untouched}) fs::create_directories(d);
    writeFile(outside + "/outside-file", "outside", 0644, 1600000000);
    writeFile(untouched + "/u", "untouched", 0644, 1600000000);

    CaseBuilder builder(random, outside);
    builder.grow("", 0, true, true);
    builder.build(0, roots[0]);
    builder.build(1, roots[1]);
    if (::testing::Test::HasFatalFailure()) return "the case could not be built";

    // The options of the comparison, the rule and the function.
    std::vector<std::string> options = {"-r"};
    const bool hidden = random() % 2;
    if (hidden) options.push_back("--hidden");
    std::string exclude;
    if (random() % 2) {
        exclude = kExcludes[random() % std::size(kExcludes)];
        options.push_back("--exclude");
        options.push_back(exclude);
    }
    static const char* const kShows[] = {"all", "all", "all", "mismatches", "common"};
    options.push_back("--show");
    options.push_back(kShows[random() % std::size(kShows)]);
    // Copies and moves twice as often as the others: they carry subtrees.
    const unsigned pick = random() % (std::size(kCommands) + 4);
    const Command& command = kCommands[pick < std::size(kCommands) ? pick : pick % 4];
    // Mostly a rule that takes the function's own side, one-sided subtrees with it.
    const std::string rule = random() % 3 ? kRules[command.from + 2 * (random() % 2)]
                                          : kRules[random() % std::size(kRules)];
    const bool dryRun = random() % 10 == 0;

    std::vector<std::string> compare = {"--compare", "--format", "json"};
    compare.insert(compare.end(), options.begin(), options.end());
    compare.insert(compare.end(), {roots[0], roots[1]});
    const ChildResult listing = folvex(compare);
    std::vector<Row> rows;
    if (listing.exitStatus < 0 || listing.exitStatus > 1 || !parseRows(listing.output, &rows))
        return "the comparison failed: " + describe(listing);

    const std::vector<std::string> dirs = {roots[0], roots[1], outside};
    const Tree before = readTree(dirs);
    const Tree untouchedBefore = readTree({untouched});
    std::set<std::string> holders;
    for (const std::string& d : dirs) holders.insert(parentOf(d));
    auto entriesBeside = [&holders] {
        std::set<std::string> found;
        for (const std::string& h : holders)
            for (const auto& item : fs::directory_iterator(h)) found.insert(item.path().string());
        return found;
    };
    const std::set<std::string> besideBefore = entriesBeside();

    std::vector<std::string> sync = {"--sync", "--rule", rule, command.option};
    if (dryRun) sync.push_back("--dry-run");
    sync.insert(sync.end(), options.begin(), options.end());
    sync.insert(sync.end(), {roots[0], roots[1]});
    const ChildResult run = folvex(sync);
    if (run.exitStatus == 2 &&
        run.errors.find("work with --compare only") != std::string::npos) {
        refused_ = true;
        return {};
    }

    // The model: the selected rows that show an entry on the function's side, in
    // tree order; a row inside a selected directory row is that row's work.
    const int from = command.from, to = 1 - from;
    struct stat sides[2] = {};
    ::stat(roots[0].c_str(), &sides[0]);
    ::stat(roots[1].c_str(), &sides[1]);
    const bool byCopy = command.action == Action::move && sides[0].st_dev != sides[1].st_dev;
    const bool filesOnly = command.action == Action::protect || command.action == Action::unprotect;
    Model model;
    model.tree = before;
    const Model disk = model;
    const Listing listed{&disk, roots, hidden, exclude};
    std::vector<bool> selected;
    for (const Row& row : rows) selected.push_back(meetsRule(rule, row));
    std::vector<std::string> coveredBy;  // selected directory rows, as source paths
    std::ostringstream story;
    bool someFailed = false;
    std::multiset<std::string> failedRows;  // as the run names them: "a/b", "a/dir/"
    // In the function's own side's spelling.
    auto shown = [&](const Row& row) {
        return row.side[from] + (row.kind == "directory" ? "/" : "");
    };
    auto targetOf = [&](const Row& row) {
        if (!row.side[to].empty()) return roots[to] + "/" + row.side[to];
        const std::string parent = listed.pairedDirectory(from, parentOf(row.side[from]));
        return joined(roots[to] + (parent.empty() ? "" : "/" + parent), nameOf(row.side[from]));
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (!selected[i] || row.side[from].empty()) continue;
        const std::string source = roots[from] + "/" + row.side[from];
        const bool covered = std::any_of(coveredBy.begin(), coveredBy.end(), [&](const auto& d) {
            return source.rfind(d + "/", 0) == 0;
        });
        if (covered) continue;
        if (row.kind == "directory" && filesOnly) continue;
        bool ok = false;
        if (row.kind == "clash" || row.kind == "directory_link") {
            ok = false;
        } else if (row.kind == "directory") {
            coveredBy.push_back(source);
            if (command.action == Action::remove) {
                ok = model.trashDirectory(source);
            } else {
                // The subtree as the rows list it: each directory made before its
                // contents (nothing goes below one that could not be made), each
                // file copied or moved, then a move takes away the directories it
                // made a copy of and emptied, deepest first.
                const std::string target = targetOf(row);
                ok = model.makeDirectoryLike(source, target);
                // Nothing below a directory that could not be made goes either.
                if (!ok)
                    for (std::size_t j = i; j < rows.size(); ++j) {
                        const std::string inner = roots[from] + "/" + rows[j].side[from];
                        if (j > i && inner.rfind(source + "/", 0) != 0) break;
                        if (j > i) failedRows.insert(shown(rows[j]));
                    }
                std::vector<std::string> made = {source}, unmade;
                for (std::size_t j = i + 1; ok && j < rows.size(); ++j) {
                    const std::string inner = roots[from] + "/" + rows[j].side[from];
                    if (rows[j].side[from].empty() || inner.rfind(source + "/", 0) != 0) break;
                    const std::string innerTarget = target + inner.substr(source.size());
                    const bool below = std::any_of(unmade.begin(), unmade.end(), [&](const auto& d) {
                        return inner.rfind(d + "/", 0) == 0;
                    });
                    bool done = false;
                    if (below) {
                        done = false;
                    } else if (rows[j].kind == "directory") {
                        done = model.makeDirectoryLike(inner, innerTarget);
                        (done ? made : unmade).push_back(inner);
                    } else if (rows[j].kind == "file") {
                        done = command.action == Action::copy
                                   ? model.copy(inner, innerTarget, false)
                                   : model.move(inner, innerTarget, false, byCopy);
                    }
                    story << "    " << rows[j].side[from] << (done ? ": done\n" : ": fails\n");
                    if (!done) {
                        someFailed = true;
                        failedRows.insert(shown(rows[j]));
                    }
                }
                if (command.action == Action::move && ok)
                    for (auto it = made.rbegin(); it != made.rend(); ++it)
                        if (model.isEmptyDirectory(*it)) model.tree.erase(*it);
            }
        } else {
            const std::string target = targetOf(row);
            const bool replace = !row.side[to].empty();
            switch (command.action) {
                case Action::copy: ok = model.copy(source, target, replace); break;
                case Action::move: ok = model.move(source, target, replace, byCopy); break;
                case Action::remove: ok = model.remove(source); break;
                case Action::protect: ok = model.protect(source); break;
                case Action::unprotect: ok = model.unprotect(source); break;
            }
        }
        story << "  " << row.side[from] << " (" << row.kind << ")" << (ok ? ": done\n" : ": fails\n");
        if (!ok) {
            someFailed = true;
            failedRows.insert(shown(row));
        }
    }
    if (dryRun) {
        model = Model{};
        model.tree = before;
    }

    std::ostringstream failure;
    const int expectedExit = !dryRun && someFailed ? 1 : 0;
    if (run.exitStatus != expectedExit)
        failure << "  exit status " << run.exitStatus << ", expected " << expectedExit << "\n";
    // Each row the run could not carry out is reported by its path, and only those.
    std::multiset<std::string> reported;
    for (std::size_t at = 0; (at = run.output.find("failed ", at)) != std::string::npos;) {
        const std::size_t end = run.output.find('\n', at);
        if (at == 0 || run.output[at - 1] == '\n') reported.insert(run.output.substr(at + 7, end - at - 7));
        at = end;
    }
    if (!dryRun && reported != failedRows) {
        failure << "  the run reports failed:";
        for (const std::string& f : reported) failure << " " << f;
        failure << "\n  the model fails:";
        for (const std::string& f : failedRows) failure << " " << f;
        failure << "\n";
    }
    failure << differences(model.tree, readTree(dirs));
    failure << differences(untouchedBefore, readTree({untouched}));
    if (entriesBeside() != besideBefore) failure << "  entries appeared beside the trees\n";
    // What a delete took is in a trash, and nothing else is.
    std::multiset<std::string> inTrash;
    for (const std::string& top : {home() + "/.local/share/Trash",
                                   base() + "/.Trash-" + std::to_string(::getuid()),
                                   away_->mounted()
                                       ? away_->root() + "/.Trash-" + std::to_string(::getuid())
                                       : std::string()}) {
        if (top.empty() || !fs::exists(top + "/files")) continue;
        const Tree trash = readTree({top + "/files"});
        for (const auto& [path, e] : trash)
            if (parentOf(path) == top + "/files") inTrash.insert(trashedText(trash, path));
    }
    if (inTrash != model.trashed) {
        failure << "  the trash holds:\n";
        for (const std::string& t : inTrash) failure << "    " << t << "\n";
        failure << "  the model deleted:\n";
        for (const std::string& t : model.trashed) failure << "    " << t << "\n";
    }
    if (failure.str().empty()) return {};

    std::ostringstream out;
    out << "folvex";
    for (const std::string& a : sync) out << " " << a;
    out << (across ? " (right side on another file system)" : "") << "\nrows:\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << "  " << (selected[i] ? "* " : "  ") << rows[i].kind << " [" << rows[i].side[0]
            << "|" << rows[i].marker << "|" << rows[i].side[1] << "]\n";
    out << "model:\n" << story.str() << "run: " << describe(run) << "wrong:\n" << failure.str();
    return out.str();
}

TEST_P(TreeSyncCommandLineTrial, EveryFunctionLeavesWhatTheModelPredicts) {
    std::vector<unsigned> seeds;
    if (const char* one = std::getenv("FOLVEX_TREE_TRIAL_SEED")) {
        if (GetParam() != 0) GTEST_SKIP() << "one seed runs in the first block only";
        seeds.push_back(unsigned(std::strtoul(one, nullptr, 10)));
    } else {
        const char* count = std::getenv("FOLVEX_TREE_TRIAL_CASES");
        const int cases = count ? std::atoi(count) : kCasesPerBlock;
        for (int i = 0; i < cases; ++i) seeds.push_back(unsigned(100000 * (GetParam() + 1) + i));
    }
    int failed = 0;
    for (unsigned seed : seeds) {
        const std::string wrong = runCase(seed);
        if (refused_) GTEST_SKIP() << "the program does not take --sync with -r yet";
        if (wrong.empty()) continue;
        ADD_FAILURE() << "seed " << seed << " (replay with FOLVEX_TREE_TRIAL_SEED=" << seed
                      << "): " << wrong;
        if (++failed == 3) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, TreeSyncCommandLineTrial, ::testing::Range(0, kBlocks));

}  // namespace
