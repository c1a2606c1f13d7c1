/*
 * Plays the host's side of the AAX interfaces in memory, so tests can drive the plug-in and then
 * look at what it asked for. The doubles answer from public fields that a test sets beforehand and
 * append what they receive to public vectors, which a test clears before the step it wants to
 * measure. On the describing side, a collection hands out effect descriptors, and these hand out
 * component descriptors and property maps; each owner keeps its children alive and passes its
 * failure switches down when it creates them. On the real-time side, the fixture's algorithm
 * context points straight at fixture members, so a test changes those, calls processStereo and
 * reads the output buffers.
 */
#pragma once
// A small AAX host for the adapter's tests: controller, automation delegate, the description
// interfaces (recording what the plug-in declares), MIDI nodes and a transport, and a fixture
// that makes one instance through the registered factory and wires its algorithm context.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "plugin/aax/AM_AAX_Algorithm.h"
#include "plugin/aax/AM_AAX_Describe.h"
#include "plugin/aax/AM_AAX_Parameters.h"
#include "plugin/aax/sdk/AAX_CEffectGUI.h"
#include "plugin/aax/sdk/AAX_Entry.h"
#include "plugin/aax/sdk/AAX_Host.h"

namespace vexa_aax_test {

// Answers with success unless a test says otherwise, and keeps packets and latencies in the order
// they came.
class TestController : public AAX_IController {
public:
    struct Packet {
        AAX_CFieldIndex field;
        std::vector<uint8_t> bytes;
    };
    AAX_Result PostPacket(AAX_CFieldIndex field, const void* payload, uint32_t size) override {
        // Fails before recording, so `packets` holds only what a host would have accepted.
        if (failPosts)
            return AAX_ERROR_NULL_OBJECT;
        const auto* p = static_cast<const uint8_t*>(payload);
        // Copies the payload, because the caller may reuse its memory after the call.
        packets.push_back({field, std::vector<uint8_t>(p, p + size)});
        return AAX_SUCCESS;
    }
    AAX_Result GetSampleRate(float* rate) const override {
        // An empty optional plays a host that knows no rate. The caller gets an error and its
        // variable keeps the value it had.
        if (!sampleRate)
            return AAX_ERROR_NULL_OBJECT;
        *rate = *sampleRate;
        return AAX_SUCCESS;
    }
    AAX_Result SetSignalLatency(int32_t samples) override {
        // Repeated values are kept too, so a test can count the reports as well as read them.
        latencies.push_back(samples);
        return AAX_SUCCESS;
    }

