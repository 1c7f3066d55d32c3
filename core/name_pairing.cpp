#include "core/name_pairing.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/scan.h"
#include "platform/name_folding.h"

namespace {

// Takes from the head of a list every entry whose key is that of the first.
std::vector<FileEntry*> takeFoldedGroup(FileEntry** list) {
    std::vector<FileEntry*> group;
    const FileEntry* first = *list;
    while (*list && compareEntryNames(*first, **list) == 0) {
        group.push_back(*list);
        *list = (*list)->next;
    }
    return group;
}

// How many names of the group have this composed spelling.
std::size_t countSpelling(const std::vector<std::string>& spellings, const std::string& spelling) {
    std::size_t count = 0;
    for (const std::string& s : spellings) count += s == spelling ? 1 : 0;
    return count;
}

std::vector<std::string> composedSpellings(const std::vector<FileEntry*>& group) {
    std::vector<std::string> spellings;
    spellings.reserve(group.size());
    for (const FileEntry* e : group) spellings.push_back(composedName(e->achName));
    return spellings;
}

// The partner on the right of each left name of a group (-1 for none). A pair in
// another spelling is made only where it cannot be the wrong one: a copy onto it
// replaces that file, so two candidates leave both unpaired.
std::vector<int> partnersOf(const std::vector<FileEntry*>& left,
                            const std::vector<FileEntry*>& right) {
    std::vector<int> partnerOfLeft(left.size(), -1);
    if (left.size() == 1 && right.size() == 1) {
        partnerOfLeft[0] = 0;
        return partnerOfLeft;
    }
    std::vector<bool> rightPaired(right.size(), false);
    for (std::size_t i = 0; i < left.size(); ++i)
        for (std::size_t j = 0; j < right.size(); ++j)
            if (!rightPaired[j] && std::strcmp(left[i]->achName, right[j]->achName) == 0) {
                partnerOfLeft[i] = int(j);
                rightPaired[j] = true;
                break;
            }
    // Only Unicode names have other spellings.
    bool anyUnicode = false;
    for (const FileEntry* e : left) anyUnicode = anyUnicode || e->keyFollows;
    for (const FileEntry* e : right) anyUnicode = anyUnicode || e->keyFollows;
    if (!anyUnicode) return partnerOfLeft;
    const std::vector<std::string> leftSpellings = composedSpellings(left);
    const std::vector<std::string> rightSpellings = composedSpellings(right);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (partnerOfLeft[i] >= 0) continue;
        const std::string& spelling = leftSpellings[i];
        if (countSpelling(leftSpellings, spelling) != 1) continue;
        if (countSpelling(rightSpellings, spelling) != 1) continue;
        for (std::size_t j = 0; j < right.size(); ++j)
            if (!rightPaired[j] && rightSpellings[j] == spelling) {
                partnerOfLeft[i] = int(j);
                rightPaired[j] = true;
            }
    }
    return partnerOfLeft;
}

// The rows of a group of names that fold alike on both sides (README, readme,
// ReadMe). Rows follow the order of both lists, a left file before a right one, so
// that a row never names a file another row shows.
void pairFoldedGroups(const std::vector<FileEntry*>& left, const std::vector<FileEntry*>& right,
                      std::deque<RowFiles>* rows) {
    const std::vector<int> partnerOfLeft = partnersOf(left, right);
    std::vector<bool> rightPaired(right.size(), false);
    for (int j : partnerOfLeft)
        if (j >= 0) rightPaired[std::size_t(j)] = true;
    std::vector<bool> rightDone(right.size(), false);
    std::size_t i = 0, j = 0;
    for (;;) {
        while (j < right.size() && rightDone[j]) ++j;
        if (i < left.size() && partnerOfLeft[i] < 0) {
            rows->push_back({left[i++], nullptr});
        } else if (j < right.size() && !rightPaired[j]) {
            rightDone[j] = true;
            rows->push_back({nullptr, right[j]});
        } else if (i < left.size()) {
            rightDone[std::size_t(partnerOfLeft[i])] = true;
            rows->push_back({left[i], right[std::size_t(partnerOfLeft[i])]});
            ++i;
        } else {
            break;
        }
    }
}

}  // namespace

NamePairing startNamePairing(FileEntry* left, FileEntry* right) {
    NamePairing pairing;
    pairing.left = left;
    pairing.right = right;
    return pairing;
}

bool nextRowFiles(NamePairing* pairing, RowFiles* row) {
    FileEntry** left = &pairing->left;
    FileEntry** right = &pairing->right;
    if (pairing->pending.empty()) {
        if (!*left && !*right) return false;
        const int order = !*left ? 1 : !*right ? -1 : compareEntryNames(**left, **right);
        const bool group =
            order == 0 && (((*left)->next && compareEntryNames(**left, *(*left)->next) == 0) ||
                           ((*right)->next && compareEntryNames(**right, *(*right)->next) == 0));
        if (!group) {
            FileEntry* leftUsed = order <= 0 ? *left : nullptr;
            FileEntry* rightUsed = order >= 0 ? *right : nullptr;
            if (leftUsed) *left = leftUsed->next;
            if (rightUsed) *right = rightUsed->next;
            *row = {leftUsed, rightUsed};
            return true;
        }
        const std::vector<FileEntry*> leftGroup = takeFoldedGroup(left);
        const std::vector<FileEntry*> rightGroup = takeFoldedGroup(right);
        pairFoldedGroups(leftGroup, rightGroup, &pairing->pending);
    }
    *row = pairing->pending.front();
    pairing->pending.pop_front();
    return true;
}
