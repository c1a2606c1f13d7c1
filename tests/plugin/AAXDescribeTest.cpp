// What the plug-in tells an AAX host when it registers: the effects of the definition table with
// their category, components, properties, meters and factories.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>

#include "AAXTestHost.h"
#include "instrument/VexaKT.h"
#include "plugin/aax/AM_AAX_EffectGUI_Win.h"

using namespace vexa_aax_test;

namespace {

// Starts from the real first record, so the fields not set here keep valid values. A null name
// makes a record that describeAll passes over.
PlugInDefinition record(const char* name, int32_t category, int32_t inputBusses) {
    PlugInDefinition d = plugInDefinitions().front();
    d.name = name;
    d.category = category;
    d.inputBusses = inputBusses;
    return d;
}

}  // namespace

TEST(AAXDescribe, RegisteringDescribesTheInstrumentWithAMonoAndAStereoComponent) {
    TestCollection collection;
    IACFPluginDefinition* definition = nullptr;
    ASSERT_EQ(ACFRegisterPlugin(&collection, &definition), ACF_OK);
    // The definition handed back is the host's collection itself, compared through the common base
    // interface.
    EXPECT_EQ(definition, static_cast<IACFUnknown*>(&collection));
    EXPECT_EQ(collection.references, 2u) << "the definition handed back holds a reference";

    ASSERT_EQ(collection.effects.size(), 1u);
    EXPECT_EQ(collection.effects[0].first, "com.ovra.VexaKT.aax.effect.id");
    EXPECT_EQ(collection.manufacturer, "Ovra");
    EXPECT_EQ(collection.packageNames, std::vector<std::string>{"VexaKT"});
    EXPECT_EQ(collection.packageVersion, 1u);

    const TestEffectDescriptor& effect = *collection.effects[0].second;
    EXPECT_EQ(effect.names, std::vector<std::string>{"VexaKT"});
    EXPECT_EQ(effect.categories, std::vector<uint32_t>{2048u});
    // Factories are compared by address, so parametersFactory has to return the same function each
    // time it is asked for an index.
    EXPECT_EQ(effect.procedures.at(0), reinterpret_cast<void*>(AM_AAX_Describe::parametersFactory(0)));
    EXPECT_EQ(effect.procedures.at(1), reinterpret_cast<void*>(AM_AAX_Describe::guiFactory()));

    ASSERT_EQ(effect.components.size(), 2u);
    // What differs between the two components; the fields and the remaining properties are checked
    // against common values below.
    struct Expected {
        std::vector<AAX_CTypeID> meters;
        int32_t stem;
        uint32_t nativeId;
        AAX_CProcessProc procedure;
    };
    const uint32_t id = AAX_fourCC("VeKT");
    // Mono comes first, then stereo, as the components are registered. Each has its own native id,
    // derived from the plug-in's id by a fixed offset, so the two never share one.
    const std::array<Expected, 2> expected = {{
        {{AAX_fourCC("Min "), AAX_fourCC("MdsO")}, 1, id + 8, &AM_AAX_AlgorithmProcessMono},
        {{AAX_fourCC("MinL"), AAX_fourCC("MinR"), AAX_fourCC("MdsL"), AAX_fourCC("MdsR")}, 65538, id + 0x80010,
         &AM_AAX_AlgorithmProcessStereo},
    }};
    for (size_t i = 0; i < 2; ++i) {
        const ComponentRecord& c = effect.components[i];
        // The whole list is compared, order included: a field added, dropped or moved in the
        // description fails here. The private field is as large as one pointer, matching the
        // engine pointer the data model writes into it.
        const std::vector<std::string> fields = {
            "audioIn 5", "audioOut 6", "bufferLength 7", "meters 8", "dataIn 0 4 1",
            "midi 1 0 VexaKT MIDI In 65535", "midi 2 1 VexaKT MIDI Out 65535", "midi 3 3 VexaKT MIDI Transport 65535",
            "private 4 " + std::to_string(sizeof(void*)) + " 0"};
        EXPECT_EQ(c.fields, fields) << i;
        EXPECT_EQ(c.meters, expected[i].meters) << i;
        EXPECT_EQ(c.procedure, expected[i].procedure) << i;
        // The maps must be equal, so an extra property fails as well. Property 116, which goes
        // with a side chain, must therefore be absent here.
        const std::map<int32_t, AAX_CPropertyValue> properties = {
            {11, static_cast<int32_t>(AAX_fourCC("OvMf"))}, {12, static_cast<int32_t>(id)},
            {13, static_cast<int32_t>(expected[i].nativeId)}, {51, expected[i].stem}, {52, expected[i].stem},
            {60, 1}};
        EXPECT_EQ(c.properties, properties) << i;
    }

    struct Meter {
        const char* id;
        const char* name;
        int32_t type;
    };
    // One set of six serves both components: mono uses "Min " and "MdsO", stereo the four left and
    // right ones.
    const std::array<Meter, 6> meters = {{{"Min ", "Input", 0}, {"MinL", "LeftIn", 0}, {"MinR", "RightIn", 0},
                                          {"MdsO", "Output", 1}, {"MdsL", "LeftOut", 1}, {"MdsR", "RightOut", 1}}};
    ASSERT_EQ(effect.meters.size(), meters.size());
    for (size_t i = 0; i < meters.size(); ++i) {
        // The fifth character stays 0, which gives the copied four the same form as a string
        // literal.
        char code[5] = {};
        std::memcpy(code, meters[i].id, 4);
        EXPECT_EQ(effect.meters[i].id, AAX_fourCC(code));
        EXPECT_EQ(effect.meters[i].name, meters[i].name);
        // Property 200 tells input meters (0) from output meters (1); 201 is 0 for all six.
        EXPECT_EQ(effect.meters[i].properties, (std::map<int32_t, AAX_CPropertyValue>{{200, meters[i].type}, {201, 0}}));
    }
}

