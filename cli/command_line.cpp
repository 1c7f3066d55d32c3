// The command line without a window: the options, the usage text, and the comparison
// that --compare prints and --sync works on, made by the same scan and merge as the
// window's, into a details view that exists without a screen.
#include "cli/command_line.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/compare_merge.h"
#include "core/content_pass.h"
#include "core/operation_list.h"
#include "core/refresh_job.h"
#include "core/scan.h"
#include "core/selection_tracking.h"
#include "core/status_texts.h"
#include "platform/console.h"
#include "platform/container.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "settings/profile_settings.h"
#include "cli/console_run.h"
#include "ui/startup.h"

#ifndef FOLVEX_VERSION
// Takes effect when the build does not define the version. Whatever the build gives must be a
// string literal too, because --version joins it to "folvex " by literal concatenation.
#define FOLVEX_VERSION "unknown"
#endif

namespace {

// Printed as it stands by --help and not generated from the tables below, so a new option, rule or
// action has to be written here as well. The text starts right after the opening parenthesis so
// that no blank line comes first, and a closing parenthesis followed by a double quote would end
// the literal early.
constexpr const char* kUsage = R"(Usage: folvex [--] [LEFT [RIGHT]]
       folvex REMOVE_FOLVEX_NOW
       folvex --compare [-r] [--hidden] [--exclude PATTERNS] [--mask M] [--by-size]
                        [--exact-times] [--contents] [--show all|mismatches|common]
                        [--format text|json|csv] LEFT RIGHT
       folvex --sync --rule RULE ACTION [--dry-run] [--stop-on-error]
                     [--delete-permanently] [-r] [--hidden] [--exclude PATTERNS]
                     [--mask M] [--by-size] [--exact-times] [--contents]
                     [--show all|mismatches|common] LEFT RIGHT
       folvex -h | --help | -V | --version

Compares two directories side by side and keeps them in step.