    bool failPosts = false;
    std::optional<float> sampleRate = 48000.0f;
    std::vector<Packet> packets;
    std::vector<int32_t> latencies;
};

// Keeps the value requests until the test delivers them, as a host answers them later.
class TestAutomation : public AAX_IAutomationDelegate {
public:
    AAX_Result RegisterParameter(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result UnregisterParameter(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result PostSetValueRequest(AAX_CParamID id, double value) override {
        // The identifier is stored as a string of its own, so the entry stays valid when the
        // caller's text is gone.
        requests.emplace_back(id, value);
        return AAX_SUCCESS;
    }
    AAX_Result PostTouchRequest(AAX_CParamID id) override {
        touches.emplace_back(id);
        return AAX_SUCCESS;
    }
    AAX_Result PostReleaseRequest(AAX_CParamID id) override {
        releases.emplace_back(id);
        return AAX_SUCCESS;
    }
    // The last request for an identifier, if any.
    std::optional<double> lastRequest(const std::string& id) const {
        // Searches from the newest entry back, since one parameter may have been requested several
        // times and the latest value is the one that counts.
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->first == id)
                return it->second;
        return std::nullopt;
    }
    // Plays the host's answer by sending the waiting requests back as parameter updates, oldest
    // first, so the last value for a parameter wins.
    void deliver(AAX_CEffectParameters& effect) {
        // The list is taken out before the loop because an update may post new requests. Adding to
        // the vector being walked could invalidate its iterators; this way new requests wait for
        // the next delivery.
        auto pending = std::move(requests);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly.
        requests.clear();
        for (const auto& [id, value] : pending)
            effect.UpdateParameterNormalizedValue(id.c_str(), value, AAX_eUpdateSource_Parameter);
    }

    std::vector<std::pair<std::string, double>> requests;
    std::vector<std::string> touches, releases;
};

// The host's view container: its native window, and what the editor asked of it.
class TestViewContainer : public AAX_IViewContainer {
public:
    // The native window may be null, for tests that need no real window. The container hands it
    // out but does not own it.
    explicit TestViewContainer(void* native = nullptr) : native_(native) {}
    void* GetPtr() override { return native_; }
    // Reports the field a test has set, which lets it simulate held keys without real keyboard
    // input.
    AAX_Result GetModifiers(uint32_t* out) override {
        if (out != nullptr)
            *out = modifiers;
        return AAX_SUCCESS;
    }
    AAX_Result SetViewSize(AAX_Point& size) override {
        // Only notes the wish; no window is resized.
        sizes.push_back(size);
        return AAX_SUCCESS;
    }
    AAX_Result HandleParameterMouseDown(AAX_CParamID id, uint32_t withModifiers) override {
        mouseDowns.emplace_back(id, withModifiers);
        return AAX_SUCCESS;
    }
    uint32_t modifiers = 0;
    std::vector<AAX_Point> sizes;
    std::vector<std::pair<std::string, uint32_t>> mouseDowns;

private:
    void* native_;
};

// ---- descriptions ----

class TestPropertyMap : public AAX_IPropertyMap {
public:
    AAX_CBoolean AddProperty(AAX_EProperty property, AAX_CPropertyValue value) override {
        // Adding the same property again replaces the earlier value.
        values[property] = value;
        return 1;
    }
    // Answers 0 for a property that was not added and then leaves *value untouched, so a caller
    // must check the result first.
    AAX_CBoolean GetProperty(AAX_EProperty property, AAX_CPropertyValue* value) const override {
        const auto it = values.find(property);
        if (it == values.end())
            return 0;
        *value = it->second;
        return 1;
    }
    std::map<int32_t, AAX_CPropertyValue> values;
};

// What one filled component declared.
struct ComponentRecord {
    std::vector<std::string> fields;  // in order, e.g. "audioIn 5", "midi 1 0 VexaKT MIDI In 65535"
    std::vector<AAX_CTypeID> meters;
    std::map<int32_t, AAX_CPropertyValue> properties;
    AAX_CProcessProc procedure = nullptr;
    // Compares the whole text, so every number in the declaration has to match and not just its
    // kind.
    bool hasField(const std::string& text) const {
        for (const auto& f : fields)
            if (f == text)
                return true;
        return false;
    }
};

// Collects the declarations of one component in `current` until Clear starts the next. The effect
// descriptor copies that record when the component is added.
class TestComponentDescriptor : public AAX_IComponentDescriptor {
public:
    AAX_Result Clear() override {
        // Drops the fields, meters, properties and procedure together, so nothing of one component
        // leaks into the next when the descriptor is reused.
        current = {};
        return AAX_SUCCESS;
    }
    AAX_Result AddAudioIn(AAX_CFieldIndex f) override { return add("audioIn " + std::to_string(f)); }
    AAX_Result AddAudioOut(AAX_CFieldIndex f) override { return add("audioOut " + std::to_string(f)); }
    AAX_Result AddAudioBufferLength(AAX_CFieldIndex f) override { return add("bufferLength " + std::to_string(f)); }
    AAX_Result AddSideChainIn(AAX_CFieldIndex f) override { return add("sideChain " + std::to_string(f)); }
    AAX_Result AddMeters(AAX_CFieldIndex f, const AAX_CTypeID* ids, uint32_t count) override {
        // The meter identifiers are kept apart from the text, which names just the field. A second
        // call replaces them.
        current.meters.assign(ids, ids + count);
        return add("meters " + std::to_string(f));
    }
    AAX_Result AddDataInPort(AAX_CFieldIndex f, uint32_t size, AAX_EDataInPortType type) override {
        // Enum values are written as plain numbers, so tests have to expect the number and not the
        // name.
        return add("dataIn " + std::to_string(f) + " " + std::to_string(size) + " " + std::to_string(type));
    }
    AAX_Result AddMIDINode(AAX_CFieldIndex f, AAX_EMIDINodeType type, const char* name, uint32_t mask) override {
        return add("midi " + std::to_string(f) + " " + std::to_string(type) + " " + name + " " + std::to_string(mask));
    }
    AAX_Result AddPrivateData(AAX_CFieldIndex f, int32_t size, uint32_t options) override {
        return add("private " + std::to_string(f) + " " + std::to_string(size) + " " + std::to_string(options));
    }
    AAX_IPropertyMap* NewPropertyMap() override {
        // Plays a host that cannot supply a map, so tests can follow the plug-in's error path.
        if (failPropertyMaps)
            return nullptr;
        // The map is owned here and handed out as a plain pointer. It stays valid when the vector
        // grows, since only the unique_ptr moves.
        maps.push_back(std::make_unique<TestPropertyMap>());
        return maps.back().get();
    }
    // Keeps the procedure and a copy of the properties as they are at this moment, so properties
    // have to be added before this call to show up in the record. The cast expects a map that came
    // from NewPropertyMap.
    AAX_Result AddProcessProc_Native(AAX_CProcessProc proc, AAX_IPropertyMap* properties, void*, void*,
                                     AAX_CSelector*) override {
        current.procedure = proc;
        if (properties != nullptr)
            current.properties = static_cast<TestPropertyMap*>(properties)->values;
        return AAX_SUCCESS;
    }

