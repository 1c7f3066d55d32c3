// A randomized trial of the tree comparison: random pairs of trees (nested and
// one-sided subtrees, empty directories, links to directories, clashes, hidden and
// excluded names) are compared, and the rows must be those a plain recursive model
// of the rules gives, in the same order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/tree_comparison.h"
#include "core/tree_patterns.h"
#include "tests/support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr std::time_t kBase = 1600000000;

// A link here points to a directory, its own, so it is not to be followed or taken for a file.
enum class Kind { file, directory, link };

// The time matters for files only: directories and links are given one too, but build does not
// apply it to the disk.
struct Built {
    Kind kind;
    std::time_t mtime = 0;
};

// One side of a random tree: relative path to what is there.
using Side = std::map<std::string, Built>;

// Lower-case letters and digits only: byte order is then the program's name order,
// and no two names fold alike.
std::string randomName(std::mt19937& random) {
    static const char* kNames[] = {"a", "b", "c", "d1", "e", "f", "g2", "h", "skip", ".hid"};
    return kNames[random() % (sizeof kNames / sizeof *kNames)];
}

// onLeft and onRight say on which sides the directory at exists, and entries are put only there.
// The top draws 6 to 9 names and each deeper level 0 to 5, so empty directories come up as well.
void growDirectory(std::mt19937& random, const std::string& at, int depth, Side* left, Side* right,
                   bool onLeft, bool onRight) {
    const int entries = depth == 0 ? 6 + int(random() % 4) : int(random() % 6);
    for (int i = 0; i < entries; ++i) {
        const std::string path = (at.empty() ? "" : at + "/") + randomName(random);
        // The same name can be drawn twice. Overwriting the first could turn a directory that
        // already has entries into a file, so the second draw is dropped.
        if ((onLeft && left->count(path)) || (onRight && right->count(path))) continue;
        const unsigned where = random() % 4;  // both, left, right, both with other kinds
        // In a directory that only one side has, the draw may name the other side; then the entry
        // is put nowhere.
        const bool l = onLeft && where != 2;
        const bool r = onRight && where != 1;
        const unsigned roll = random() % 10;
        // Rolls 0 to 4 give a file, 5 to 8 a directory and 9 a link. From depth 4 on the directory
        // rolls give links too, which keeps the recursion short.
        Kind kind = roll < 5 ? Kind::file : roll < 9 && depth < 4 ? Kind::directory : Kind::link;
        const std::time_t when = kBase + std::time_t(random() % 3) * 100;
        if (l) (*left)[path] = {kind, when};
        if (r) {
            Kind other = kind;
            // A file becomes a directory and anything else a file, so each clash has a file on one
            // side. At depth 4 this can still make a directory, but on the right only, and below
            // that no clash can arise.
            if (where == 3 && l) other = kind == Kind::file ? Kind::directory : Kind::file;
            (*right)[path] = {other, kBase + std::time_t(random() % 3) * 100};
        }
        // The directory of a clash is filled as well, so that a comparison which wrongly entered
        // it would show extra rows.
        const bool leftDirectory = l && kind == Kind::directory;
        const bool rightDirectory = r && (*right)[path].kind == Kind::directory;
        if (leftDirectory || rightDirectory)
            growDirectory(random, path, depth + 1, left, right, leftDirectory, rightDirectory);
    }
}

