/*
 * WireEditor builds a test editor on a simulated engine: selector parameters, two plugs on the
 * left, a column of sockets on the right and, on request, the boss's two text parameters.
 * Parameters are added before start, then value names and the text hook are set, then the views
 * are made and connected, and the initialise message comes last. The other methods play the user,
 * with a clock of their own, or the host. Engine texts live in the view interface's records, which
 * both the editor's hook and presetText fill.
 */
#include "views/WireFixture.h"

#include <cstring>
#include <mutex>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "views/AM_Views.h"
#include "views/AM_WireCache.h"

namespace vexa_test {

// The registrar is shared by the process while many editors are built in it, so call_once keeps
// the view types from being registered again.
void registerViewTypesOnce() {
    registerControlTypesOnce();
    static std::once_flag once;
    std::call_once(once, [] { AM_Views::registerControlTypes(AM_View_ControlsRegistrar::get()); });
}

WireEditor::WireEditor(const Options& options) {
    registerViewTypesOnce();
    const std::vector<std::string> names{"none", "LFO1", "LFO2", "Env1", "Env2"};
    const char* const modules[] = {"Osc1", "Osc2", "Filt1", "Filt2", "Amp"};
    // A selector's value is an index into names: 0 is "none", 1 is LFO1. The module names repeat
    // from the sixth socket on, which gives equal parameter names on purpose.
    for (int32_t k = 0; k < options.sockets; ++k)
        selectors.push_back(engine.addParameter(engine.addModule(modules[k % 5]), "ModSrc", AM_ParamType::kStepped, 0, 4, 0));
    if (options.bigSelector)
        selectors.push_back(engine.addParameter(engine.addModule("Big"), "ModSrc", AM_ParamType::kStepped, 0, 30, 0));
    if (options.boss) {
        const int32_t core = engine.addModule("Core");
        // The maximum of a text parameter serves as the size of its record in bytes, including the
        // final zero.
        sequenceId = engine.addParameter(core, "WSeq", AM_ParamType::kComplexText, 0, options.sequenceBytes, 0);
        colourId = engine.addParameter(core, "WCol", AM_ParamType::kComplexText, 0, 1024, 0);
        engine.params[size_t(sequenceId)].setNames("WSeq", "WireSequence");
        engine.params[size_t(colourId)].setNames("WCol", "WireColorMap");
    }
    start(400, 300);
    for (size_t k = 0; k < selectors.size(); ++k) {
        std::vector<std::string> values = names;
        // Values beyond the five names get made-up ones, so the big selector runs on from "Src5"
        // to "Src30".
        for (int32_t v = int32_t(values.size()); v <= int32_t(engine.params[size_t(selectors[k])].maxValue); ++v)
            values.push_back("Src" + std::to_string(v));
        viewInterface->valueNames[selectors[k]] = values;
    }
    // The engine keeps the texts the editor sends.
    viewInterface->onStringParameter = [this](const ParamInfo* info, const char* text) {
        std::vector<uint8_t>& record = viewInterface->records[info->ParamID];
        // The record is zeroed and at most size - 1 characters are copied, so the text stays
        // terminated. A maximum of 12 keeps 11 characters.
        record.assign(size_t(info->maxValue), 0);
        std::strncpy(reinterpret_cast<char*>(record.data()), text, record.size() - 1);
    };
    lfo1 = addAs<AM_View_WireOut>("Wire Out", AM_Rect{20, 20, 24, 24});
    lfo1->setName("Wire@LFO1");
    lfo2 = addAs<AM_View_WireOut>("Wire Out", AM_Rect{20, 200, 24, 24});
    lfo2->setName("Wire@LFO2");
    for (size_t k = 0; k < selectors.size(); ++k) {
        auto* socket = addAs<AM_View_WireIn>("Wire In", AM_Rect{300, 20 + 70 * float(k), 24, 24});
        socket->connectParameterPort(AM_View_WireIn::kWireParam, viewInterface->getParameterInfo(selectors[k]));
        sockets.push_back(socket);
    }
    // With connectBoss off the parameters exist but no socket holds them, which leaves the sockets
    // to find them by name.
    if (options.boss && options.connectBoss) {
        sockets[0]->connectParameterPort(AM_View_WireIn::kWireSeqText, viewInterface->getParameterInfo(sequenceId));
        sockets[0]->connectParameterPort(AM_View_WireIn::kWireColourText, viewInterface->getParameterInfo(colourId));
    }
    // Sent last, because the sockets register with the boss here and all of them, with their
    // ports, have to be in place.
    root->sendMessage(AM_ViewMessage::kControlMask, AM_WireMessage::kInitialise, 0, nullptr);
}

WireEditor::~WireEditor() {
    // The views go first, while the cache is still running, so the sockets can withdraw their
    // jobs. Left to the member destructors, they would go after the worker had been stopped.
    viewMan.reset();
    AM_WireCache::stop();
}

vec2 WireEditor::socketPoint(int32_t k) const {
    const AM_Rect& r = sockets[size_t(k)]->getBounds();
    return vec2{r.x + r.width / 2, r.y + r.height / 2};
}

// The clock moves before the event is handled, so afterMs sets the time the editor sees between
// two events.
void WireEditor::press(vec2 p, uint32_t modifiers, uint32_t afterMs) {
    clock += afterMs;
    viewMan->setEventTime(clock);
    viewMan->handleMouseDown(p, modifiers);
}

void WireEditor::drag(vec2 p, uint32_t modifiers) {
    clock += 10;
    viewMan->setEventTime(clock);
    viewMan->handleMouseDrag(p, modifiers);
}

void WireEditor::release(vec2 p, uint32_t modifiers, uint32_t afterMs) {
    clock += afterMs;
    viewMan->setEventTime(clock);
    viewMan->handleMouseUp(p, modifiers);
}

void WireEditor::dragFromTo(vec2 a, vec2 b, uint32_t modifiers) {
    press(a, modifiers);
    // Four equal steps: from (0, 0) to (40, 80) the mouse passes (10, 20), (20, 40) and (30, 60),
    // and the last step lands on b itself before the release.
    for (int32_t i = 1; i <= 4; ++i)
        drag(vec2{a.x + (b.x - a.x) * float(i) / 4, a.y + (b.y - a.y) * float(i) / 4}, modifiers);
    release(b, modifiers, 300);
}

float WireEditor::selector(int32_t k) const { return engine.values[size_t(selectors[size_t(k)])]; }

// The engine's value is set first and the editor told afterwards, so both agree. No mouse event is
// involved.
void WireEditor::hostSets(int32_t k, float value) {
    engine.values[size_t(selectors[size_t(k)])] = value;
    viewInterface->extern_setParameter(selectors[size_t(k)], &value, false);
}

std::string WireEditor::engineText(int32_t id) const {
    // Using find avoids creating an empty record for a parameter that has no text yet.
    const auto it = viewInterface->records.find(id);
    return it != viewInterface->records.end() ? std::string(reinterpret_cast<const char*>(it->second.data())) : std::string();
}

void WireEditor::presetText(int32_t id, const std::string& text) {
    std::vector<uint8_t>& record = viewInterface->records[id];
    record.assign(size_t(engine.params[size_t(id)].maxValue), 0);
    std::strncpy(reinterpret_cast<char*>(record.data()), text.c_str(), record.size() - 1);
    // The float carries no text; the call tells the editor that the parameter changed. The record
    // has to be filled before it.
    const float marker = 0;
    viewInterface->extern_setParameter(id, &marker, false);
}

}  // namespace vexa_test