    bool failPropertyMaps = false;
    ComponentRecord current;
    std::vector<std::unique_ptr<TestPropertyMap>> maps;

private:
    AAX_Result add(std::string text) {
        current.fields.push_back(std::move(text));
        return AAX_SUCCESS;
    }
};

// Records one effect. Its failure switches are separate, so a test can break component creation,
// the components' property maps or the meters' maps one at a time.
class TestEffectDescriptor : public AAX_IEffectDescriptor {
public:
    struct Meter {
        AAX_CTypeID id;
        std::string name;
        std::map<int32_t, AAX_CPropertyValue> properties;
    };
    AAX_IComponentDescriptor* NewComponentDescriptor() override {
        if (failComponents)
            return nullptr;
        componentDescriptors.push_back(std::make_unique<TestComponentDescriptor>());
        // The switch is copied once, on creation; changing it on the effect later does not reach
        // descriptors already handed out.
        componentDescriptors.back()->failPropertyMaps = failComponentPropertyMaps;
        return componentDescriptors.back().get();
    }
    AAX_Result AddComponent(AAX_IComponentDescriptor* c) override {
        // Stores a copy of the record, so a descriptor can be cleared and filled again for the
        // next component without changing this one.
        components.push_back(static_cast<TestComponentDescriptor*>(c)->current);
        return AAX_SUCCESS;
    }
    AAX_Result AddName(const char* n) override {
        names.emplace_back(n);
        return AAX_SUCCESS;
    }
    AAX_Result AddCategory(uint32_t c) override {
        categories.push_back(c);
        return AAX_SUCCESS;
    }
    AAX_Result AddProcPtr(void* procedure, AAX_CProcPtrID id) override {
        // A second procedure for the same ID replaces the first, so the map shows the final state
        // and not the order of calls.
        procedures[id] = procedure;
        return AAX_SUCCESS;
    }
    AAX_IPropertyMap* NewPropertyMap() override {
        if (failMeterMaps)
            return nullptr;
        maps.push_back(std::make_unique<TestPropertyMap>());
        return maps.back().get();
    }
    AAX_Result AddMeterDescription(AAX_CTypeID id, const char* name, AAX_IPropertyMap* properties) override {
        // The properties are copied from the map here, so it must be filled before the call. It is
        // read without a null check and has to come from NewPropertyMap.
        meters.push_back({id, name, static_cast<TestPropertyMap*>(properties)->values});
        return AAX_SUCCESS;
    }

    bool failComponents = false, failComponentPropertyMaps = false, failMeterMaps = false;
    std::vector<std::unique_ptr<TestComponentDescriptor>> componentDescriptors;
    std::vector<std::unique_ptr<TestPropertyMap>> maps;
    std::vector<ComponentRecord> components;
    std::vector<std::string> names;
    std::vector<uint32_t> categories;
    std::map<int32_t, void*> procedures;
    std::vector<Meter> meters;
};

// The collection, reachable through a COM-style unknown as ACFRegisterPlugin expects it.
class TestCollection : public AAX_ICollection, public IACFUnknown {
public:
    // The new descriptor takes over the collection's switches, which must therefore be set before
    // the plug-in starts to describe itself.
    AAX_IEffectDescriptor* NewDescriptor() override {
        descriptors.push_back(std::make_unique<TestEffectDescriptor>());
        descriptors.back()->failComponents = failComponents;
        descriptors.back()->failComponentPropertyMaps = failComponentPropertyMaps;
        descriptors.back()->failMeterMaps = failMeterMaps;
        return descriptors.back().get();
    }
    AAX_Result AddEffect(const char* id, AAX_IEffectDescriptor* d) override {
        // Holds a plain pointer beside the name; the object belongs to `descriptors` and lives as
        // long as the collection.
        effects.emplace_back(id, static_cast<TestEffectDescriptor*>(d));
        return AAX_SUCCESS;
    }
    AAX_Result SetManufacturerName(const char* n) override {
        manufacturer = n;
        return AAX_SUCCESS;
    }
    AAX_Result AddPackageName(const char* n) override {
        packageNames.emplace_back(n);
        return AAX_SUCCESS;
    }
    AAX_Result SetPackageVersion(uint32_t v) override {
        packageVersion = v;
        return AAX_SUCCESS;
    }

