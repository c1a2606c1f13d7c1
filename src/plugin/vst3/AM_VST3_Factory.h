#pragma once
// The library's VST 3 entry: GetPluginFactory (declared by the SDK) publishes a factory with the one
// instrument class of the product. The factory's texts are filled once; any thread may ask.
#include "pluginterfaces/base/funknown.h"

namespace AM_VST3 {

// The class ID hosts store in their projects to find the instrument again: it never changes.
extern const Steinberg::FUID kProcessorClassId;

// The factory's creation function for the instrument class: the new instance with one reference,
// or null (with a log line) when none can be made.
Steinberg::FUnknown* createInstance(void* context);

}  // namespace AM_VST3
