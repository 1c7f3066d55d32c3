// The letters that reach a dialog's controls with Alt (and a pop-up's entries without):
// one letter per control in every dialog, and none that the main window takes first.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/resources.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"

namespace {

// The letter after the template's '~', folded to lower case; 0 when it has none.
char letterOf(const char* text) {
    if (!text) return 0;
    const char* tilde = std::strchr(text, '~');
    if (!tilde || !tilde[1]) return 0;
    return char(std::tolower(static_cast<unsigned char>(tilde[1])));
}

TEST(Mnemonics, EveryDialogGivesEachControlALetterOfItsOwn) {
    registerProgramResources();
    const auto dialogs = registeredDialogTemplates();
    ASSERT_GE(dialogs.size(), 7u);
    for (const DialogTemplate* dialog : dialogs) {
        std::map<char, std::string> owners;
        for (const DialogItemTemplate& item : dialog->items) {
            const char letter = letterOf(item.text);
            if (!letter) continue;
            const auto [it, fresh] = owners.emplace(letter, item.text);
            EXPECT_TRUE(fresh) << dialog->title << " (" << dialog->id << "): \"" << it->second
                               << "\" and \"" << item.text << "\" share the letter " << letter;
        }
    }
}

// The main window's Alt keys are served before an open pop-up sees the key.
TEST(Mnemonics, NoPopupEntryHasALetterThatTheWindowTakesWithAlt) {
    registerProgramResources();
    const AcceleratorTable* keys = findAcceleratorTable(NULLHANDLE, ID_FOLVEX);
    ASSERT_NE(keys, nullptr);
    std::set<char> altLetters;
    for (const ACCEL& key : keys->entries)
        if ((key.fs & AF_CHAR) && (key.fs & AF_ALT) && !(key.fs & AF_CONTROL))
            altLetters.insert(char(std::tolower(key.key)));
    ASSERT_FALSE(altLetters.empty());
    for (ULONG id : {IDD_SIDE_FUNCTIONS, IDD_CENTRE_FUNCTIONS}) {
        const DialogTemplate* popup = findDialogTemplate(NULLHANDLE, id);
        ASSERT_NE(popup, nullptr) << id;
        for (const DialogItemTemplate& item : popup->items)
            EXPECT_EQ(altLetters.count(letterOf(item.text)), 0u)
                << "\"" << item.text << "\" in pop-up " << id << " is the window's Alt key";
    }
}

}  // namespace
