#pragma once
// What the processor offers to the render routines. Read once through the compiler's cpuid
// support; callable from any thread.

namespace AM_Platform {

struct CpuFeatures {
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;
    bool avx = false;
    bool avx2 = false;
};

const CpuFeatures& cpuFeatures();

}  // namespace AM_Platform
