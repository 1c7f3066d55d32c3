// The parts that registerProgramResources puts together; inside resources/ only.
#pragma once

void registerDialogTemplates();
void registerProgramIcon();
