// Myers' difference search (linear space, middle snakes) over line numbers.
#include "core/text_diff.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

// The smallest cap: small parts are always aligned exactly.
constexpr std::int64_t kMinimumEditCap = 256;

std::int64_t editCap(std::int64_t n, std::int64_t m) {
    const auto cap = std::int64_t(8.0 * std::sqrt(double(n + m)));
    return std::max(cap, kMinimumEditCap);
}

// Where a part is cut: a snake from (x0, y0) to (x1, y1), possibly empty.
struct Cut {
    std::int64_t x0, y0, x1, y1;
};

class Search {
  public:
    Search(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
           const std::atomic<bool>* stop)
        : a_(a), b_(b), stop_(stop) {
        const std::size_t size = a.size() + b.size() + 3;
        forward_.assign(size, -1);
        reverse_.assign(size, -1);
        offset_ = std::int64_t(b.size()) + 1;
    }

    void run(Pairs* out) {
        out_ = out;
        align(0, std::int64_t(a_.size()), 0, std::int64_t(b_.size()));
    }
    bool coarse() const { return coarse_; }
    bool stopped() const { return stopped_; }

  private:
    void align(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
        if (stopped_) return;
        while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) out_->emplace_back(a0++, b0++);
        std::int64_t suffix = 0;
        while (a0 < a1 - suffix && b0 < b1 - suffix && a_[a1 - 1 - suffix] == b_[b1 - 1 - suffix])
            ++suffix;
        a1 -= suffix;
        b1 -= suffix;
        if (a0 < a1 && b0 < b1) {
            const Cut cut = findCut(a0, a1, b0, b1);
            if (stopped_) return;
            align(a0, a0 + cut.x0, b0, b0 + cut.y0);
            for (std::int64_t x = cut.x0, y = cut.y0; x < cut.x1; ++x, ++y)
                out_->emplace_back(a0 + x, b0 + y);
            align(a0 + cut.x1, a1, b0 + cut.y1, b1);
        }
        for (std::int64_t i = 0; i < suffix; ++i) out_->emplace_back(a1 + i, b1 + i);
    }

    // The middle snake of the part, found from both ends at once; past the cap, the
    // part's middle with no snake. The part's first and last lines differ.
    Cut findCut(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
        const std::int64_t n = a1 - a0, m = b1 - b0;
        const std::int64_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        for (std::int64_t k = -m - 1; k <= n + 1; ++k) {
            forward_[k + offset_] = -1;
            reverse_[k + offset_] = -1;
        }
        const std::int64_t cap = editCap(n, m);
        const std::int64_t steps = (n + m + 1) / 2;
        for (std::int64_t d = 0; d <= steps; ++d) {
            if (2 * d > cap) {
                coarse_ = true;
                return Cut{n / 2, m / 2, n / 2, m / 2};
            }
            if ((d & 63) == 63 && stop_ && stop_->load(std::memory_order_relaxed)) {
                stopped_ = true;
                return Cut{0, 0, 0, 0};
            }
            Cut cut;
            if (step(forward_, reverse_, d, n, m, a0, b0, false, odd ? delta : kNoCheck, &cut))
                return cut;
            if (step(reverse_, forward_, d, n, m, a0, b0, true, odd ? kNoCheck : delta, &cut))
                return cut;
        }
        // Not reached: two parts of n and m lines meet within (n + m + 1) / 2 steps.
        coarse_ = true;
        return Cut{n / 2, m / 2, n / 2, m / 2};
    }

    static constexpr std::int64_t kNoCheck = INT64_MIN;

    bool same(std::int64_t a0, std::int64_t b0, std::int64_t n, std::int64_t m, bool reversed,
              std::int64_t x, std::int64_t y) const {
        return reversed ? a_[a0 + n - 1 - x] == b_[b0 + m - 1 - y] : a_[a0 + x] == b_[b0 + y];
    }

    // One step d of the search from one end. Diagonal k is x - y in the direction's own
    // coordinates; the reverse direction counts from the part's end. With check set
    // (delta), the paths of the other direction, one step behind or level, are looked at
    // for an overlap.
    bool step(std::vector<std::int64_t>& mine, const std::vector<std::int64_t>& other,
              std::int64_t d, std::int64_t n, std::int64_t m, std::int64_t a0, std::int64_t b0,
              bool reversed, std::int64_t check, Cut* cut) {
        for (std::int64_t k = -d; k <= d; k += 2) {
            if (k < -m || k > n) continue;
            std::int64_t x = -1;
            if (d == 0) {
                x = 0;
            } else {
                const std::int64_t down = k + 1 <= n ? mine[k + 1 + offset_] : -1;
                if (down >= 0 && down - k <= m) x = down;
                const std::int64_t right = k - 1 >= -m ? mine[k - 1 + offset_] : -1;
                if (right >= 0 && right + 1 <= n && right + 1 > x) x = right + 1;
            }
            if (x < 0) continue;
            const std::int64_t xStart = x;
            std::int64_t y = x - k;
            while (x < n && y < m && same(a0, b0, n, m, reversed, x, y)) ++x, ++y;
            mine[k + offset_] = x;
            if (check == kNoCheck) continue;
            const std::int64_t otherK = check - k;
            if (otherK < -m || otherK > n) continue;
            const std::int64_t reached = other[otherK + offset_];
            if (reached < 0 || x + reached < n) continue;
            if (reversed)
                *cut = Cut{n - x, m - y, n - xStart, m - (xStart - k)};
            else
                *cut = Cut{xStart, xStart - k, x, y};
            return true;
        }
        return false;
    }

    const std::vector<std::int32_t>& a_;
    const std::vector<std::int32_t>& b_;
    const std::atomic<bool>* stop_;
    std::vector<std::int64_t> forward_, reverse_;
    std::int64_t offset_ = 0;
    Pairs* out_ = nullptr;
    bool coarse_ = false;
    bool stopped_ = false;
};

}  // namespace

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