  folvex LEFT RIGHT        opens the window and compares LEFT with RIGHT at once
  folvex DIR               opens the window and asks for the two directories,
                           starting with DIR on the left and its parent on the right
  folvex                   opens the window and asks for the two directories
  folvex REMOVE_FOLVEX_NOW removes the program's settings from the profile, after
                           asking

The window needs a display. Without a window (no display needed; prompts go to
standard error):
  --compare     prints the comparison as the window's details view holds it: one row
                per name (left name, size, date, time, marker, right ones), then the
                two directory summaries, the difference count and what was not
                compared (subdirectories, hidden files, other entries).
                Exit status: 0 no differences, 1 differences, 2 an error.
  --sync        selects the rows of RULE as the Select dialog does and runs ACTION
                on the selected files, one line per file and a last line with what
                succeeded and failed. A failure prompt is answered Yes (go on).
                Exit status: 0 all succeeded, 1 some failed, 2 nothing could start.

Comparison options (both forms):
  --mask M      only files whose names match M (* and ?, case ignored; default *)
  --by-size     compares by size instead of date and time (>> then means larger)
  --exact-times compares times in two-second steps as they stand; without it, times
                a FAT or other coarse side cannot keep exactly (or keeps in local
                time, an hour off after a clock change) count as equal, as the
                window's "Exact times" does
  --contents    compares the contents of every pair of equal size, as the window's
                "Compare contents" does: equal contents count as equal whatever
                the times, different ones under equal times are marked <>
  -r, --recursive
                compares the whole trees: one row per path from the top (files of
                a directory before its subdirectories); a directory on one side
                only is a row ending in '/' with its files and bytes, followed by
                its contents; a directory and a file of one name are marked ><;
                a link to a directory is a row ending in " ->" and never entered;
                with --sync, a directory on one side only stands for all below it:
                copy and move make it on the other side (with its mode and times)
                and carry its files, delete moves it to the trash as one entry;
                a directory and a file of one name, and a link to a directory, are
                refused; protect and unprotect take files only
  --hidden      compares names beginning with '.' too
  --exclude PATTERNS
                passes over what matches one of the ';'-separated patterns
                (".git;node_modules;*.o;build/"): a pattern without '/' matches a
                name at any depth, one with '/' a path from the top, and one
                ending in '/' directories only; may be given more than once
  --show all         every row (the default)
  --show mismatches  every row but equal pairs
  --show common      only pairs whose files differ
  --format text|json|csv
                text is aligned for a terminal, with dates and sizes in your
                locale; json and csv have ISO 8601 times and sizes in bytes.
                csv is one table of rows (RFC 4180); its summaries go to
                standard error.

Sync options:
  --rule RULE   the rows to select, by the Select dialog's rules:
                  left         All SOURCE (every row with a left file)
                  right        All TARGET (every row with a right file)
                  left-only    All SOURCE not in TARGET
                  right-only   All TARGET not in SOURCE
                  left-newer   All SOURCE newer than TARGET (marker >>)
                  right-newer  All TARGET newer than SOURCE (marker <<)
                  equal        All SOURCE equal to TARGET
                  none         Deselect all (nothing is done)
  ACTION        one of --copy-to-right, --copy-to-left, --move-to-right,
                --move-to-left, --delete-left, --delete-right, --protect-left,
                --protect-right, --unprotect-left, --unprotect-right
  --dry-run     prints the files ACTION would work on and touches nothing; a file
                a delete would keep (no trash can take it) is listed as
                "would fail NAME", and the dry run then exits 1
  --stop-on-error
                answers No to the first failure prompt: the run ends there
  --delete-permanently
                deletes for good the files that no trash can take, and every file
                when the Configuration dialog turned "Delete to trash" off

Where deleted files go: to the trash of their own file system, as a file manager
puts them: files of the home file system to ~/.local/share/Trash, files of another
mounted file system to .Trash-UID (or .Trash/UID) at its top, from where a file
manager restores them. A trash is used only when it is your own directory. Without
--delete-permanently a file that no trash can take is kept and reported
"failed NAME" with the reason, and the run exits 1.

Examples:
  folvex --compare ~/work /media/backup/work
  folvex --compare --show mismatches --format csv src dst > differences.csv
  folvex --sync --rule left-newer --copy-to-right ~/work /media/backup/work
  folvex --sync --rule right-only --delete-right --dry-run ~/work /media/backup/work
  folvex --sync -r --rule left-only --copy-to-right ~/work /media/backup/work

LEFT is SOURCE and RIGHT is TARGET in the rule names; a relative directory counts
from the current one. Options may stand anywhere before "--"; after it every
argument is a directory, also one that begins with "-". Output that cannot be
written ends the run with exit status 2.
Settings: $XDG_CONFIG_HOME/Folvex/profile.ini.
)";

// One word of the command line and the number it stands for. The number is a USHORT so that rules,
// modes, formats and actions, which have different types, can share lookUp.
struct NamedValue {
    const char* name;
    USHORT value;
};

// The --rule names. The refusal text in kOptions lists the same words by hand, so the two have to
// change together.
constexpr NamedValue kRules[] = {
    {"left", SEL_ALL_LEFT},         {"right", SEL_ALL_RIGHT},
    {"left-only", SEL_LEFT_ONLY},   {"right-only", SEL_RIGHT_ONLY},
    {"left-newer", SEL_LEFT_NEWER}, {"right-newer", SEL_RIGHT_NEWER},
    {"equal", SEL_EQUAL},           {"none", SEL_DESELECT_ALL},
};

constexpr NamedValue kShows[] = {
    {"all", MODE_ALL_FILES},
    {"mismatches", MODE_ALL_MISMATCHES},
    {"common", MODE_COMMON_MISMATCHES},
};

