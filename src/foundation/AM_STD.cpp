#include "foundation/AM_STD.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace AM_STD {

namespace {

// True when a debugger (any tracer) is attached to this process.
bool debuggerAttached() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            int pid = 0;
            std::sscanf(line + 10, "%d", &pid);
            traced = pid != 0;
            break;
        }
    }
    std::fclose(status);
    return traced;
}

// Stops in an attached debugger; does nothing in a process that runs without one.
void debuggerBreak() {
    if (debuggerAttached())
        std::raise(SIGTRAP);
}

// The thrown text must outlive the throw; each thread keeps its last assertion text.
thread_local char t_assertText[1024];

}  // namespace

void assertFailed(const char* text) {
    if (text == nullptr)
        text = "Assert failed";
    if (text != t_assertText)
        std::snprintf(t_assertText, sizeof t_assertText, "%s", text);
    logString(t_assertText);
    debuggerBreak();
    throw static_cast<const char*>(t_assertText);
}

void assertFailed(const char* file, int line, const char* message) {
    std::snprintf(t_assertText, sizeof t_assertText, "Assert failed at %s line %d: \"%s\"", file ? file : "NULL",
                  line, message ? message : "NULL");
    assertFailed(t_assertText);
}

}  // namespace AM_STD
