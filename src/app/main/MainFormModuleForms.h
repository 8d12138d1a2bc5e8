#pragma once
// The module service forms as the main window opens them: the scan and the
// terminal from the System menu (after a switch to the empty page, which
// ends the module check thread), and the fill-rack wizard for the whole rack
// or one channel (with the module check thread stopped around it).
#include <cstdint>

#include "modules/service/ModuleFormHost.h"

namespace kv {

class TMainForm;

TModuleFormHost ModuleFormHost(TMainForm& form);
void OpenScanChannelsForm(TMainForm& form);
void OpenTerminalForm(TMainForm& form);
// mode 1 the whole rack, 2 the channel channelIndex.
void OpenFillRackForm(TMainForm& form, uint8_t mode, int32_t channelIndex);

} // namespace kv
