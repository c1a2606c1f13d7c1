// The framework's formatter against the C library and {fmt} on the same formats, each into a
// bounded 256-byte buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fmt/format.h>

#include "foundation/AM_Format.h"

namespace {

// Shared by every benchmark here, which works because each runs on one thread; registering one
// with Threads(n) would make the threads race on it. It has to stay an array, since sizeof
// g_buffer supplies the 256 limit below and on a pointer would give the pointer's size.
char g_buffer[256];

void Integers_sprintv(benchmark::State& state) {
    // Changes the arguments on each pass: v = 0 gives "-5|7|ff|FF", v = 1 gives "-6|8|100|100".
    int v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(AM_STD::sprintv(g_buffer, "%d|%u|%x|%X", -5 - v, 7u + v, 255 + v, 255 + v));
        ++v;
    }
}
void Integers_snprintf(benchmark::State& state) {
    int v = 0;
    for (auto _ : state) {
        // The sums with v are int, while %u, %x and %X read an unsigned int from the variable
        // arguments, hence the casts.
        benchmark::DoNotOptimize(std::snprintf(g_buffer, sizeof g_buffer, "%d|%u|%x|%X", -5 - v,
                                               static_cast<unsigned>(7 + v), static_cast<unsigned>(255 + v),
                                               static_cast<unsigned>(255 + v)));
        ++v;
    }
}
void Integers_fmt(benchmark::State& state) {
    int v = 0;
    for (auto _ : state) {
        // format_to_n writes no terminating null, so the limit is 255; snprintf counts its null
        // within the 256, which leaves both the same 255 characters of text.
        benchmark::DoNotOptimize(fmt::format_to_n(g_buffer, sizeof g_buffer - 1, "{}|{}|{:x}|{:X}", -5 - v,
                                                  static_cast<unsigned>(7 + v), static_cast<unsigned>(255 + v),
                                                  static_cast<unsigned>(255 + v)));
        ++v;
    }
}

// A preset-style line: a name and a value with three decimals.
void ParameterLine_sprintv(benchmark::State& state) {
    // The first pass writes "Cutoff=0.125", the next "Cutoff=0.126", so the digits to convert keep
    // changing.
    double x = 0.125;
    for (auto _ : state) {
        benchmark::DoNotOptimize(AM_STD::sprintv(g_buffer, "%s=%.3f", "Cutoff", x));
        x += 0.001;
    }
}
void ParameterLine_snprintf(benchmark::State& state) {
    double x = 0.125;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(g_buffer, sizeof g_buffer, "%s=%.3f", "Cutoff", x));
        x += 0.001;
    }
}
void ParameterLine_fmt(benchmark::State& state) {
    double x = 0.125;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fmt::format_to_n(g_buffer, sizeof g_buffer - 1, "{}={:.3f}", "Cutoff", x));
        x += 0.001;
    }
}

// Plain text with one short directive: mostly copying.
void LongText_sprintv(benchmark::State& state) {
    // The arguments are constant here: every pass writes the same 81 characters, well within the
    // buffer, so nothing is cut off.
    for (auto _ : state)
        benchmark::DoNotOptimize(AM_STD::sprintv(
            g_buffer, "ERROR: scan single preset file '%s' - the header line is longer than allowed", "Pad.h2p"));
}
void LongText_snprintf(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::snprintf(g_buffer, sizeof g_buffer,
                                               "ERROR: scan single preset file '%s' - the header line is longer "
                                               "than allowed",
                                               "Pad.h2p"));
}
void LongText_fmt(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fmt::format_to_n(
            g_buffer, sizeof g_buffer - 1, "ERROR: scan single preset file '{}' - the header line is longer than allowed",
            "Pad.h2p"));
}

// Benchmarks run in the order registered, which keeps the three formatters of one workload
// together in the report.
BENCHMARK(Integers_sprintv);
BENCHMARK(Integers_snprintf);
BENCHMARK(Integers_fmt);
BENCHMARK(ParameterLine_sprintv);
BENCHMARK(ParameterLine_snprintf);
BENCHMARK(ParameterLine_fmt);
BENCHMARK(LongText_sprintv);
BENCHMARK(LongText_snprintf);
BENCHMARK(LongText_fmt);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