// The enumerators are stored as USHORT to fit NamedValue; the --format entry casts the number back
// to OutputFormat.
constexpr NamedValue kFormats[] = {
    {"text", USHORT(OutputFormat::text)},
    {"json", USHORT(OutputFormat::json)},
    {"csv", USHORT(OutputFormat::csv)},
};

// Finds a name by exact, case-sensitive comparison: "csv" is found, "CSV" is not. The array is
// taken by reference so that its length N is deduced and no table needs an end marker.
template <std::size_t N>
std::optional<USHORT> lookUp(const NamedValue (&table)[N], const std::string& name) {
    for (const NamedValue& entry : table)
        if (name == entry.name) return entry.value;
    // An empty optional rather than a special number, so that a table entry may have any value,
    // zero included.
    return std::nullopt;
}

// The forms of the command line; the window's is the one without a form option.
enum class Form { window, help, version, compare, sync };

// Which forms an option belongs to.
constexpr unsigned kCompare = 1u << unsigned(Form::compare);
// Each form has the bit of its place in Form: compare is 3 and gives 8, sync is 4 and gives 16, so
// kBoth is 24. readOptions builds the same bit from the chosen form and tests it against an
// option's mask.
constexpr unsigned kSync = 1u << unsigned(Form::sync);
constexpr unsigned kBoth = kCompare | kSync;

// What an option does to the request; "" when it took, else why it was refused.
using ApplyOption = std::string (*)(ConsoleRequest*, const std::string& value);

// An entry is one of two kinds. With forms 0 it chooses the form and its apply is null; otherwise
// it changes the request through apply, and its form field is not looked at. Code that calls apply
// must therefore rule out forms 0 first.
struct Option {
    const char* name;       // "--mask"
    const char* shortName;  // "-h", or null
    bool takesValue;
    unsigned forms;  // 0 for the options that choose the form
    Form form;       // the form it chooses
    ApplyOption apply;
};

// Shared by the flags that the request keeps as ULONG. The empty string it returns is the "took"
// answer of ApplyOption.
std::string setTo(ULONG* field) {
    *field = 1;
    return {};
}

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr. Names are compared whole, so the order of the entries does not matter.
constexpr Option kOptions[] = {
    {"--help", "-h", false, 0, Form::help, nullptr},
    {"--version", "-V", false, 0, Form::version, nullptr},
    {"--compare", nullptr, false, 0, Form::compare, nullptr},
    {"--sync", nullptr, false, 0, Form::sync, nullptr},
    {"--mask", nullptr, true, kBoth, Form::window,
     [](ConsoleRequest* r, const std::string& mask) -> std::string {
         // Reached by "--mask=" and by an empty argument after --mask; both count as a value
         // given, so the missing-value check in readOptions lets them through.
         if (mask.empty()) return "--mask needs a pattern";
         // A repeated --mask replaces the earlier one, unlike --exclude, which collects.
         r->fileMask = mask;
         return {};
     }},
    {"--show", nullptr, true, kBoth, Form::window,
     [](ConsoleRequest* r, const std::string& name) -> std::string {
         const auto mode = lookUp(kShows, name);
         if (!mode) return "--show takes all, mismatches or common";
         r->screeningMode = *mode;
         return {};
     }},
    {"--by-size", nullptr, false, kBoth, Form::window,
     [](ConsoleRequest* r, const std::string&) { return setTo(&r->compareBySize); }},
    {"--exact-times", nullptr, false, kBoth, Form::window,
     [](ConsoleRequest* r, const std::string&) { return setTo(&r->exactTimes); }},
    {"--contents", nullptr, false, kBoth, Form::window,
     [](ConsoleRequest* r, const std::string&) { return setTo(&r->compareContents); }},
    {"--format", nullptr, true, kCompare, Form::window,
     [](ConsoleRequest* r, const std::string& name) -> std::string {
         const auto format = lookUp(kFormats, name);
         if (!format) return "--format takes text, json or csv";
         r->format = OutputFormat(*format);
         return {};
     }},
    {"--rule", nullptr, true, kSync, Form::window,
     [](ConsoleRequest* r, const std::string& name) -> std::string {
         const auto rule = lookUp(kRules, name);
         if (!rule)
             return "--rule takes left, right, left-only, right-only, left-newer, "
                    "right-newer, equal or none";
         r->selectionRule = *rule;
         // Kept apart from the rule's number so that checkRequest can tell "no rule given" from a
         // rule, whatever value that rule has.
         r->ruleGiven = true;
         return {};
     }},
    {"--dry-run", nullptr, false, kSync, Form::window,
     [](ConsoleRequest* r, const std::string&) -> std::string {
         r->dryRun = true;
         return {};
     }},
    {"--stop-on-error", nullptr, false, kSync, Form::window,
     [](ConsoleRequest* r, const std::string&) -> std::string {
         r->stopOnError = true;
         return {};
     }},
    {"--recursive", "-r", false, kBoth, Form::window,
     [](ConsoleRequest* r, const std::string&) -> std::string {
         r->recursive = true;
         return {};
     }},
    {"--hidden", nullptr, false, kBoth, Form::window,
     [](ConsoleRequest* r, const std::string&) -> std::string {
         r->hidden = true;
         return {};
     }},
    {"--exclude", nullptr, true, kBoth, Form::window,
     [](ConsoleRequest* r, const std::string& patterns) -> std::string {
         if (patterns.empty()) return "--exclude needs a pattern";
         // Each use adds its whole string, with the ';' separators still in it; nothing is split
         // here.
         r->excludes.push_back(patterns);
         return {};
     }},
    {"--delete-permanently", nullptr, false, kSync, Form::window,
     [](ConsoleRequest* r, const std::string&) -> std::string {
         r->deletePermanently = true;
         return {};
     }},
};

