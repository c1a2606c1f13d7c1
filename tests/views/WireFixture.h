#pragma once
// The editor the cable tests run against: the controls' fixture editor with two modulation
// sources as plugs ("Wire@LFO1", "Wire@LFO2") and sockets on source selectors whose values are
// "none", "LFO1", "LFO2", "Env1", "Env2"; optionally the two text parameters a wire boss keeps
// its chains and colours in. Mouse input goes through the view manager with a clock the tests
// advance.
#include <cstdint>
#include <string>
#include <vector>

#include "guisupport/ControlsFixture.h"
#include "views/AM_View_WireIn.h"
#include "views/AM_View_WireOut.h"

namespace vexa_test {

class WireEditor : public Editor {
public:
    struct Options {
        int32_t sockets = 2;
        bool boss = false;           // the engine has the two texts ...
        bool connectBoss = true;     // ... and socket 0 is their boss
        float sequenceBytes = 256;   // capacity of "WireSequence"
        bool bigSelector = false;    // one more socket on a selector of 31 values
    };
    WireEditor() : WireEditor(Options{}) {}
    explicit WireEditor(const Options& options);
    ~WireEditor();

    // Socket k's centre, and the centres of the plugs.
    vec2 socketPoint(int32_t k) const;
    static constexpr vec2 kLfo1{32, 32}, kLfo2{32, 212}, kEmpty{180, 290};

    // Input at editor points; each press comes a second after the last event unless told.
    void press(vec2 p, uint32_t modifiers = 0, uint32_t afterMs = 1000);
    void drag(vec2 p, uint32_t modifiers = 0);
    void release(vec2 p, uint32_t modifiers = 0, uint32_t afterMs = 20);
    // Press at a, drag in steps to b, release there.
    void dragFromTo(vec2 a, vec2 b, uint32_t modifiers = 0);
    void tick() { viewMan->onTimer(); }

    // The engine value of socket k's selector.
    float selector(int32_t k) const;
    // Sets it as the host or a preset does.
    void hostSets(int32_t k, float value);
    // The text parameters as the engine holds them; a preset sets them with presetText.
    std::string engineText(int32_t id) const;
    void presetText(int32_t id, const std::string& text);

    AM_View_WireOut* lfo1 = nullptr;
    AM_View_WireOut* lfo2 = nullptr;
    std::vector<AM_View_WireIn*> sockets;
    std::vector<int32_t> selectors;  // parameter ids, per socket
    int32_t sequenceId = -1, colourId = -1;
    uint32_t clock = 1000;
};

// Registers the framework's, the controls' and this folder's control types once.
void registerViewTypesOnce();

}  // namespace vexa_test
