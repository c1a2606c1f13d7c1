/*
 * Keeps a processor's audio and event buses in four ordered lists and answers the host's questions
 * about them. Declaring a bus appends it to its list, and its position there is the index used by
 * lookups and arrangement calls, so buses have to be declared before the host negotiates
 * arrangements. A sample format has to be accepted before its process set-up replaces the stored
 * one.
 */
#include "plugin/vst3/sdk/AudioEffect.h"

namespace Steinberg {
namespace Vst {

namespace {

// The cast is unchecked, so each list may hold only buses of the type its getter asks for.
template <typename BusClass>
BusClass* busAt(BusList& list, int32 index) {
    // The sign is tested first, as -1 cast to size_t would become a huge number.
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return nullptr;
    return static_cast<BusClass*>(list[static_cast<size_t>(index)].get());
}

template <typename BusClass, typename... Args>
BusClass* appendBus(BusList& list, Args... args) {
    auto* bus = new BusClass(args...);
    list.push_back(IPtr<Bus>(bus, false));  // the list takes the creation reference
    return bus;
}

}  // namespace

// These values hold until setupProcessing stores the host's own: real time, 32-bit samples, blocks
// of up to 1024 samples at 44.1 kHz.
AudioEffect::AudioEffect() {
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.sampleRate = 44100.0;
}

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType busType,
                                     int32 flags) {
    // The bus takes its type and flags before the arrangement, unlike the parameters of this
    // method.
    return appendBus<AudioBus>(audioInputs, name, busType, flags, arrangement);
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType busType,
                                      int32 flags) {
    return appendBus<AudioBus>(audioOutputs, name, busType, flags, arrangement);
}

EventBus* AudioEffect::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    return appendBus<EventBus>(eventInputs, name, busType, flags, channels);
}

EventBus* AudioEffect::addEventOutput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    return appendBus<EventBus>(eventOutputs, name, busType, flags, channels);
}

AudioBus* AudioEffect::getAudioInput(int32 index) { return busAt<AudioBus>(audioInputs, index); }
AudioBus* AudioEffect::getAudioOutput(int32 index) { return busAt<AudioBus>(audioOutputs, index); }
EventBus* AudioEffect::getEventInput(int32 index) { return busAt<EventBus>(eventInputs, index); }
EventBus* AudioEffect::getEventOutput(int32 index) { return busAt<EventBus>(eventOutputs, index); }

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
        return kInvalidArgument;
    // Both counts are checked before anything is changed, so a refused proposal leaves every bus
    // as it was. The match also keeps the lookups in the loops below from giving null.
    if (static_cast<size_t>(numIns) != audioInputs.size() || static_cast<size_t>(numOuts) != audioOutputs.size())
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        getAudioInput(i)->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        getAudioOutput(i)->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    // An unknown direction ends as null, just like an index out of range.
    AudioBus* bus = dir == kInput ? getAudioInput(index) : dir == kOutput ? getAudioOutput(index) : nullptr;
    if (bus == nullptr)
        return kInvalidArgument;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup) {
    // The check is a virtual call, so a subclass that accepts further sample sizes widens this
    // method too. A refused set-up leaves the stored one untouched.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

}  // namespace Vst
}  // namespace Steinberg
