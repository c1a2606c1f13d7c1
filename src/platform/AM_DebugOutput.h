#pragma once
// The debugger-output sink: where log text goes when no log file is open. On Linux this is the
// standard error stream, written unbuffered so that pieces of one line stay in order.
// Callable from any thread.

namespace AM_Platform {

void debugOutput(const char* text);

// Log lines of the platform layer (which sits below the project's log): they go to the sink the
// log installs, or to the debugger output until one is installed. One line per call, without its
// line feed.
using LogSink = void (*)(const char* line);
void setLogSink(LogSink sink);
void logLine(const char* line);

}  // namespace AM_Platform
