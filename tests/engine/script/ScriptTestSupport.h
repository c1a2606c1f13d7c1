#pragma once
// A compiler with a keyword object of its own and the log collected while it lives.
#include <string>
#include <string_view>

#include "engine/script/AM_MachineCompiler.h"
#include "foundation/AM_Log.h"

namespace vexa_script_test {

struct LogCapture {
    std::string text;
    LogCapture() {
        AM_STD::resetLogForTesting();
        AM_STD::setLogTap(&tap, this);
    }
    ~LogCapture() { AM_STD::setLogTap(nullptr, nullptr); }
    bool contains(std::string_view s) const { return text.find(s) != std::string::npos; }
    size_t countOf(std::string_view s) const {
        size_t n = 0;
        for (size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + s.size()))
            ++n;
        return n;
    }
    static void tap(void* context, std::string_view piece, bool) {
        auto* self = static_cast<LogCapture*>(context);
        if (self->text.size() < (1u << 24))
            self->text.append(piece);
    }
};

struct Script {
    LogCapture log;
    KeyWordMan keywords;
    AM_MachineCompiler machine{&keywords};

    // Compiles and runs one block; returns the error code (0 when it compiled).
    int32_t run(std::string_view text, int32_t line = 1) {
        machine.compileLine(text, line);
        return machine.lastError();
    }
    float f(const char* name) const { return machine.getFloat(name); }
    int32_t i(const char* name) const { return machine.getInt(name); }
};

}  // namespace vexa_script_test
