#pragma once
// The framework's group of free services: the log and assertions, text formatting and
// scanning, wide strings, tracked memory and string helpers.
#include "foundation/AM_Format.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "foundation/AM_String.h"
#include "foundation/AM_StringHelpers.h"
