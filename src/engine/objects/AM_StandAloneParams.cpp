/*
 * Describes two parameters and hands out pointers into the object's shared slice, where their
 * values live. The descriptors and the sample list text are static, built on first use and common
 * to all instances. Parameter pointers exist once a shared slice is attached, and stateReady
 * clears the voice slices once those are attached.
 */
#include "engine/objects/AM_StandAloneParams.h"

#include <array>
#include <cstring>

#include "foundation/AM_Format.h"

namespace {

const std::array<ParamInfo, 2>& descriptors() {
    static const std::array<ParamInfo, 2> infos = [] {
        std::array<ParamInfo, 2> p{
            ParamInfo("IF", "Audio Interface", AM_ParamType::kStepped, 0.0f, 100.0f, 0.0f, ""),
            ParamInfo("IFList", "Interface List", AM_ParamType::kComplexText, 0.0f,
                      static_cast<float>(AM_StandAloneParams::kListCapacity), 1.0f, ""),
        };
        for (int32_t i = 0; i < 2; ++i) {
            p[static_cast<size_t>(i)].flags |= 0x180;
            // The local index equals the array position, which is also the index that
            // getParameterPointer switches on.
            p[static_cast<size_t>(i)].localIndex = i;
        }
        return p;
    }();
    return infos;
}

}  // namespace

AM_StandAloneParams::AM_StandAloneParams(AM_AudioMan* owner) : AM_AudioObject(owner, "StdAlne: StandAloneParams") {
    categoryMask_ |= AM_Kind::kAudioModulator;
    // Must agree with the size of the descriptor array and with the index tests below.
    parameterCount_ = 2;
    requiredChannels_ = 2;
}

const ParamInfo* AM_StandAloneParams::getParameterInfo(int32_t index) {
    return index >= 0 && index < 2 ? &descriptors()[static_cast<size_t>(index)] : nullptr;
}

void* AM_StandAloneParams::getParameterPointer(int32_t index) {
    auto* shared = reinterpret_cast<SharedState*>(sharedState_);
    if (shared == nullptr)
        return nullptr;
    if (index == 0)
        return &shared->interfaceNumber;
    if (index == 1)
        return shared->interfaceList;
    return nullptr;
}

void* AM_StandAloneParams::getParameterData(int32_t index) {
    if (index != 1)
        return nullptr;
    static const std::array<char, 32> text = [] {
        std::array<char, 32> t{};
        AM_STD::sprintv(t.data(), t.size(), "%s,%s", "comma separated", "list");
        return t;
    }();
    // The buffer is shared by all instances, so a write through this pointer would change the text
    // for each of them.
    return const_cast<char*>(text.data());
}

void AM_StandAloneParams::stateReady(AM_HostInfo*) {
    if (voiceState_ == nullptr)
        return;
    // Rounds the stride down to a multiple of 4, so 18 becomes 16 and each cleared word stays
    // aligned relative to the first.
    const ptrdiff_t step = replicaStride_ & ~3;
    for (int32_t k = 0; k < replicaCount_; ++k)
        std::memset(voiceState_ + k * step, 0, 4);
}
