#pragma once
// What the main window's own source files share: the window and the
// helpers its parts use too.
#include "app/main/MainFormWidgets.h"
#include "app/main/MainUnit.h"
