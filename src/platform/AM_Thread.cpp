#include "platform/AM_Thread.h"

#include <pthread.h>
#include <xmmintrin.h>

namespace AM_Platform {

namespace {
constexpr size_t kMaxThreadName = 15;
constexpr const char kProductPrefix[] = "com.ovra.";
constexpr uint32_t kFlushToZero = 0x8000;      // MXCSR FTZ
constexpr uint32_t kDenormalsAreZero = 0x0040;  // MXCSR DAZ
}  // namespace

std::string shortThreadName(const std::string& name) {
    std::string shortName = name;
    if (shortName.rfind(kProductPrefix, 0) == 0)
        shortName.erase(0, sizeof(kProductPrefix) - 1);
    if (shortName.size() > kMaxThreadName)
        shortName.resize(kMaxThreadName);
    return shortName;
}

void setCurrentThreadName(const std::string& name) {
    ::pthread_setname_np(::pthread_self(), shortThreadName(name).c_str());
}

uint32_t flushDenormals() {
    const uint32_t previous = _mm_getcsr();
    _mm_setcsr(previous | kFlushToZero | kDenormalsAreZero);
    return previous;
}

void restoreFloatMode(uint32_t previous) { _mm_setcsr(previous); }

}  // namespace AM_Platform
