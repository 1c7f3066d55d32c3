// When Compare uses Folvex's own view, and what the Configuration dialog says of it.
#include "core/compare_program.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_programs.h"

namespace {

TEST(CompareProgram, OwnViewStandsInOnlyForNoProgramOrAMissingKnownOne) {
    ScopedPrograms installed({"kdiff3", "mydiff"});
    struct Case {
        std::string program;
        bool ownView;
        std::string description;
    } cases[] = {
        {"", true, "Compare uses: Folvex's own view"},
        {"  ", true, "Compare uses: Folvex's own view"},
        {"SIDEDIFF.EXE", true, "Compare uses: Folvex's own view"},
        {"Sidediff.exe", true, "Compare uses: Folvex's own view"},
        {"meld", true, "Compare uses: Folvex's own view"},
        {"/opt/none/meld", true, "Compare uses: Folvex's own view"},
        {"kdiff3", false, "Compare uses: " + installed.directory() + "/kdiff3"},
        {"mydiff", false, "Compare uses: " + installed.directory() + "/mydiff"},
        // A program of the user's own that is missing is still tried, so its failure
        // names it.
        {"mydif", false, "Compare uses: mydif, which is not found"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareUsesOwnView(c.program), c.ownView) << '"' << c.program << '"';
        EXPECT_EQ(describeCompareChoice(c.program), c.description) << '"' << c.program << '"';
    }
}

}  // namespace