// The actions of --sync, each an option of its own.
constexpr NamedValue kActions[] = {
    {"--copy-to-right", IDC_COPY_TO_RIGHT},   {"--copy-to-left", IDC_COPY_TO_LEFT},
    {"--move-to-right", IDC_MOVE_TO_RIGHT},   {"--move-to-left", IDC_MOVE_TO_LEFT},
    {"--delete-left", IDC_LEFT_DELETE},       {"--delete-right", IDC_RIGHT_DELETE},
    {"--protect-left", IDC_LEFT_PROTECT},     {"--protect-right", IDC_RIGHT_PROTECT},
    {"--unprotect-left", IDC_LEFT_UNPROTECT}, {"--unprotect-right", IDC_RIGHT_UNPROTECT},
};

// An argument that stands for an option: it begins with '-' and is more than "-".
bool looksLikeOption(const std::string& argument) {
    // A lone "-" is therefore a directory name. "--" does pass this test, so readOptions has to
    // deal with it before it looks for an option.
    return argument.size() > 1 && argument[0] == '-';
}

// The option an argument names, its "=value" cut off into *attached.
const Option* findOption(std::string argument, std::optional<std::string>* attached) {
    // Cleared first, so that an empty optional afterwards means "no =value", as opposed to an
    // empty value.
    attached->reset();
    // Only long options can carry a value this way. "-r=x" stays whole, matches no entry and ends
    // up as an unknown option.
    if (argument.compare(0, 2, "--") == 0) {
        // The first '=' separates, so "--mask=a=b" gives the name "--mask" and the value "a=b",
        // and "--mask=" gives an attached but empty value.
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            *attached = argument.substr(equals + 1);
            // This shortens the function's own copy; the caller still has the full argument for
            // its error message.
            argument.erase(equals);
        }
    }
    // No abbreviations and no bundled short options: "--rec" or "-rh" matches nothing.
    for (const Option& option : kOptions)
        if (argument == option.name || (option.shortName && argument == option.shortName))
            return &option;
    return nullptr;
}

