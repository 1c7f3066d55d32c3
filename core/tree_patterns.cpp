/*
 * Splits ';'-separated exclusion lists into patterns, each cut at '/' into components, and tests
 * one directory entry at a time against them. addExcludePatterns appends, so several lists add up
 * in the caller's ExcludePatterns, the only state involved. isExcluded stops at the first pattern
 * that matches.
 */
#include "core/tree_patterns.h"

#include "platform/files.h"

namespace {

ExcludePattern parsePattern(std::string text) {
    ExcludePattern pattern;
    // The size test leaves a lone "/" standing, so a non-empty text stays non-empty for front()
    // below.
    while (text.size() > 1 && text.back() == '/') {
        pattern.directoriesOnly = true;
        text.pop_back();
    }
    if (text == "/") return pattern;
    if (text.front() == '/') {
        pattern.anchored = true;
        text.erase(0, 1);
    }
    std::size_t start = 0;
    for (std::size_t slash; (slash = text.find('/', start)) != std::string::npos;
         start = slash + 1) {
        pattern.anchored = true;
        // "a//b" names the same path as "a/b".
        if (slash > start) pattern.components.push_back(text.substr(start, slash - start));
    }
    if (start < text.size()) pattern.components.push_back(text.substr(start));
    return pattern;
}

bool matchesAnchored(const ExcludePattern& pattern, const PathAbove& above, const char* name) {
    // Matches at the pattern's own depth only: "src/gen" has 2 components and needs 1 directory
    // above, so "src/gen/x", with 2 above, does not match.
    if (pattern.components.size() != above.count + 1) return false;
    for (std::size_t i = 0; i < above.count; ++i)
        if (!matchesFileMask(above.names[i], pattern.components[i].c_str())) return false;
    return matchesFileMask(name, pattern.components.back().c_str());
}

}  // namespace

void addExcludePatterns(ExcludePatterns* patterns, const std::string& list) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        const std::string piece = list.substr(start, end - start);
        if (!piece.empty()) {
            ExcludePattern pattern = parsePattern(piece);
            // A piece of slashes alone has no components; dropping it keeps front() in isExcluded
            // valid.
            if (!pattern.components.empty()) patterns->patterns.push_back(std::move(pattern));
        }
        start = end + 1;
    }
}

bool isExcluded(const ExcludePatterns& patterns, const PathAbove& above, const char* name,
                bool isDirectory) {
    for (const ExcludePattern& pattern : patterns.patterns) {
        if (pattern.directoriesOnly && !isDirectory) continue;
        // An unanchored pattern has exactly one component, since any '/' left after the trailing
        // ones are cut sets anchored.
        const bool matches = pattern.anchored
                                 ? matchesAnchored(pattern, above, name)
                                 : matchesFileMask(name, pattern.components.front().c_str());
        if (matches) return true;
    }
    return false;
}

bool hasDirectoryOnlyPatterns(const ExcludePatterns& patterns) {
    for (const ExcludePattern& pattern : patterns.patterns)
        if (pattern.directoriesOnly) return true;
    return false;
}
