// The accelerator table of the main frame, and the registration of every resource.
#include "resources/program_resources.h"

#include "core/app_state.h"
#include "platform/resources.h"
#include "resources/resource_parts.h"

namespace {

// Character keys with Ctrl or Alt; a letter matches in either case.
const ACCEL kMainAccelerators[] = {
    {AF_CHAR | AF_CONTROL, 'd', IDC_CHANGE_DIR}, {AF_CHAR | AF_CONTROL, 's', IDC_SELECT},
    {AF_CHAR | AF_CONTROL, 'm', IDC_FUNCTIONS},  {AF_CHAR | AF_CONTROL, 'c', IDC_COPY_TO_LEFT},
    {AF_CHAR | AF_ALT, 'c', IDC_COPY_TO_RIGHT},  {AF_CHAR | AF_CONTROL, 'f', IDC_RIGHT_FUNCTIONS},
    {AF_CHAR | AF_ALT, 'f', IDC_LEFT_FUNCTIONS},
};

const AcceleratorTable kMainAcceleratorTable{ID_FOLVEX, kMainAccelerators};

}  // namespace

void registerProgramResources() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    registerDialogTemplates();
    registerAcceleratorTable(kMainAcceleratorTable);
    registerProgramIcon();
}
