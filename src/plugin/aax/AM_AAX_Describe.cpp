/*
 * Tells the AAX host which effects the library offers: the entry point walks the definition table
 * and builds, for each named record, a mono and a stereo component, the pointers to two factories
 * and the meter descriptions. A factory takes no arguments, so the record it serves is fixed at
 * compile time, one template instance per slot. The field numbers and sizes declared here must
 * agree with AM_AAX_AlgorithmContext, because the process procedures read the host's data through
 * that struct.
 */
#include "plugin/aax/AM_AAX_Describe.h"

#include <array>
#include <cstdio>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_Log.h"
#include "instrument/VexaKT.h"
#include "plugin/aax/AM_AAX_Algorithm.h"
#include "plugin/aax/AM_AAX_EffectGUI_Win.h"
#include "plugin/aax/AM_AAX_Parameters.h"
#include "plugin/aax/sdk/AAX_Entry.h"

namespace AM_AAX_Describe {

namespace {

struct MeterDescription {
    AAX_CTypeID id;
    const char* name;
    AAX_EMeterType type;
};

// The meters described for every effect, mono and stereo together. An id listed in kMonoMeters or
// kStereoMeters needs its entry here, or a component would name a meter that has no description.
constexpr std::array<MeterDescription, 6> kMeters = {{
    {AAX_fourCC("Min "), "Input", AAX_eMeterType_Input},
    {AAX_fourCC("MinL"), "LeftIn", AAX_eMeterType_Input},
    {AAX_fourCC("MinR"), "RightIn", AAX_eMeterType_Input},
    {AAX_fourCC("MdsO"), "Output", AAX_eMeterType_Output},
    {AAX_fourCC("MdsL"), "LeftOut", AAX_eMeterType_Output},
    {AAX_fourCC("MdsR"), "RightOut", AAX_eMeterType_Output},
}};

constexpr std::array<AAX_CTypeID, 2> kMonoMeters = {AAX_fourCC("Min "), AAX_fourCC("MdsO")};
constexpr std::array<AAX_CTypeID, 4> kStereoMeters = {AAX_fourCC("MinL"), AAX_fourCC("MinR"), AAX_fourCC("MdsL"),
                                                      AAX_fourCC("MdsR")};

// The host calls a bare function pointer and passes nothing that names the record, so each K gets
// its own function.
template <int32_t K>
AAX_CEffectParameters* createParameters() {
    AM_STD::log("Create %d", K);
    return new AM_AAX_Parameters(plugInDefinitions()[K]);
}

// Expands the indices 0 to N-1 into one function address each, so that entry k of the array makes
// the data model of record k.
template <size_t... K>
constexpr std::array<ParametersFactory, sizeof...(K)> makeFactories(std::index_sequence<K...>) {
    return {&createParameters<static_cast<int32_t>(K)>...};
}

// createParameters indexes the definition table without a range check, so there must be at least
// as many records as factories.
static_assert(VexaKTIds::kDefinitionCount >= kFactoryCount);
constexpr auto kFactories = makeFactories(std::make_index_sequence<kFactoryCount>{});

AAX_CEffectGUI* createGui() { return new AM_AAX_EffectGUI_Win; }

// The parts in which the mono and stereo components differ; describe gives both the same fields
// otherwise.
struct Component {
    std::span<const AAX_CTypeID> meters;
    AAX_CPropertyValue stemFormat;
    AAX_CPropertyValue nativeIdOffset;
    AAX_CProcessProc procedure;
};

}  // namespace

// Several record categories share one AAX category: 2 and 7 are both modulation, 4 and 8 both
// harmonic. An unknown number gives None and does not stop the description.
uint32_t categoryOf(int32_t category) {
    switch (category) {
    case 0: return AAX_ePlugInCategory_SWGenerators;
    case 1: return AAX_ePlugInCategory_Delay;
    case 2:
    case 7: return AAX_ePlugInCategory_Modulation;
    case 3: return AAX_ePlugInCategory_Reverb;
    case 4:
    case 8: return AAX_ePlugInCategory_Harmonic;
    case 5: return AAX_ePlugInCategory_EQ;
    case 6: return AAX_ePlugInCategory_Dynamics;
    default: return AAX_ePlugInCategory_None;
    }
}

// A name too long for the buffer is cut, and the text still ends in a zero when size is above 0. A
// null name leaves the middle empty, "com.ovra..aax.effect.id".
void effectIdOf(const char* name, char* out, size_t size) {
    std::snprintf(out, size, "com.ovra.%s.aax.effect.id", name != nullptr ? name : "");
}

// Gives null outside 0..15, unlike describe, which falls back to factory 0.
ParametersFactory parametersFactory(int32_t k) {
    return k >= 0 && k < kFactoryCount ? kFactories[static_cast<size_t>(k)] : nullptr;
}

GuiFactory guiFactory() { return &createGui; }

AAX_Result describe(AAX_IEffectDescriptor& descriptor, const PlugInDefinition& record, int32_t index) {
    AAX_IComponentDescriptor* component = descriptor.NewComponentDescriptor();
    if (component == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const char* name = record.name != nullptr ? record.name : "";
    descriptor.AddName(name);
    AM_STD::log("AAX processCategory %d", record.category);
    descriptor.AddCategory(categoryOf(record.category));

    // Decides both the side-chain field and the matching property below, so a component never has
    // one without the other.
    const bool sideChain = record.inputBusses == 2;
    char midiIn[96], midiOut[96], transport[96];
    std::snprintf(midiIn, sizeof midiIn, "%s MIDI In", name);
    std::snprintf(midiOut, sizeof midiOut, "%s MIDI Out", name);
    std::snprintf(transport, sizeof transport, "%s MIDI Transport", name);
    // One product id for all effects, taken from the first record of the product's own table even
    // when describeAll was given another table. That table must not be empty.
    const AAX_CPropertyValue productId = plugInDefinitions().front().plugInId;
    // The offsets keep the native ids of the two formats apart: a plugInId of 1000 gives 1008 for
    // mono and 1000 + 0x80010 = 525304 for stereo.
    const std::array<Component, 2> components = {{
        {kMonoMeters, AAX_eStemFormat_Mono, 8, &AM_AAX_AlgorithmProcessMono},
        {kStereoMeters, AAX_eStemFormat_Stereo, 0x80010, &AM_AAX_AlgorithmProcessStereo},
    }};
    for (const Component& c : components) {
        // The same descriptor object is filled for both formats, so the mono fields have to go
        // before the stereo ones are added.
        component->Clear();
        component->AddAudioIn(AM_AAX_Field::kAudioIn);
        component->AddAudioOut(AM_AAX_Field::kAudioOut);
        component->AddAudioBufferLength(AM_AAX_Field::kBufferLength);
        if (sideChain)
            component->AddSideChainIn(AM_AAX_Field::kSideChain);
        component->AddMeters(AM_AAX_Field::kMeters, c.meters.data(), static_cast<uint32_t>(c.meters.size()));
        // The size must match the int32_t that the bypass field of the context points to.
        component->AddDataInPort(AM_AAX_Field::kBypass, sizeof(int32_t), AAX_eDataInPortType_Unbuffered);
        component->AddMIDINode(AM_AAX_Field::kMidiIn, AAX_eMIDINodeType_LocalInput, midiIn, 0xffff);
        component->AddMIDINode(AM_AAX_Field::kMidiOut, AAX_eMIDINodeType_LocalOutput, midiOut, 0xffff);
        component->AddMIDINode(AM_AAX_Field::kTransport, AAX_eMIDINodeType_Transport, transport, 0xffff);
        AM_STD::logString("outDesc.AddPrivateData");
        // The field carries the engine pointer at its full width.
        component->AddPrivateData(AM_AAX_Field::kPrivateData, static_cast<int32_t>(sizeof(AM_AudioMan*)), 0);
        AM_STD::logString("/ outDesc.AddPrivateData");
        if (AAX_IPropertyMap* properties = component->NewPropertyMap()) {
            properties->AddProperty(AAX_eProperty_ManufacturerID, record.makerCode);
            properties->AddProperty(AAX_eProperty_ProductID, productId);
            properties->AddProperty(AAX_eProperty_InputStemFormat, c.stemFormat);
            properties->AddProperty(AAX_eProperty_OutputStemFormat, c.stemFormat);
            properties->AddProperty(AAX_eProperty_CanBypass, 1);
            if (sideChain)
                properties->AddProperty(AAX_eProperty_SupportsSideChainInput, 1);
            // Added as unsigned numbers, where a large id wraps around; signed overflow would be
            // undefined.
            const AAX_CPropertyValue nativeId = static_cast<AAX_CPropertyValue>(
                static_cast<uint32_t>(record.plugInId) + static_cast<uint32_t>(c.nativeIdOffset));
            AM_STD::log("aax NativeID %d", nativeId);
            properties->AddProperty(AAX_eProperty_PlugInID_Native, nativeId);
            component->AddProcessProc_Native(c.procedure, properties, nullptr, nullptr, nullptr);
        }
        descriptor.AddComponent(component);
    }

    // An index without a factory is logged and served by factory 0, which makes the data model of
    // record 0.
    int32_t slot = index;
    if (slot < 0 || slot >= kFactoryCount) {
        AM_STD::log("AAX: Invalid indexInPlugDef %d", index);
        slot = 0;
    }
    const ParametersFactory factory = kFactories[static_cast<size_t>(slot)];
    AM_STD::log("iProcPtr %X", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(factory)));
    // Id 0 carries the factory of the data model and id 1 that of the editor.
    descriptor.AddProcPtr(reinterpret_cast<void*>(factory), 0);
    AM_STD::logString("Describing AM_AAX_EffectGUI_...");
    descriptor.AddProcPtr(reinterpret_cast<void*>(&createGui), 1);

    for (const MeterDescription& m : kMeters) {
        // Each meter gets a property map of its own. Failing here returns an error, and
        // describeAll then does not add the effect.
        AAX_IPropertyMap* properties = descriptor.NewPropertyMap();
        if (properties == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        properties->AddProperty(AAX_eProperty_Meter_Type, m.type);
        properties->AddProperty(AAX_eProperty_Meter_Orientation, AAX_eMeterOrientation_Default);
        descriptor.AddMeterDescription(m.id, m.name, properties);
    }
    return AAX_SUCCESS;
}

AAX_Result describeAll(AAX_ICollection& collection, std::span<const PlugInDefinition> table) {
    AM_STD::logString("GetEffectDescriptions()");
    AAX_Result result = AAX_SUCCESS;
    // The first record without a name ends the walk, even when the span holds more.
    for (size_t i = 0; i < table.size() && table[i].name != nullptr; ++i) {
        AAX_IEffectDescriptor* descriptor = collection.NewDescriptor();
        // A record without a descriptor is left out, and the walk goes on with the next one.
        if (descriptor == nullptr) {
            result = AAX_ERROR_NULL_OBJECT;
            continue;
        }
        result = describe(*descriptor, table[i], static_cast<int32_t>(i));
        // The descriptor joins the collection only once it is fully described, under the id built
        // from the record's name.
        if (result == AAX_SUCCESS) {
            char id[128];
            effectIdOf(table[i].name, id, sizeof id);
            AM_STD::log("%d - %s", static_cast<int32_t>(i), id);
            collection.AddEffect(id, descriptor);
        }
    }
    collection.SetManufacturerName("Ovra");
    collection.AddPackageName("VexaKT");
    collection.SetPackageVersion(1);
    AM_STD::logString("GetEffectDescriptions() Done!");
    return result;
}

}  // namespace AM_AAX_Describe

AAX_Result GetEffectDescriptions(AAX_ICollection* collection) {
    if (collection == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return AM_AAX_Describe::describeAll(*collection, plugInDefinitions());
}