// What the arguments ask for.
struct CommandLine {
    // Stays the window's form until findForm decides otherwise, so a command line of directories
    // alone opens the window.
    Form form = Form::window;
    ConsoleRequest request;
    std::vector<std::string> directories;
    // Filled by the first check that fails; parseCommandLine then skips the later ones, so the
    // user is told one reason at a time.
    std::string refusal;  // why the command line is wrong; "" when it is right
};

// The form comes first: its option may stand anywhere before "--", so a second pass
// knows which options belong. A value that follows its option is no option itself.
std::string findForm(const std::vector<std::string>& arguments, Form* form) {
    // Collected over the whole pass instead of returning at the first hit, since help must win
    // over version whichever comes first.
    bool help = false, version = false;
    std::optional<Form> run;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Whatever follows is a directory, even one called "--help". A "--" that is the value of
        // an option has already been stepped over and does not stop the loop.
        if (arguments[i] == "--") break;
        std::optional<std::string> attached;
        const Option* option = findOption(arguments[i], &attached);
        // Directories, actions and misspelt options are passed over here. readOptions judges them
        // later, when the form is known.
        if (!option) continue;
        // Steps over the value so that in "--mask --sync" the second word is a mask and chooses no
        // form. readOptions must take values by the same rule, or the two passes would disagree.
        // When the value is missing, the loop simply ends and readOptions reports it.
        if (option->takesValue && !attached) ++i;
        if (option->forms) continue;
        if (option->form == Form::help) help = true;
        if (option->form == Form::version) version = true;
        if (option->form == Form::compare || option->form == Form::sync) {
            // The same form given twice is accepted; only two different ones clash. *form is left
            // as it was on this path.
            if (run && *run != option->form) return "--compare and --sync cannot go together";
            run = option->form;
        }
    }
    // Help and version answer whatever else stands beside them, as GNU tools do.
    *form = help ? Form::help : version ? Form::version : run ? *run : Form::window;
    return {};
}

// Meant for the two forms without a window: anything but sync comes out as "--compare", so callers
// deal with the window's form before they ask for a name.
const char* formName(Form form) {
    return form == Form::sync ? "--sync" : "--compare";
}

// The second pass: fills the request and the directories for the form that findForm has put in
// line->form. It returns the first refusal, or "" when every argument was taken; after a refusal
// the request is only partly filled.
std::string readOptions(const std::vector<std::string>& arguments, CommandLine* line) {
    const unsigned formBit = 1u << unsigned(line->form);
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Once "--" has been seen, each further argument lands here, a second "--" included.
        if (optionsEnded || !looksLikeOption(argument)) {
            line->directories.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Actions are tried before options and only for --sync, so with --compare
        // "--copy-to-right" is refused as unknown. The whole argument is compared, so an action
        // with "=value" is not recognised either.
        if (line->form == Form::sync) {
            if (const auto action = lookUp(kActions, argument)) {
                // A command of zero means that no action has been given yet. Repeating the same
                // action is harmless; a different one is refused, so a run never has to choose
                // between a copy and a delete.
                if (line->request.command && line->request.command != *action)
                    return "--sync takes one action";
                line->request.command = *action;
                continue;
            }
        }
        std::optional<std::string> attached;
        const Option* option = findOption(argument, &attached);
        // Options that choose the form belong everywhere, because findForm has already settled any
        // clash. The others need the bit of this form: --format has mask 8, so under --sync, 8 &
        // 16 is 0 and it is refused.
        const bool belongs = option && (option->forms == 0 || (option->forms & formBit));
        if (!belongs) {
            if (line->form == Form::window) return "unknown option '" + argument + "'";
            return "unknown option '" + argument + "' for " + formName(line->form);
        }
        // findForm has already acted on these, and their apply is null, so the loop must go on
        // before the call below.
        if (!option->forms) {
            if (attached) return "'" + std::string(option->name) + "' takes no value";
            continue;
        }
        if (!option->takesValue && attached)
            return "'" + std::string(option->name) + "' takes no value";
        std::string value;
        // An attached value wins; otherwise the next argument is taken whatever it looks like, so
        // "--mask -x" sets the mask "-x". The index moves on with it, so that the value is not
        // read again as an option or a directory.
        if (option->takesValue) {
            if (attached)
                value = *attached;
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                return std::string(option->name) + " needs a value";
        }
        // Applied in the order of the command line, so for an option that sets a single field the
        // last use counts.
        if (std::string why = option->apply(&line->request, value); !why.empty()) return why;
    }
    return {};
}