TEST(AAXDescribe, AHostWithoutACollectionIsRefused) {
    TestCollection collection;
    collection.answersCollection = false;
    // A non-null marker that is never dereferenced: finding null afterwards proves that the call
    // wrote the pointer even though it failed.
    IACFPluginDefinition* definition = reinterpret_cast<IACFPluginDefinition*>(1);
    EXPECT_EQ(ACFRegisterPlugin(&collection, &definition), ACF_E_NOINTERFACE);
    EXPECT_EQ(definition, nullptr);
    // No host at all is a different error from a host that lacks the collection interface.
    EXPECT_EQ(ACFRegisterPlugin(nullptr, &definition), ACF_E_POINTER);
    void* factory = reinterpret_cast<void*>(1);
    EXPECT_EQ(ACFGetClassFactory(nullptr, IID_AAX_ICollection, IID_AAX_ICollection, &factory), ACF_E_CLASSNOTREG);
    EXPECT_EQ(factory, nullptr);
}

TEST(AAXDescribe, CategoriesMapToTheHostsCategories) {
    struct Case {
        int32_t category;
        uint32_t aax;
    };
    // Several categories share one host value: 2 and 7 both give 32, 4 and 8 both give 64. Values
    // outside the table, such as 9 and -1, give 0.
    for (const Case& c : {Case{0, 2048}, Case{1, 16}, Case{2, 32}, Case{7, 32}, Case{3, 8}, Case{4, 64}, Case{8, 64},
                          Case{5, 1}, Case{6, 2}, Case{9, 0}, Case{-1, 0}})
        EXPECT_EQ(AM_AAX_Describe::categoryOf(c.category), c.aax) << c.category;
}

TEST(AAXDescribe, EveryNamedRecordIsAnEffectAndTwoInputBusesDeclareTheSideChain) {
    // "One" has two input buses and an unmapped category, "Two" has neither, and the third record
    // has no name, so three records make two effects.
    const std::array<PlugInDefinition, 3> table = {record("One", 9, 2), record("Two", 0, 0), record(nullptr, 0, 0)};
    TestCollection collection;
    ASSERT_EQ(AM_AAX_Describe::describeAll(collection, table), AAX_SUCCESS);
    ASSERT_EQ(collection.effects.size(), 2u);
    EXPECT_EQ(collection.effects[0].first, "com.ovra.One.aax.effect.id");
    EXPECT_EQ(collection.effects[1].first, "com.ovra.Two.aax.effect.id");
    EXPECT_EQ(collection.effects[0].second->categories, std::vector<uint32_t>{0u});
    for (const auto& [id, effect] : collection.effects) {
        const bool sideChain = id == "com.ovra.One.aax.effect.id";
        for (const ComponentRecord& c : effect->components) {
            // The side chain needs both the field and property 116, on the mono and the stereo
            // component alike. "Two" must have neither.
            EXPECT_EQ(c.hasField("sideChain 9"), sideChain) << id;
            EXPECT_EQ(c.properties.count(116), sideChain ? 1u : 0u) << id;
            if (sideChain) {
                EXPECT_EQ(c.properties.at(116), 1);
            }
        }
    }
    // The second record gets the factory of index 1, so each effect creates the data model of its
    // own record.
    EXPECT_EQ(collection.effects[1].second->procedures.at(0),
              reinterpret_cast<void*>(AM_AAX_Describe::parametersFactory(1)));
}

