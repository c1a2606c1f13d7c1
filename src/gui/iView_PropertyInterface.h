#pragma once
// The property table lives with the drawing library, so that stack elements can publish one too.
#include "render/iView_PropertyInterface.h"