// The checks that need the whole command line: how many directories there are and whether --sync
// is complete. Only here do the two directories get into the request, by position: the first is
// LEFT, the second RIGHT.
std::string checkRequest(CommandLine* line) {
    ConsoleRequest& request = line->request;
    // None, one or two directories are all right for the window; its start-up gets them as they
    // are.
    if (line->form == Form::window)
        return line->directories.size() > 2 ? "the window takes at most two directories"
                                            : std::string();
    if (line->directories.size() != 2)
        return std::string(formName(line->form)) + " needs LEFT and RIGHT";
    if (request.sync && !request.ruleGiven) return "--sync needs --rule RULE";
    if (request.sync && !request.command) return "--sync needs an action such as --copy-to-right";
    request.leftArgument = line->directories[0];
    request.rightArgument = line->directories[1];
    return {};
}

// Runs the passes in the order they depend on: form, then options, then completeness.
CommandLine parseCommandLine(int argc, const char* const* argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandLine line;
    line.refusal = findForm(arguments, &line.form);
    // For help and version the rest is not read, so "folvex --help --nonsense" prints the help
    // instead of a refusal.
    if (!line.refusal.empty() || line.form == Form::help || line.form == Form::version)
        return line;
    // Set before checkRequest, which asks for a rule and an action only when it is true.
    line.request.sync = line.form == Form::sync;
    line.refusal = readOptions(arguments, &line);
    if (line.refusal.empty()) line.refusal = checkRequest(&line);
    return line;
}

// The one way out for a wrong command line: the reason goes to standard error, which keeps
// redirected output free of it, and the caller returns the exit status it gets.
int refuse(const std::string& why) {
    writeConsole(ConsoleStream::error,
                 "folvex: " + why + "\nTry 'folvex --help' for more information.\n");
    return kExitError;
}

// Window procedure of the container's owner. Selecting rows sends notifications even without a
// screen, and those from the container are passed on to the shared counting code.
MRESULT consoleOwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_CONTROL:
            // The selected count stays right, as the main window keeps it.
            if (SHORT1FROMMP(mp1) == IDC_CONTAINER)
                onEmphasisNotify(appState().hwndContainer, mp1, mp2);
            return 0;
        default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The details view without a screen: an object window with no widget, owned by a
// window that hears its selection notifications as the main window does.
HWND createConsoleContainer() {
    // The class has to be registered before the owner is created, and the owner before the
    // container, which names it as the receiver of its notifications.
    WinRegisterClass(0, "FolvexConsole", consoleOwnerProc, 0, 0);
    const HWND owner = WinCreateWindow(HWND_OBJECT, "FolvexConsole", "", 0, 0, 0, 0, 0, nullptr,
                                       HWND_TOP, 0, nullptr, nullptr);
    // The id IDC_CONTAINER is what consoleOwnerProc compares in each notification; with another id
    // the selected count would no longer follow.
    const HWND container =
        WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr, CCS_MULTIPLESEL | CCS_MINIRECORDCORE, 0,
                        0, 0, 0, owner, HWND_TOP, IDC_CONTAINER, nullptr, nullptr);
    if (container) installSelectionTracking(container, 0, 0);
    // Null when the container could not be created; runWithoutScreen tests for that before it
    // compares.
    return container;
}

