// Script engine: compile time of a preset-sized script and the machine's instruction rate.
// Log output goes to the standard error stream until the log's message cap is reached; run with
// 2>/dev/null to keep the terminal quiet.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/script/AM_MachineCompiler.h"

namespace {

// What a sound designer's preset script looks like: a helper function, a table, a loop, a few
// conditions.
const char* const kPresetScript =
    "float curve(float x, float amount) { if (amount <= 0) return x; return pow(x, 1 + amount); }\n"
    "int steps[8] = {0, 3, 7, 10, 12, 15, 19, 22};\n"
    "float level = 0.8; float spread = 0.25; int voices = 4;\n"
    "for (int i = 0; i < 8; i++) {\n"
    "    float t = i / 8.0;\n"
    "    level = level * 0.9 + curve(t, spread) * 0.1;\n"
    "    if (steps[i] > 12) spread += 0.01; else spread -= 0.005;\n"
    "}\n"
    "float detune = clamp(spread * 40, 20); int mode = voices > 2;\n"
    "float cutoff = 20 + 100 * sqrt(level); float res = min(max(cutoff / 150, 0.1), 0.9);\n"
    "?>";

// Compiling (and running) the script with a compiler that already exists.
void BM_CompilePresetScript(benchmark::State& state) {
    KeyWordMan keywords;
    AM_MachineCompiler machine(&keywords);
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine.compileLine(kPresetScript, 1));
        machine.dumpVariables();
    }
}
BENCHMARK(BM_CompilePresetScript)->Unit(benchmark::kMicrosecond);

// What a preset read pays: a new compiler for the preset, the script, the release at the end.
void BM_PresetScriptWithNewCompiler(benchmark::State& state) {
    for (auto _ : state) {
        KeyWordMan keywords;
        AM_MachineCompiler machine(&keywords);
        benchmark::DoNotOptimize(machine.compileLine(kPresetScript, 1));
        machine.dumpVariables();
    }
}
BENCHMARK(BM_PresetScriptWithNewCompiler)->Unit(benchmark::kMicrosecond);

void runProgram(benchmark::State& state, const char* program) {
    KeyWordMan keywords;
    AM_MachineCompiler machine(&keywords);
    machine.compileLine(program, 1);
    int64_t instructions = 0;
    for (auto _ : state) {
        machine.run(0);
        instructions += machine.lastRunInstructions();
    }
    state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void BM_MachineArithmeticLoop(benchmark::State& state) {
    runProgram(state, "int acc = 0; float f = 0; for (int i = 0; i < 40000; i++) { acc += i * 3 / 2; f = f * 0.5 + i; }");
}
BENCHMARK(BM_MachineArithmeticLoop)->Unit(benchmark::kMillisecond);

void BM_MachineRecursiveCalls(benchmark::State& state) {
    runProgram(state, "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } int r = fib(20);");
}
BENCHMARK(BM_MachineRecursiveCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
