/*
 * Connects script calls to the wave-table rows of an oscillator. getScriptMethods matches a dotted
 * name and hands back a new method object in set or get mode, or null. A later callInt resolves
 * the row and array arguments, picks one of the bound oscillators and runs the row operation that
 * the mode selects.
 */
#include "synth/oscillator/CurveOscWavetableSetGet.h"

#include <algorithm>
#include <cstring>

#include "engine/script/AM_ScriptLog.h"
#include "synth/oscillator/CurveOsc.h"

CurveOscWavetableSetGet::CurveOscWavetableSetGet(int32_t mode) : mode_(mode == kGet ? kGet : kSet) {
    std::strcpy(signature, "IIf");
    isInteger = 1;
}

CurveOsc* CurveOscWavetableSetGet::chosenOscillator() const {
    if (moduleCount <= 0)
        return nullptr;
    // With three modules bound, index 0 or 1 gives entry 0, 3 gives entry 2, and 9 is also held to
    // 2.
    const int32_t entry = std::clamp(index[0] != 0 ? index[0] - 1 : 0, 0, moduleCount - 1);
    return dynamic_cast<CurveOsc*>(modules[static_cast<size_t>(entry)]);
}

AM_AudioObject* CurveOscWavetableSetGet::target() const { return chosenOscillator(); }

int32_t CurveOscWavetableSetGet::callInt() {
    return callInt(arguments[0].i, arrays != nullptr ? arrays->floatArray(arguments[1].i) : std::span<float>());
}

int32_t CurveOscWavetableSetGet::callInt(int32_t row, std::span<float> array) {
    CurveOsc* osc = chosenOscillator();
    // The result is 1 here too, so a script can't tell from it whether a row was transferred.
    if (osc == nullptr)
        return 1;
    // The row operations clamp the row and the count themselves.
    const int32_t count = static_cast<int32_t>(std::min<size_t>(array.size(), 0x7fffffff));
    if (mode_ == kSet)
        osc->setWaveTableRow(row, array.data(), count);
    else
        osc->getWaveTableRow(row, array.data(), count);
    return 1;
}

float CurveOscWavetableSetGet::callFloat() {
    AM_ScriptLog::write("CurveOscWavetableSet::callFloat\n");
    return 0.0f;
}

AM_AudioObjectMethod* CurveOsc::getScriptMethods(const char* const* names, int32_t count) {
    if (names == nullptr || count < 2 || names[0] == nullptr || names[1] == nullptr)
        return nullptr;
    if (std::strcmp(names[0], "WaveTable") != 0)
        return nullptr;
    if (std::strcmp(names[1], "set") == 0) {
        AM_ScriptLog::write("okay, let's do CurveOsc.Wavetable.set()\n");
        return new CurveOscWavetableSetGet(CurveOscWavetableSetGet::kSet);
    }
    if (std::strcmp(names[1], "get") == 0) {
        AM_ScriptLog::write("okay, let's do CurveOsc.Wavetable.get()\n");
        return new CurveOscWavetableSetGet(CurveOscWavetableSetGet::kGet);
    }
    return nullptr;
}

AM_AudioObjectMethod* CurveOsc::getScriptMethods(const char* name, int32_t parts) {
    if (name == nullptr || parts < 2)
        return nullptr;
    const char* dot = std::strchr(name, '.');
    // The part before the dot may have at most 31 characters, leaving one byte of the buffer for
    // the terminator. A second dot rejects the name.
    if (dot == nullptr || dot - name >= 32 || std::strchr(dot + 1, '.') != nullptr)
        return nullptr;
    char first[32] = {};
    // memcpy adds no terminator; the zero-filled buffer supplies it.
    std::memcpy(first, name, static_cast<size_t>(dot - name));
    const char* names[2] = {first, dot + 1};
    return getScriptMethods(names, 2);
}
