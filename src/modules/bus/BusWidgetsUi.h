#pragma once
// The bus master's user-interface seam served by widgets: the error box with
// its error icon, the address-setting prompts, and event processing during
// the waits. The main window installs it with itself as parent.
#include "modules/bus/VoskModules.h"

class QWidget;

namespace kv {

TBusUi WidgetBusUi(QWidget* parent);

} // namespace kv