void destroyConsoleContainer(HWND container) {
    // A tree comparison creates no container but still comes through the common clean-up.
    if (!container) return;
    // Asked for while the container still exists; afterwards there would be no handle to ask about
    // its owner.
    const HWND owner = WinQueryWindow(container, QW_OWNER);
    // Rows are released before the window that holds them is destroyed.
    clearRows(container);
    WinDestroyWindow(container);
    if (owner) WinDestroyWindow(owner);
}

// Scans both directories and merges them into the container's rows, as the refresh
// job does. False when a directory could not be read (the scan has said why).
bool compareDirectories(const ConsoleRequest& request, ConsoleComparison* comparison) {
    // The scan and merge code is shared with the window and works on the application state, so the
    // request's choices are copied there first.
    AppState& s = appState();
    s.fileMask = request.fileMask;
    s.screeningMode = request.screeningMode;
    s.compareBySize = request.compareBySize;
    s.exactTimes = request.exactTimes;
    s.compareContents = request.compareContents;
    s.leftPath = commandLineDirectory(request.leftArgument);
    // Once LEFT has failed, RIGHT is not resolved at all, and the empty path makes the next line
    // give up before any scan.
    s.rightPath = s.leftPath.empty() ? std::string() : commandLineDirectory(request.rightArgument);
    if (s.leftPath.empty() || s.rightPath.empty()) return false;

    // The two scans fill the application state's own lists. mergeIntoRows is handed no lists, so
    // these pointers are what connects the scan to the merge.
    SideScan left, right;
    left.list = &s.leftList;
    left.path = s.leftPath;
    left.mask = s.fileMask;
    right.list = &s.rightList;
    right.path = s.rightPath;
    right.mask = s.fileMask;
    listBothSides(&left, &right);
    // Each side that could not be read is told, the left one first.
    for (const SideScan* side : {&left, &right})
        if (!side->result) reportScanFailure(side->failure);
    // The summaries are copied from both scans even when one failed; the return value tells the
    // caller not to print them.
    comparison->left = DirectorySummary{left.path, left.files, left.bytes, left.skipped};
    comparison->right = DirectorySummary{right.path, right.files, right.bytes, right.skipped};
    recordSkippedEntries(left.skipped, right.skipped);
    // The merge consumes the lists whatever happened.
    const TimeTolerance tolerance = chooseTimeTolerance(left.path, right.path, s.exactTimes,
                                                        s.compareBySize, &s.timeToleranceNote);
    // Filled only with --contents: otherwise the merge gets a null pointer and collects no pairs
    // to read.
    ContentCandidates candidates;
    comparison->differences = mergeIntoRows(s.screeningMode, s.compareBySize, tolerance,
                                            s.compareContents ? &candidates : nullptr);
    // Stored in the shared state before the content pass starts, because the pass corrects the
    // count there and not in the comparison.
    s.differenceCount = comparison->differences;
    // The window shows the rows first and the contents as they come in; a script
    // waits for the whole pass, which corrects rows and the count.
    if (s.compareContents && left.result && right.result) {
        startContentPass(std::move(candidates), left.path, right.path, s.fileMask, s.screeningMode);
        // Without this wait the count below would be read, and the rows printed or selected, while
        // the pass may still be changing them.
        waitForContentPass();
        comparison->differences = s.differenceCount;
    }
    // One unreadable side is enough for false, though the merge has run by then; --sync therefore
    // never acts on half a comparison, where every file would seem to be on one side only.
    return left.result && right.result;
}

