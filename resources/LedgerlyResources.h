// The program's resource table: its dialog templates, strings and pictures.
#pragma once

#include "platform/ui/Resources.h"

// The table, for ui::SetResourceTable.
const ui::ResourceTable& LedgerlyResources();

// Installs the table in the ui layer. Any thread, before windows are made.
void InstallLedgerlyResources();
