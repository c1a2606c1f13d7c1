#pragma once
// The control tests' editor lives in the GUI test support library.
#include "guisupport/ControlsFixture.h"
