#pragma once
// Runs the script code of presets ("<? ... ?>") on the engine's script machine: the compiler and
// the parameter keyword object are made at the first block of code a read meets and kept for the
// read's later blocks (which may call functions of earlier ones), then released when the read
// ends. Used by the thread that reads the preset.
#include <memory>

#include "engine/presets/AM_PresetText.h"

class AM_MachineCompiler;
class ParamKeyWords;

class AM_PresetScriptEngine final : public AM_PresetScriptHost {
public:
    AM_PresetScriptEngine(AM_ParaMan& paraMan, AM_ParaManServices& services);
    ~AM_PresetScriptEngine() override;

    size_t compileAndRun(std::string_view code, int32_t& line, int32_t currentModule) override;
    void release() override;

private:
    AM_ParaMan& para_;
    AM_ParaManServices& services_;
    std::unique_ptr<ParamKeyWords> keywords_;
    std::unique_ptr<AM_MachineCompiler> machine_;
};
