#pragma once
// The instrument's keyword object: resolves the dotted names of script code against the
// parameter manager's registry and the audio manager's module table. Names become accessors
// (a parameter's value or facts about it, a module's facts, global counts) and module methods;
// paths are also read, written and called by text. Every write goes through the parameter
// manager and only reaches parameters that a preset may set: locked, instance, never-saved,
// meter and complex parameters are not written.
//
// Used by the thread that reads presets (compiling and running script code).
#include <array>
#include <cstdint>

#include "engine/script/AM_KeyWordMan.h"

class AM_ParaMan;
class AM_ParaManServices;
class AM_AudioObject;
struct ParamInfo;

class ParamKeyWords : public KeyWordMan {
public:
    static constexpr int32_t kMaxParts = 7;
    static constexpr int32_t kPartLength = 31;
    // Descriptor flags of parameters that scripts must not write: never saved (0x100, 0x400),
    // locked (0x800), instance settings (0x8000).
    static constexpr uint32_t kUnwritableFlags = 0x8D00u;
    // Log lines of accessors and methods per machine run: a script looping over parameters would
    // otherwise use up the log's message budget of the whole process.
    static constexpr int32_t kRunTimeLogLines = 64;

    using Parts = std::array<std::array<char, kPartLength + 1>, kMaxParts>;

    ParamKeyWords(AM_ParaMan* paraMan, AM_ParaManServices* services);
    ~ParamKeyWords() override;

    // ---- name lookups of the parameter manager ----
    // Module-table index of a long name ("Current", "Selected", or compared exactly from the
    // cursor on, then without blanks and underscores), or -1.
    int32_t findModuleIndex(const char* name);
    // Global index of the parameter of that long name (exactly, then without blanks and
    // underscores) or, failing both, of that short name in the module; -1 when none.
    int32_t findParameterInModule(int32_t module, const char* name);
    // The module the preset reader is in (-1 none), answered for "Current".
    void setCurrentModule(int32_t module) { currentModule_ = module; }
    // Name comparisons of the last findParameterInModule (a measure of its search).
    int32_t lastComparisons() const { return comparisons_; }

    // ---- keyword object ----
    AMM_ObjectAccessor* createAccessor(const char* path) override;
    AM_AudioObjectMethod* createMethod(const char* path) override;
    bool getValue(const char* path, float* value) override;
    bool setValue(const char* path, float value) override;
    bool callMethod(const char* path, float a, float b, float c) override;
    void beginRun() override { runTimeLogs_ = 0; }
    // A call through a method named after a parameter of its module ("WaveTable.set") counts as
    // the preset setting that parameter.
    void methodCalled(AM_AudioObjectMethod& method) override;

    // Cuts a path at "." into at most 7 parts of at most 31 characters; returns the count.
    static int32_t splitPath(const char* path, Parts& parts);
    // "Parameter" followed by a decimal number: the number, else -1.
    static int32_t parseParameterNumber(const char* text);

    // ---- what the accessors use ----
    AM_ParaMan* paraMan() const { return paraMan_; }
    int32_t moduleCount() const;
    AM_AudioObject* moduleObject(int32_t module) const;
    const char* moduleName(int32_t module) const;
    // True when a script may set the parameter (logged when not).
    bool isWritable(const ParamInfo& info) const;
    void clearPendingMark(int32_t index);
    // A script's write of a parameter's value, by whatever name: refused (false) when a script may
    // not set it or the value is not finite; a stepped value is cut towards zero; the parameter
    // counts as set by the preset being read. logged: the write is logged (within the cap).
    bool writeParameter(int32_t index, float value, bool logged);
    // Whether one more run-time log line may be written in this run.
    bool allowRunTimeLog() { return runTimeLogs_++ < kRunTimeLogLines; }

private:
    int32_t parameterOfPath(const Parts& parts, int32_t count, bool& refused);

    AM_ParaMan* paraMan_ = nullptr;
    AM_ParaManServices* services_ = nullptr;
    int32_t moduleCursor_ = 0;
    int32_t parameterPosition_ = 0;
    int32_t currentModule_ = -1;
    int32_t comparisons_ = 0;
    int32_t runTimeLogs_ = 0;
};