LineMatches matchLines(const std::vector<std::string_view>& left,
                       const std::vector<std::string_view>& right, const std::atomic<bool>* stop) {
    // Each distinct line gets a number, and counts of where it occurs.
    struct Seen {
        std::int32_t id;
        bool onLeft, onRight;
    };
    std::unordered_map<std::string_view, Seen> ids;
    ids.reserve(left.size() + right.size());
    std::vector<std::int32_t> leftIds(left.size()), rightIds(right.size());
    std::vector<Seen*> leftSeen(left.size()), rightSeen(right.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        auto [it, added] = ids.try_emplace(left[i], Seen{std::int32_t(ids.size()), true, false});
        leftSeen[i] = &it->second;
    }
    for (std::size_t j = 0; j < right.size(); ++j) {
        auto [it, added] = ids.try_emplace(right[j], Seen{std::int32_t(ids.size()), false, true});
        it->second.onRight = true;
        rightSeen[j] = &it->second;
    }
    // A line missing on the other side can match nothing: leaving it out keeps the
    // longest common subsequence as it is and makes the search far shorter.
    std::vector<std::int32_t> a, b, aLine, bLine;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (leftSeen[i]->onRight) a.push_back(leftSeen[i]->id), aLine.push_back(std::int32_t(i));
    for (std::size_t j = 0; j < right.size(); ++j)
        if (rightSeen[j]->onLeft) b.push_back(rightSeen[j]->id), bLine.push_back(std::int32_t(j));

    LineMatches result;
    Search search(a, b, stop);
    search.run(&result.pairs);
    result.coarse = search.coarse();
    result.stopped = search.stopped();
    if (result.stopped) {
        result.pairs.clear();
        return result;
    }
    for (auto& [i, j] : result.pairs) i = aLine[i], j = bLine[j];
    return result;
}

TextDiff diffLines(const std::vector<std::string_view>& left,
                   const std::vector<std::string_view>& right, const std::atomic<bool>* stop) {
    TextDiff diff;
    LineMatches matches = matchLines(left, right, stop);
    diff.coarse = matches.coarse;
    diff.stopped = matches.stopped;
    if (diff.stopped) return diff;
    diff.rows.reserve(std::max(left.size(), right.size()) + 16);
    std::int32_t i = 0, j = 0;
    const auto gap = [&](std::int32_t toLeft, std::int32_t toRight) {
        if (i >= toLeft && j >= toRight) return;
        diff.differenceStarts.push_back(diff.rows.size());
        while (i < toLeft || j < toRight) {
            DiffRow row;
            row.changed = true;
            if (i < toLeft) row.left = i++;
            if (j < toRight) row.right = j++;
            diff.rows.push_back(row);
        }
    };
    for (const auto& [mi, mj] : matches.pairs) {
        gap(mi, mj);
        diff.rows.push_back(DiffRow{i++, j++, false});
    }
    gap(std::int32_t(left.size()), std::int32_t(right.size()));
    return diff;
}
