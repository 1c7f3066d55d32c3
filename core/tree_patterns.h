// The exclusions of a tree comparison: a list of patterns separated by ';'
// (".git;node_modules;*.o;build/"). A pattern without '/' matches a name at any
// depth; one with '/' matches a path from the top of the tree (a leading '/' says the
// same); a trailing '/' matches directories only. '*' and '?' match as the file mask
// does, inside one name: they never match a '/'.
#pragma once

#include <string>
#include <vector>

struct ExcludePattern {
    std::vector<std::string> components;  // one for a name pattern
    bool anchored = false;                // a path from the top
    bool directoriesOnly = false;
};

struct ExcludePatterns {
    std::vector<ExcludePattern> patterns;
    bool empty() const { return patterns.empty(); }
};

// Adds the patterns of one ';'-separated list; empty pieces are passed over.
void addExcludePatterns(ExcludePatterns* patterns, const std::string& list);

// A path from the top as the walk knows it: the names of the directories above the
// entry, outermost first, without the entry's own name.
struct PathAbove {
    const char* const* names;
    std::size_t count;
};

// Whether an entry of that name, below those directories, is excluded. isDirectory
// false also stands for "not known yet": directory-only patterns are then passed over.
bool isExcluded(const ExcludePatterns& patterns, const PathAbove& above, const char* name,
                bool isDirectory);
// Whether some pattern matches directories only, so that an entry must be looked up
// before it can be judged.
bool hasDirectoryOnlyPatterns(const ExcludePatterns& patterns);
