#pragma once
// The test control types live in the GUI test support library.
#include "guisupport/GuiTestTypes.h"
