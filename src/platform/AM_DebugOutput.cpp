/*
 * Writes text straight to standard error and routes platform log lines to an installable sink.
 */
#include "platform/AM_DebugOutput.h"

#include <atomic>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace AM_Platform {

void debugOutput(const char* text) {
    if (text == nullptr)
        return;
    size_t left = std::strlen(text);
    // A write may take only part of the text, so the loop continues from the first unwritten byte;
    // an interrupted call is retried, other errors drop the rest.
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

namespace {
std::atomic<LogSink> g_sink{nullptr};
}

void setLogSink(LogSink sink) { g_sink.store(sink, std::memory_order_release); }

// The acquire load pairs with the release store.
void logLine(const char* line) {
    if (LogSink sink = g_sink.load(std::memory_order_acquire)) {
        sink(line);
        return;
    }
    debugOutput(line);
    debugOutput("\n");
}

}  // namespace AM_Platform
