/*
 * Publishes the instrument to VST 3 hosts. GetPluginFactory hands out the shared factory, with
 * buildFactory as the function that makes it; buildFactory registers one class record together
 * with createInstance, which constructs the processor. The factory and class records are
 * function-local statics, filled on first use.
 */
#include "plugin/vst3/AM_VST3_Factory.h"

#include <cstdio>

#include "foundation/AM_Log.h"
#include "plugin/vst3/AM_VST3_EngineCalls.h"
#include "plugin/vst3/AM_VST3_Processor.h"
#include "plugin/vst3/sdk/CPluginFactory.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace AM_VST3 {

const Steinberg::FUID kProcessorClassId(0xFC87A2C7, 0x46334E31, 0x87D469D9, 0x0DD4F845);

namespace {

constexpr int kVersionMajor = 1, kVersionMinor = 1, kVersionSub = 1;

const Steinberg::PFactoryInfo& factoryInfo() {
    static const Steinberg::PFactoryInfo info("Ovra", "https://www.ovra.com", "mailto:support@ovra.com",
                                              Steinberg::PFactoryInfo::kUnicode);
    return info;
}

const Steinberg::PClassInfo2& processorClassInfo() {
    // The lambda runs once, under the language's guard for local statics, because the version text
    // has to be formatted before the record can be constructed. The three numbers give "1.1.1".
    static const Steinberg::PClassInfo2 info = [] {
        char version[Steinberg::PClassInfo2::kVersionSize];
        std::snprintf(version, sizeof(version), "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionSub);
        Steinberg::TUID cid;
        kProcessorClassId.toTUID(cid);
        return Steinberg::PClassInfo2(cid, Steinberg::PClassInfo::kManyInstances, kVstAudioEffectClass, "VexaKT",
                                      Steinberg::Vst::kSimpleModeSupported, "Instrument|Ovra", "Ovra", version,
                                      "VST 3.7.0");
    }();
    return info;
}

Steinberg::CPluginFactory* buildFactory() {
    auto* factory = new Steinberg::CPluginFactory(factoryInfo());
    factory->registerClass(&processorClassInfo(), &createInstance, nullptr);
    return factory;
}

}  // namespace

Steinberg::FUnknown* createInstance(void* /*context*/) {
    // An instance without the engine would be a silent instrument that saves empty states into
    // the host's projects.
    if (!AM_VST3_Engine::available()) {
        AM_STD::log("WARNING: AM_VST3::createInstance - this build has no instrument engine, no instance created");
        return nullptr;
    }
    auto* processor = new AM_VST3_Processor_VeKT;
    // The processor reaches FUnknown through several interface bases, so a direct conversion would
    // be ambiguous; going by IAudioProcessor picks one of them.
    return static_cast<Steinberg::Vst::IAudioProcessor*>(processor);
}

}  // namespace AM_VST3

Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    return Steinberg::CPluginFactory::acquireShared(&AM_VST3::buildFactory);
}
