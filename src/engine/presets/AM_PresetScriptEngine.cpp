#include "engine/presets/AM_PresetScriptEngine.h"

#include <algorithm>

#include "engine/script/AM_MachineCompiler.h"
#include "engine/script/ParamKeyWords.h"

AM_PresetScriptEngine::AM_PresetScriptEngine(AM_ParaMan& paraMan, AM_ParaManServices& services)
    : para_(paraMan), services_(services) {}

AM_PresetScriptEngine::~AM_PresetScriptEngine() { release(); }

size_t AM_PresetScriptEngine::compileAndRun(std::string_view code, int32_t& line, int32_t currentModule) {
    if (machine_ == nullptr) {
        keywords_ = std::make_unique<ParamKeyWords>(&para_, &services_);
        machine_ = std::make_unique<AM_MachineCompiler>(keywords_.get());
    }
    keywords_->setCurrentModule(currentModule);
    const int32_t used = machine_->compileLine(code, line);
    line = machine_->currentLine();
    return std::clamp<size_t>(static_cast<size_t>(std::max(used, 0)), 0, code.size());
}

void AM_PresetScriptEngine::release() {
    machine_.reset();
    keywords_.reset();
}