    // Knows a single interface. With answersCollection off it refuses even that one, as an unknown
    // object without a collection would, and sets the output to null so that no stale pointer is
    // left.
    ACFRESULT QueryInterface(const acfUID& iid, void** object) override {
        if (!(iid == IID_AAX_ICollection) || !answersCollection) {
            *object = nullptr;
            return ACF_E_NOINTERFACE;
        }
        *object = static_cast<AAX_ICollection*>(this);
        // By the COM convention the caller receives a reference of its own and has to release it.
        AddRef();
        return ACF_OK;
    }
    uint32_t AddRef() override { return ++references; }
    // Only counts and does not delete, since the test owns the object. The count starts at 1, so a
    // balanced user leaves it at 1 again.
    uint32_t Release() override { return --references; }

    bool answersCollection = true;
    bool failComponents = false, failComponentPropertyMaps = false, failMeterMaps = false;
    uint32_t references = 1;
    std::vector<std::unique_ptr<TestEffectDescriptor>> descriptors;
    std::vector<std::pair<std::string, TestEffectDescriptor*>> effects;
    std::string manufacturer;
    std::vector<std::string> packageNames;
    uint32_t packageVersion = 0;
};

// ---- real-time ----

class TestTransport : public AAX_ITransport {
public:
    // Copies the field out as it stands. The transport does not advance by itself, so a test moves
    // the position between blocks.
    AAX_Result GetCurrentTempo(double* t) const override {
        *t = tempo;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentMeter(int32_t* n, int32_t* d) const override {
        *n = numerator;
        *d = denominator;
        return AAX_SUCCESS;
    }
    AAX_Result IsTransportPlaying(bool* p) const override {
        *p = playing;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentTickPosition(int64_t* t) const override {
        *t = tick;
        return AAX_SUCCESS;
    }
    // The loop bounds are delivered even when looping is off, so the flag has to be read along
    // with them.
    AAX_Result GetCurrentLoopPosition(bool* l, int64_t* s, int64_t* e) const override {
        *l = looping;
        *s = loopStart;
        *e = loopEnd;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentNativeSampleLocation(int64_t* s) const override {
        *s = sampleLocation;
        return AAX_SUCCESS;
    }
    // The bar is fixed at 1 and the sample position passed in is ignored; beat and ticks come from
    // the fields, whatever `tick` says.
    AAX_Result GetBarBeatPosition(int32_t* bars, int32_t* beats, int64_t* ticks, int64_t) const override {
        *bars = 1;
        *beats = beat;
        *ticks = displayTicks;
        return AAX_SUCCESS;
    }
    AAX_Result GetTicksPerQuarter(uint32_t* t) const override {
        *t = ticksPerQuarter;
        return AAX_SUCCESS;
    }

    // With the default tempo a quarter note lasts half a second, which is 24000 samples at 48 kHz
    // and 960 ticks.
    double tempo = 120.0;
    int32_t numerator = 4, denominator = 4, beat = 1;
    bool playing = true, looping = false;
    int64_t tick = 0, loopStart = 0, loopEnd = 0, sampleLocation = 0, displayTicks = 0;
    uint32_t ticksPerQuarter = 960;
};

// Serves as input, output or transport node. Events to be read go into `packets`, while those the
// plug-in sends land in `posted`, so the two do not mix.
class TestMidiNode : public AAX_IMIDINode {
public:
    // Points the stream at the vector anew on each call, because adding an event may have moved
    // its storage. Reading does not use the events up: the next block sees them again unless the
    // test clears them.
    AAX_CMidiStream* GetNodeBuffer() override {
        stream.mBufferSize = static_cast<uint32_t>(packets.size());
        stream.mBuffer = packets.data();
        return &stream;
    }
    AAX_Result PostMIDIPacket(AAX_CMidiPacket* packet) override {
        posted.push_back(*packet);
        return AAX_SUCCESS;
    }
    AAX_ITransport* GetTransport() override { return transport; }

    // Queues a three-byte message at a sample offset in the block; 0x90, 60, 100 would be a
    // note-on for middle C on the first channel. Events stay in the order they are added and are
    // not sorted by time.
    void add(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
        AAX_CMidiPacket p;
        p.mTimestamp = time;
        p.mLength = 3;
        p.mData[0] = status;
        p.mData[1] = data1;
        p.mData[2] = data2;
        packets.push_back(p);
    }

    std::vector<AAX_CMidiPacket> packets, posted;
    AAX_CMidiStream stream;
    AAX_ITransport* transport = nullptr;
};

// One instance as a host makes it: factory 0, Initialize, the private data reset, and an algorithm
// context with stereo buffers of `frames`.
class AAXInstance : public ::testing::Test {
protected:
    static constexpr int32_t kFrames = 256;

    // Follows the host's order: create, Initialize, then reset the private data, which needs the
    // engine that Initialize has made. The ASSERTs end the set-up at the first failure, and gtest
    // then skips the test body.
    void SetUp() override {
        effect.reset(static_cast<AM_AAX_Parameters*>(AM_AAX_Describe::parametersFactory(0)()));
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->Initialize(&controller, &automation), AAX_SUCCESS);
        ASSERT_NE(effect->getEngine(), nullptr);
        // Writes the engine's address into engineSlot. The context gets the address of that slot
        // and so finds the engine through it.
        ASSERT_EQ(effect->ResetFieldData(AM_AAX_Field::kPrivateData, &engineSlot, sizeof engineSlot), AAX_SUCCESS);
        for (int c = 0; c < 2; ++c) {
            input[c].assign(kFrames, 0.0f);
            output[c].assign(kFrames, 0.0f);
            // These pointers stay right only as long as the vectors are not resized. A test should
            // change samples in place.
            inputPointers[c] = input[c].data();
            outputPointers[c] = output[c].data();
        }
        // Only this node leads to a transport; the two MIDI nodes keep theirs null.
        transportNode.transport = &transport;
        context.bypass = &bypass;
        context.midiIn = &midiIn;
        context.midiOut = &midiOut;
        context.transport = &transportNode;
        context.engine = &engineSlot;
        context.inputs = inputPointers;
        context.outputs = outputPointers;
        // The length is read through a pointer, so a test can shorten a block by setting `frames`,
        // for instance to 64. It must not go above 256, the size of the buffers.
        context.bufferLength = &frames;
        context.sideChain = &sideChain;
    }
    // Runs even when SetUp stopped early or a test has already released the instance, hence the
    // null check.
    void TearDown() override {
        if (effect != nullptr)
            effect->Uninitialize();
        effect.reset();
    }

    // Passes a list with one context, given by its start and the position one past its end, as a
    // host would pass several instances in one call.
    void processStereo() {
        void* instances[] = {&context};
        AM_AAX_AlgorithmProcessStereo(instances, instances + 1);
    }

    // The identifier of the first published parameter that matches, "" for none.
    template <typename Predicate>
    std::string findPublished(Predicate predicate) {
        AM_AudioMan* engine = effect->getEngine();
        for (int32_t p = 0; p < engine->getNumParameters(true); ++p) {
            const ParamInfo* info = engine->getParamInfo(p, true);
            // The first match in published order wins, so a predicate has to be narrow enough for
            // what the test goes on to do.
            if (info != nullptr && predicate(*info)) {
                char id[16];
                AM_AAX_identifierOf(p, id, sizeof id);
                return id;
            }
        }
        // An empty result means that nothing matched. Tests should assert on it before parsing,
        // since an identifier without digits parses to 0.
        return {};
    }

    TestController controller;
    TestAutomation automation;
    // Declared after the controller and the automation delegate, so it is destroyed before them
    // and never outlives the objects it was given.
    std::unique_ptr<AM_AAX_Parameters> effect;
    AM_AudioMan* engineSlot = nullptr;
    std::vector<float> input[2], output[2];
    float* inputPointers[2] = {};
    float* outputPointers[2] = {};
    int32_t bypass = 0, frames = kFrames, sideChain = 0;
    TestMidiNode midiIn, midiOut, transportNode;
    TestTransport transport;
    AM_AAX_AlgorithmContext context;
};

}  // namespace vexa_aax_test
