#pragma once
// The module service forms as the main window opens them: the scan and the
// terminal from the System menu (after a switch to the empty page, which
// ends the module check thread), and the fill-rack wizard for the whole rack
// or one channel (with the module check thread stopped around it).
#include <cstdint>

#include "modules/service/FillRack.h"
#include "modules/service/ModuleFormHost.h"

namespace kv {

class TMainForm;

TModuleFormHost ModuleFormHost(TMainForm& form);
void OpenScanChannelsForm(TMainForm& form);
void OpenTerminalForm(TMainForm& form);
// One channel: channelIndex.
void OpenFillRackForm(TMainForm& form, TFillRackMode mode, int32_t channelIndex);

} // namespace kv
