/*
 * Script blocks of a preset run here on one machine that is made at the first block and kept for
 * the later ones. compileAndRun returns how many characters it used up and carries the remaining
 * instructions and time from block to block; once they are spent, skip merely steps over the
 * blocks. After release the next block starts with a full budget.
 */
#include "engine/presets/AM_PresetScriptEngine.h"

#include <algorithm>

#include "engine/script/AM_MachineCompiler.h"
#include "engine/script/ParamKeyWords.h"
#include "foundation/AM_Log.h"

AM_PresetScriptEngine::AM_PresetScriptEngine(AM_ParaMan& paraMan, AM_ParaManServices& services)
    : para_(paraMan), services_(services) {}

AM_PresetScriptEngine::~AM_PresetScriptEngine() { release(); }

// Passed newlines are added to line, so later line numbers stay right: "a\n?>b" returns 4 and adds
// 1. Without "?>" the rest is consumed.
size_t AM_PresetScriptEngine::skip(std::string_view code, int32_t& line) {
    const size_t close = code.find("?>");
    const size_t end = close == std::string_view::npos ? code.size() : close + 2;
    line += static_cast<int32_t>(std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    ++skipped_;
    return end;
}

size_t AM_PresetScriptEngine::compileAndRun(std::string_view code, int32_t& line, int32_t currentModule) {
    using Clock = AM_MachineCompiler::Clock;
    if (machine_ == nullptr) {
        keywords_ = std::make_unique<ParamKeyWords>(&para_, &services_);
        machine_ = std::make_unique<AM_MachineCompiler>(keywords_.get());
        machine_->setLogLimit(kLogLinesPerRead);
        used_ = std::chrono::nanoseconds(0);
        spent_ = false;
        skipped_ = 0;
        machine_->setBudget(instructions_, Clock::time_point::max());
    }
    if (spent_)
        return skip(code, line);
    // Only the time inside the blocks counts: the deadline is what this read has left.
    const Clock::time_point begin = Clock::now();
    // Handing back the machine's own remainder gives a new block no fresh instructions. With 250
    // ms allowed and 100 ms used, 150 ms are left.
    machine_->setBudget(machine_->instructionsLeft(), begin + std::max(time_ - used_, std::chrono::nanoseconds(0)));
    keywords_->setCurrentModule(currentModule);
    const int32_t consumed = machine_->compileLine(code, line);
    line = machine_->currentLine();
    used_ += Clock::now() - begin;
    if (machine_->budgetSpent()) {
        spent_ = true;
        AM_STD::log("ERROR reading preset: the script budget of this preset is spent in line %d, its further "
                    "script blocks are skipped",
                    line);
    }
    return std::clamp<size_t>(static_cast<size_t>(std::max(consumed, 0)), 0, code.size());
}

void AM_PresetScriptEngine::release() {
    if (machine_ != nullptr)
        machine_->dumpVariables();
    // The machine was built on the keywords pointer, so it goes first.
    machine_.reset();
    keywords_.reset();
}
