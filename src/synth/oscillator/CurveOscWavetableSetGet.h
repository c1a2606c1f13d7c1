#pragma once
// The script method "WaveTable.set" / "WaveTable.get" of an oscillator: writes or reads one row
// of the oscillator's wave-table data (`WaTb`) from or into a script array. Signature "IIf": an
// integer result (1), an integer row (1..16) and a float array. Runs on the thread that runs the
// script, without locks, like every parameter change.
#include <cstdint>
#include <span>

#include "engine/script/AM_ScriptObjects.h"

class CurveOsc;

class CurveOscWavetableSetGet : public AM_AudioObjectMethod {
public:
    enum Mode : int32_t { kSet = 0, kGet = 1 };

    explicit CurveOscWavetableSetGet(int32_t mode);

    // The machine's call: the row from the integer argument, the elements of the float array
    // the second argument names from the calling machine's arrays.
    int32_t callInt() override;
    int32_t callInt(int32_t row, std::span<float> array);
    float callFloat() override;

    int32_t mode() const { return mode_; }
    // The bound oscillator a call addresses: instance number minus one (0 and 1 both give the
    // first), held to the bound ones; null when none is bound.
    CurveOsc* chosenOscillator() const;
    AM_AudioObject* target() const override;

private:
    int32_t mode_;
};
