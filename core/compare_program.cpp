// Which compare Compare runs.
#include "core/compare_program.h"

#include "core/scan.h"
#include "core/status_texts.h"
#include "platform/process.h"

namespace {

// Compared exactly, case included, with the last path component: "/usr/bin/meld" matches, "Meld"
// does not. Being listed matters only when the program cannot be found.
const char* const kKnownComparePrograms[] = {"meld",    "kdiff3", "kompare",
                                             "diffuse", "tkdiff", "xxdiff"};

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    // A non-blank exists here, so the second search cannot fail. For " meld " first is 1 and the
    // last is 4, which gives length 4.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string baseName(const std::string& program) {
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

bool isKnownCompareProgram(const std::string& program) {
    const std::string name = baseName(program);
    for (const char* known : kKnownComparePrograms)
        if (name == known) return true;
    return false;
}

}  // namespace

bool compareUsesOwnView(const std::string& compareProgram) {
    const std::string program = trimmed(compareProgram);
    if (program.empty() || compareNames(program.c_str(), "SIDEDIFF.EXE") == 0) return true;
    // An unlisted program gives false even when it is not found, so a mistyped name is not
    // silently replaced by the own view.
    return isKnownCompareProgram(program) && programPath(program).empty();
}

std::string describeCompareChoice(const std::string& compareProgram) {
    if (compareUsesOwnView(compareProgram)) return formatText("Compare uses: Folvex's own view");
    const std::string program = trimmed(compareProgram);
    const std::string found = programPath(program);
    // Only an unlisted program gets here, since a listed one without a path has already returned
    // above.
    if (found.empty()) return formatText("Compare uses: %s, which is not found", program.c_str());
    return formatText("Compare uses: %s", found.c_str());
}
