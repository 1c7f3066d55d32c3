// Which compare Compare runs: a program of the user's, or Folvex's own view.
#pragma once

#include <string>

// The own view is used when the setting is empty, still holds the default kept when no
// compare program was found ("SIDEDIFF.EXE"), or names one of the known compare programs
// that is not installed. A program the user typed that is missing is still started, so
// that its failure names it.
bool compareUsesOwnView(const std::string& compareProgram);

// What the Configuration dialog says Compare will use.
std::string describeCompareChoice(const std::string& compareProgram);
