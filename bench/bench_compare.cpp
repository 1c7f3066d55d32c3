// Folvex's own compare: the time from two texts in memory to the rows of the view, for
// a pair of 10,000 lines and a pair of 1,000,000 lines with one line in a hundred
// changed, inserted or deleted. Medians of a few rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/text_diff.h"

namespace {

struct Pair {
    std::string left, right;
};

// Source-like lines, so that many repeat (braces, blank lines) as in real files.
Pair makePair(std::size_t lines, unsigned seed) {
    std::mt19937 random(seed);
    Pair pair;
    const char* common[] = {"", "}", "    return 0;", "{", "    break;"};
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string line = random() % 4 == 0
                                     ? common[random() % 5]
                                     : "    value_" + std::to_string(random() % 100000) +
                                           " = compute(" + std::to_string(i) + ");";
        pair.left += line + "\n";
        switch (random() % 100) {
            case 0: pair.right += "    changed(" + std::to_string(i) + ");\n"; break;
            case 1: pair.right += line + "\n    inserted();\n"; break;
            case 2: break;
            default: pair.right += line + "\n"; break;
        }
    }
    return pair;
}

double medianMs(const Pair& pair, int rounds, bool* coarse) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const auto left = splitLines(pair.left), right = splitLines(pair.right);
        const TextDiff diff = diffLines(left, right);
        const auto end = std::chrono::steady_clock::now();
        *coarse = diff.coarse;
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    bool coarse = false;
    const double small = medianMs(makePair(10000, 1), 9, &coarse);
    std::printf("builtin-compare-10k-lines: %.0f ms (target 200)%s\n", small,
                coarse ? ", aligned coarsely" : "");
    const double large = medianMs(makePair(1000000, 2), 3, &coarse);
    std::printf("builtin-compare-1m-lines: %.0f ms (for information)%s\n", large,
                coarse ? ", aligned coarsely" : "");
    return 0;
}