void build(const Side& side, TempTree* tree) {
    // The map's order puts "a" before "a/b", so a directory is made before what it holds. All
    // files have 3 bytes, which leaves the time alone to tell them apart.
    for (const auto& [path, built] : side) {
        switch (built.kind) {
            case Kind::file: tree->addFile(fileOf(path, 3, built.mtime)); break;
            case Kind::directory: tree->addDirectory(path); break;
            case Kind::link: tree->addSymlink(path, "."); break;
        }
    }
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Entries of the top have "" as parent, the same value the model starts from; "a/b/c" gives "a/b".
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The rules, plainly: what a directory of the two sides gives, files first, then
// each subdirectory.
void modelDirectory(const Side& left, const Side& right, const std::string& at, bool hidden,
                    std::vector<std::string>* rows) {
    // Each call goes through both maps in full to find the direct entries of at. That is slow, but
    // it keeps the model free of any walking logic of its own.
    std::vector<std::string> names;
    for (const Side* side : {&left, &right})
        for (const auto& [path, built] : *side)
            if (parentOf(path) == at) names.push_back(nameOf(path));
    std::sort(names.begin(), names.end());
    // unique drops only neighbours, so it needs the sorted order; a name on both sides then counts
    // once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    names.erase(std::remove_if(
                    names.begin(), names.end(),
                    [&](const std::string& n) { return n == "skip" || (!hidden && n[0] == '.'); }),
                names.end());
    std::vector<std::string> subdirectories;
    const auto cue = [](Kind k) {
        return k == Kind::directory ? "/" : k == Kind::link ? " ->" : "";
    };
    for (const std::string& name : names) {
        const std::string path = at.empty() ? name : at + "/" + name;
        const auto l = left.find(path);
        const auto r = right.find(path);
        const bool inLeft = l != left.end(), inRight = r != right.end();
        if (inLeft && inRight) {
            // The kind shown is the left one, the same choice describe makes. There is no descent,
            // so the entries below a clash give no rows.
            if (l->second.kind != r->second.kind) {
                rows->push_back("= " + path + cue(l->second.kind) + " ><");
            } else if (l->second.kind == Kind::directory) {
                // Set aside until all files of this level have their rows.
                subdirectories.push_back(name);
            } else if (l->second.kind == Kind::link) {
                rows->push_back("= " + path + " ->");
            } else {
                const std::time_t a = l->second.mtime, b = r->second.mtime;
                rows->push_back("= " + path + (a > b ? " >>" : a < b ? " <<" : ""));
            }
        } else {
            const Built& built = inLeft ? l->second : r->second;
            if (built.kind == Kind::directory)
                subdirectories.push_back(name);
            else
                rows->push_back((inLeft ? "L " : "R ") + path + cue(built.kind));
        }
    }
    for (const std::string& name : subdirectories) {
        const std::string path = at.empty() ? name : at + "/" + name;
        const bool inLeft = left.count(path), inRight = right.count(path);
        // Only a directory missing on one side gets a row of its own, ahead of its contents; a
        // common one shows only through what is in it.
        if (!(inLeft && inRight)) rows->push_back((inLeft ? "L " : "R ") + path + "/");
        modelDirectory(left, right, path, hidden, rows);
    }
}

std::string describe(const TreePair& pair) {
    std::string text = !pair.bothSides() ? (pair.entries[0] ? "L " : "R ") : "= ";
    text += relativePath(pair);
    // The left kind where there is a left entry, else the right one. The text built here must
    // match the model's character for character.
    const TreeKind kind = pair.kinds[pair.entries[0] ? 0 : 1];
    if (kind == TreeKind::directory) text += "/";
    if (kind == TreeKind::directoryLink) text += " ->";
    std::string marker = pair.marker ? pair.marker : "";
    // A marker of blanks alone has no other character to find, so the erase takes all of it and an
    // equal pair ends with its path.
    marker.erase(0, marker.find_first_not_of(' '));
    if (!marker.empty()) text += " " + marker;
    return text;
}

TEST(TreeTrial, RandomTreesGiveTheRowsTheRulesSay) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        Side left, right;
        growDirectory(random, "", 0, &left, &right, true, true);
        // Declared inside the loop, so each seed starts with two empty directories.
        TempTree leftTree, rightTree;
        build(left, &leftTree);
        build(right, &rightTree);
        // Even seeds show hidden names and odd ones do not; the model gets the same switch.
        const bool hidden = seed % 2 == 0;
        TreeCompareOptions options;
        options.paths[0] = leftTree.root();
        options.paths[1] = rightTree.root();
        options.hidden = hidden;
        // Times here are whole seconds, 100 s apart: no tolerance is needed.
        addExcludePatterns(&options.excludes, "skip");
        TreeComparison comparison;
        ASSERT_TRUE(compareTrees(options, &comparison)) << comparison.topFailure;
        std::vector<std::string> rows;
        for (const TreePair* pair : comparison.rows) rows.push_back(describe(*pair));
        std::vector<std::string> expected;
        modelDirectory(left, right, "", hidden, &expected);
        // The order counts too, and the first seed that differs ends the test.
        ASSERT_EQ(rows, expected) << "seed " << seed;
        EXPECT_TRUE(comparison.failures.empty()) << "seed " << seed;
    }
}

}  // namespace
