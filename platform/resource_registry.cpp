// The registry of the program's resources. Registration happens once at start-up on
// the main thread, before any window is created; afterwards the tables are only read.
#include <map>

#include "platform/resources.h"

namespace {

struct Registry {
    std::map<ULONG, const DialogTemplate*> dialogs;
    std::map<ULONG, const AcceleratorTable*> accelerators;
    std::map<ULONG, const IconResource*> icons;
};

Registry& registry() {
    static Registry r;
    return r;
}

template <typename T>
const T* lookUp(const std::map<ULONG, const T*>& map, HMODULE module, ULONG id) {
    // Only the program's own module exists.
    if (module != NULLHANDLE) return nullptr;
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

}  // namespace

void registerDialogTemplate(const DialogTemplate& dialog) {
    registry().dialogs[dialog.id] = &dialog;
}

void registerAcceleratorTable(const AcceleratorTable& table) {
    registry().accelerators[table.id] = &table;
}

void registerIcon(const IconResource& icon) {
    registry().icons[icon.id] = &icon;
}

const DialogTemplate* findDialogTemplate(HMODULE module, ULONG id) {
    return lookUp(registry().dialogs, module, id);
}

std::vector<const DialogTemplate*> registeredDialogTemplates() {
    std::vector<const DialogTemplate*> dialogs;
    for (const auto& [id, dialog] : registry().dialogs) dialogs.push_back(dialog);
    return dialogs;
}

const AcceleratorTable* findAcceleratorTable(HMODULE module, ULONG id) {
    return lookUp(registry().accelerators, module, id);
}

const IconResource* findIcon(HMODULE module, ULONG id) {
    return lookUp(registry().icons, module, id);
}
