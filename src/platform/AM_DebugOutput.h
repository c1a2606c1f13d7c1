#pragma once
// The debugger-output sink: where log text goes when no log file is open. On Linux this is the
// standard error stream, written unbuffered so that pieces of one line stay in order.
// Callable from any thread.

namespace AM_Platform {

void debugOutput(const char* text);

}  // namespace AM_Platform
