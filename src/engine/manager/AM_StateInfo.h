#pragma once
// The per-engine side of state saving: the preset text engine bound to this manager, the
// two-step state cache and the engine's link to its product's shared MIDI program store.
// Used by the thread that saves and loads the state (the host's main or state thread).
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/presets/AM_PresetScriptEngine.h"
#include "engine/presets/AM_PresetText.h"

class AM_AudioMan;
class AM_CustomParamTable;

// Forwards what the preset text asks of the engine to its audio manager.
class AM_StateTextHooks : public AM_PresetTextHooks {
public:
    explicit AM_StateTextHooks(AM_AudioMan& audioMan) : audioMan_(audioMan) {}
    AM_PresetAdapter* findAdoptedObject(const char* productName) override;
    void setOption(int32_t option, int32_t value) override;
    int32_t getOption(int32_t option) override;
    std::string autoTagFeatures() override;
    uint32_t getPluginId() override;

private:
    AM_AudioMan& audioMan_;
};

class AM_StateStore {
public:
    explicit AM_StateStore(AM_AudioMan& audioMan) : hooks(audioMan) {}
    ~AM_StateStore();
    AM_StateStore(const AM_StateStore&) = delete;
    AM_StateStore& operator=(const AM_StateStore&) = delete;

    AM_StateTextHooks hooks;
    // The script engine runs the code of every preset and state the text engine reads.
    std::unique_ptr<AM_PresetScriptEngine> scripts;
    std::unique_ptr<AM_PresetText> text;

    // The prepared state text (tracked allocation with a terminating NUL), its size without the
    // NUL, and the phase: 0 nothing prepared or already fetched, 1 prepared.
    char* cache = nullptr;
    int32_t cacheSize = 0;
    int32_t cachePhase = 0;

    // The product's published-parameter table this engine took its order from.
    std::shared_ptr<AM_CustomParamTable> paramTable;
};
