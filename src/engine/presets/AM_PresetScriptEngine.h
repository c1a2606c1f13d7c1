#pragma once
// Runs the script code of presets ("<? ... ?>") on the engine's script machine: the compiler and
// the parameter keyword object are made at the first block of code a read meets and kept for the
// read's later blocks (which may call functions of earlier ones), then released when the read
// ends. Used by the thread that reads the preset.
//
// A preset's code is not trusted: all blocks of one read share one budget of instructions and
// of time spent compiling and running. When it is spent the rest of the blocks are skipped (one
// log line says so) while the preset's parameter lines still load, and the log lines of the
// script engine are capped per read.
#include <chrono>
#include <memory>

#include "engine/presets/AM_PresetText.h"

class AM_MachineCompiler;
class ParamKeyWords;

class AM_PresetScriptEngine final : public AM_PresetScriptHost {
public:
    static constexpr int64_t kInstructionsPerRead = 10'000'000;
    static constexpr std::chrono::milliseconds kTimePerRead{250};
    static constexpr int32_t kLogLinesPerRead = 48;

    AM_PresetScriptEngine(AM_ParaMan& paraMan, AM_ParaManServices& services);
    ~AM_PresetScriptEngine() override;

    size_t compileAndRun(std::string_view code, int32_t& line, int32_t currentModule) override;
    void release() override;

    // The budget of the reads that follow (tests and measurements); the defaults above otherwise.
    void setBudget(int64_t instructions, std::chrono::nanoseconds time) {
        instructions_ = instructions;
        time_ = time;
    }
    // Whether the current or last read spent its budget, and the blocks it skipped for that.
    bool budgetSpent() const { return spent_; }
    int32_t skippedBlocks() const { return skipped_; }

private:
    size_t skip(std::string_view code, int32_t& line);

    AM_ParaMan& para_;
    AM_ParaManServices& services_;
    std::unique_ptr<ParamKeyWords> keywords_;
    std::unique_ptr<AM_MachineCompiler> machine_;
    int64_t instructions_ = kInstructionsPerRead;
    std::chrono::nanoseconds time_ = kTimePerRead;
    std::chrono::nanoseconds used_{0};  // time spent in this read's blocks
    bool spent_ = false;
    int32_t skipped_ = 0;
};