// Sets up the message queue, the application state and the settings, runs one comparison or sync,
// and takes everything down again in a single place. Failures on the way only leave the status as
// it is, so no path skips the clean-up.
int runWithoutScreen(const ConsoleRequest& request) {
    const HAB hab = WinInitialize(WI_NOSCREEN);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    prepareAppState();
    loadCommandLineSettings();
    // No one is there to answer a prompt, so the answer is fixed before any work starts: No ends
    // the run at the first failure, Yes goes on to the next file.
    setConsoleAnswer(request.stopOnError ? MBID_NO : MBID_YES);
    AppState& s = appState();

    ConsoleComparison comparison;
    if (!request.wantsTree()) {
        comparison.container = createConsoleContainer();
        // Put into the shared state before the comparison, since neither mergeIntoRows nor the
        // selection callback is given the container by its caller here.
        s.hwndContainer = comparison.container;
    }
    // Starts as an error, so a comparison that returns false ends with this status without a
    // branch of its own.
    int status = kExitError;
    if (request.wantsTree()) {
        status = runTreeCommandLine(request);
    } else if (!comparison.container) {
        writeConsole(ConsoleStream::error, "folvex: the comparison could not be set up\n");
    } else if (compareDirectories(request, &comparison)) {
        if (request.sync) {
            // For --sync the status tells how the action went; differences between the directories
            // do not count.
            status = runConsoleSync(request, comparison);
        } else {
            writeComparison(request, comparison);
            status = comparison.differences ? kExitDifferences : kExitNoDifferences;
        }
    }

    // The windows go first, while the message queue they were created under still exists; the
    // queue and then the library follow at the end.
    destroyConsoleContainer(comparison.container);
    s.hwndContainer = nullptr;
    freeOperationList(&s.operationList);
    DosCloseEventSem(s.proceedEvent);
    DosCloseEventSem(s.workerEndedEvent);
    // Cleared along with the container handle above, so that the shared state keeps no handle to
    // something already closed.
    s.proceedEvent = s.workerEndedEvent = 0;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return status;
}

// Everything written to standard output must have reached it: a full disk or a closed
// pipe makes the run fail as a whole, as diff does.
int endOutput(int status) {
    // Asked after the last write, since an earlier answer could miss a failure. It overrides the
    // result of the comparison: a run that found differences (1) but could not write them all ends
    // as an error.
    const std::string failure = consoleOutputFailure();
    if (failure.empty()) return status;
    writeConsole(ConsoleStream::error, "folvex: standard output: " + failure + "\n");
    return kExitError;
}

// The window's forms go to start-up with the directories alone, "--" taken out.
int openWindow(const CommandLine& line, const char* program) {
    // Checked before any window code starts, so that a missing display gives a plain message and
    // an exit status.
    if (!isDisplayAvailable())
        return refuse(
            "the window needs a display, and none is set (DISPLAY, WAYLAND_DISPLAY); "
            "--compare and --sync work without one");
    // The array holds pointers into line.directories, so the command line has to outlive
    // folvexMain; runCommandLine keeps it until the call returns.
    std::vector<const char*> argv = {program};
    for (const std::string& directory : line.directories) argv.push_back(directory.c_str());
    // The closing null that an argv has by convention. It is not counted: program, LEFT and RIGHT
    // make four elements with the null, and three are passed as argc.
    argv.push_back(nullptr);
    return folvexMain(int(argv.size() - 1), argv.data());
}

}  // namespace

// Maps each form to its exit status. Forms that print pass through endOutput, so lost output is
// noticed; the window's form returns the status of folvexMain directly.
int runCommandLine(int argc, const char* const* argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    if (!line.refusal.empty()) return refuse(line.refusal);
    switch (line.form) {
        case Form::window: return openWindow(line, argc > 0 ? argv[0] : "folvex");
        case Form::help: writeConsole(ConsoleStream::output, kUsage); return endOutput(0);
        case Form::version:
            writeConsole(ConsoleStream::output, "folvex " FOLVEX_VERSION "\n");
            return endOutput(0);
        case Form::compare:
        // Both forms without a window leave the switch and share the call below, where
        // request.sync tells them apart.
        case Form::sync: break;
    }
    return endOutput(runWithoutScreen(line.request));
}