TEST(AAXDescribe, MissingHostObjectsEndARecordsDescriptionCleanly) {
    const std::array<PlugInDefinition, 1> table = {record("One", 0, 0)};
    {
        TestCollection collection;
        collection.failComponents = true;
        // An effect that cannot be described completely is not added at all, so the host never
        // lists half of one.
        EXPECT_EQ(AM_AAX_Describe::describeAll(collection, table), AAX_ERROR_NULL_OBJECT);
        EXPECT_TRUE(collection.effects.empty());
        EXPECT_EQ(collection.manufacturer, "Ovra") << "the package is described all the same";
    }
    {
        TestCollection collection;
        collection.failMeterMaps = true;
        EXPECT_EQ(AM_AAX_Describe::describeAll(collection, table), AAX_ERROR_NULL_OBJECT);
        EXPECT_TRUE(collection.effects.empty());
    }
    {
        // Without a property map a component has no properties and no procedure, and is still added.
        TestCollection collection;
        collection.failComponentPropertyMaps = true;
        ASSERT_EQ(AM_AAX_Describe::describeAll(collection, table), AAX_SUCCESS);
        ASSERT_EQ(collection.effects.size(), 1u);
        const auto& components = collection.effects[0].second->components;
        // Both components are there, although neither got a property map.
        ASSERT_EQ(components.size(), 2u);
        for (const ComponentRecord& c : components) {
            EXPECT_TRUE(c.properties.empty());
            EXPECT_EQ(c.procedure, nullptr);
        }
    }
}

TEST(AAXDescribe, FactoriesMakeTheDataModelOfTheirRecordAndAnEditorWithoutAView) {
    // An index without a factory yields null instead of a function, so a caller has to check
    // before calling.
    EXPECT_EQ(AM_AAX_Describe::parametersFactory(16), nullptr);
    // The second pair of parentheses calls the factory; the caller owns the object it returns.
    std::unique_ptr<AAX_CEffectParameters> made(AM_AAX_Describe::parametersFactory(0)());
    auto* parameters = dynamic_cast<AM_AAX_Parameters*>(made.get());
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->getPlugInId(), AAX_fourCC("VeKT"));
    EXPECT_EQ(parameters->getEngine(), nullptr) << "the engine comes with Initialize";

    std::unique_ptr<AAX_CEffectGUI> gui(AM_AAX_Describe::guiFactory()());
    ASSERT_NE(dynamic_cast<AM_AAX_EffectGUI_Win*>(gui.get()), nullptr);
    AAX_Point size;
    ASSERT_EQ(gui->GetViewSize(&size), AAX_SUCCESS);
    // 300 by 300 is the answer while no view exists to give a size.
    EXPECT_EQ(size.vert, 300.0f);
    EXPECT_EQ(size.horz, 300.0f);
}

TEST(AAXDescribe, TheBuiltLibraryRegistersAndMakesAWorkingInstanceThroughItsEntries) {
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call. RTLD_LOCAL keeps
    // the library's symbols from serving later lookups by others, and RTLD_NODELETE leaves its
    // code mapped after dlclose.
    void* library = ::dlopen(VEXA_VST3_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // The test program has functions of the same names, so the entries are looked up through the
    // library's handle. decltype only borrows their signatures.
    auto* registerPlugin = reinterpret_cast<decltype(&ACFRegisterPlugin)>(::dlsym(library, "ACFRegisterPlugin"));
    auto* canUnload = reinterpret_cast<decltype(&ACFCanUnloadNow)>(::dlsym(library, "ACFCanUnloadNow"));
    auto* startup = reinterpret_cast<decltype(&ACFStartup)>(::dlsym(library, "ACFStartup"));
    auto* shutdown = reinterpret_cast<decltype(&ACFShutdown)>(::dlsym(library, "ACFShutdown"));
    ASSERT_TRUE(registerPlugin && canUnload && startup && shutdown);

    TestCollection collection;
    // The entries are used in a host's order: startup, registration, instances, and shutdown once
    // the instances are gone.
    EXPECT_EQ(startup(&collection), ACF_OK);
    IACFPluginDefinition* definition = nullptr;
    ASSERT_EQ(registerPlugin(&collection, &definition), ACF_OK);
    ASSERT_EQ(collection.effects.size(), 1u);
    EXPECT_EQ(collection.effects[0].first, "com.ovra.VexaKT.aax.effect.id");

    // The collection keeps procedures as untyped pointers, so this one must be cast back to its
    // exact signature before the call.
    auto* make = reinterpret_cast<AAX_CEffectParameters* (*)()>(collection.effects[0].second->procedures.at(0));
    std::unique_ptr<AAX_CEffectParameters> instance(make());
    ASSERT_NE(instance, nullptr);
    // An instance that merely exists, not yet initialised, already keeps the library loaded.
    EXPECT_EQ(canUnload(&collection), ACF_FALSE);
    TestController controller;
    ASSERT_EQ(instance->Initialize(&controller, nullptr), AAX_SUCCESS);
    int32_t count = 0;
    instance->GetNumberOfParameters(&count);
    EXPECT_GT(count, 1);
    // Initialize reports the latency to the controller exactly once.
    EXPECT_EQ(controller.latencies.size(), 1u);
    EXPECT_EQ(instance->Uninitialize(), AAX_SUCCESS);
    // The object's destructor is code of the library, so it is deleted here, before dlclose,
    // rather than at the end of the scope. Only then may canUnload agree.
    instance.reset();
    EXPECT_EQ(canUnload(&collection), ACF_OK);
    EXPECT_EQ(shutdown(&collection), ACF_OK);
    ::dlclose(library);
}
