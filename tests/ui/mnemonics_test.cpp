// The letters that reach a dialog's controls with Alt (and a pop-up's entries without):
// one letter per control in every dialog, and none that the main window takes first.
#include <gtest/gtest.h>

#include <QString>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "platform/resources.h"
#include "platform/translation.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"

namespace {

// The languages whose letters are checked: the templates' own, and each catalogue
// shipped (a translator picks the letters anew).
struct Language {
    const char* name;
    const char* catalogue;  // "" for the templates' English
};
const Language kLanguages[] = {{"English", ""}, {"German", FOLVEX_GERMAN_CATALOGUE}};

class Mnemonics : public ::testing::TestWithParam<Language> {
  protected:
    void SetUp() override {
        registerProgramResources();
        if (!*GetParam().catalogue) return;
        ASSERT_TRUE(loadTranslationFile(GetParam().catalogue)) << GetParam().catalogue;
        ASSERT_NE(translateText("~Open"), "~Open") << "the catalogue gives the letters";
    }
    void TearDown() override { unloadTranslations(); }

    // The control's text as the language shows it.
    static std::string shown(const char* text) { return text ? translateText(text) : ""; }
    // The letter after the text's '~', folded to lower case; "" when it has none.
    static std::string letterOf(const std::string& text) {
        const std::size_t tilde = text.find('~');
        if (tilde == std::string::npos || tilde + 1 >= text.size()) return "";
        const QString rest = QString::fromStdString(text.substr(tilde + 1));
        // One character, however many bytes it takes ("Ö" in "~Öffnen").
        return rest.left(rest.at(0).isHighSurrogate() ? 2 : 1).toLower().toStdString();
    }
};

TEST_P(Mnemonics, EveryDialogGivesEachControlALetterOfItsOwn) {
    const auto dialogs = registeredDialogTemplates();
    ASSERT_GE(dialogs.size(), 7u);
    for (const DialogTemplate* dialog : dialogs) {
        std::map<std::string, std::string> owners;
        for (const DialogItemTemplate& item : dialog->items) {
            const std::string text = shown(item.text);
            const std::string letter = letterOf(text);
            if (letter.empty()) continue;
            const auto [it, fresh] = owners.emplace(letter, text);
            EXPECT_TRUE(fresh) << dialog->title << " (" << dialog->id << "): \"" << it->second
                               << "\" and \"" << text << "\" share the letter " << letter;
        }
    }
}

// The main window's Alt keys are served before an open pop-up sees the key; they stay
// the same in every language.
TEST_P(Mnemonics, NoPopupEntryHasALetterThatTheWindowTakesWithAlt) {
    const AcceleratorTable* keys = findAcceleratorTable(NULLHANDLE, ID_FOLVEX);
    ASSERT_NE(keys, nullptr);
    std::set<std::string> altLetters;
    for (const ACCEL& key : keys->entries)
        if ((key.fs & AF_CHAR) && (key.fs & AF_ALT) && !(key.fs & AF_CONTROL))
            altLetters.insert(std::string(1, char(std::tolower(key.key))));
    ASSERT_FALSE(altLetters.empty());
    for (ULONG id : {IDD_SIDE_FUNCTIONS, IDD_CENTRE_FUNCTIONS}) {
        const DialogTemplate* popup = findDialogTemplate(NULLHANDLE, id);
        ASSERT_NE(popup, nullptr) << id;
        for (const DialogItemTemplate& item : popup->items) {
            const std::string text = shown(item.text);
            EXPECT_EQ(altLetters.count(letterOf(text)), 0u)
                << "\"" << text << "\" in pop-up " << id << " is the window's Alt key";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, Mnemonics, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
