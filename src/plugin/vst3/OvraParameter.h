#pragma once
// The VST 3 view of one engine parameter, built on the stack from its descriptor whenever the
// edit controller needs the parameter's host-side information, texts or conversions; nothing
// keeps it. Conversions are computed in single precision, as the engine stores its values.
#include "engine/objects/ParamInfo.h"
#include "public.sdk/source/vst/vstparameters.h"

class OvraParameter : public Steinberg::Vst::Parameter {
public:
    // VST 3 parameter IDs of the engine's parameters that are not published.
    static constexpr Steinberg::Vst::ParamID kInternalIdBase = 100000;

    explicit OvraParameter(const ParamInfo& info);

    // The published index of a published parameter, else 100000 + its internal index.
    static Steinberg::Vst::ParamID idOf(const ParamInfo& info);
    // (plain - min) / (max - min) clamped to 0..1; 0 for an empty range or a value that is no number.
    static float normalize(const ParamInfo& info, float plain);
    // min + (max - min) * v, the minimum for an empty range; integers (type 0) rounded when `round`.
    static float denormalize(const ParamInfo& info, float normalized, bool round);
    // The number of steps a host shows: max - min for integers (type 0), else 0.
    static Steinberg::int32 stepCountOf(const ParamInfo& info);

    void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::Vst::String128 string) const override;
    // False for an empty text; a text without a number gives 0.
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const override;
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue valueNormalized) const override;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plainValue) const override;

    virtual bool canAutomate() const { return (info.flags & Steinberg::Vst::ParameterInfo::kCanAutomate) != 0; }

    const ParamInfo& paramInfo() const { return param_; }

private:
    ParamInfo param_;
};

// UTF-16 text helpers shared by the adapter: ASCII-safe copies between char and char16 buffers.
namespace AM_VST3_Text {
// Copies at most capacity - 1 characters of UTF-8 `text` as UTF-16, terminated.
void toUtf16(const char* text, Steinberg::Vst::TChar* out, int capacity);
// Copies UTF-16 `text` as UTF-8 into out (capacity bytes, terminated).
void toUtf8(const Steinberg::Vst::TChar* text, char* out, int capacity);
}  // namespace AM_VST3_Text
