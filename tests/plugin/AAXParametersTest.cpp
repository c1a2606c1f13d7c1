// The AAX data model driven by a test host: its parameters by identifier, the host's changes and
// the bypass, the state chunk, the custom-data blocks and the engine's notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <thread>

#include <unistd.h>

#include "AAXTestHost.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "instrument/VexaKT.h"
#include "support/LogCapture.h"

using namespace vexa_aax_test;
using namespace AM_AAX_Custom;

namespace {

using AAXParameters = AAXInstance;

// Spells a published index as the adapter does, in lower-case hex without padding, so 26 gives
// "1a". The returned string copies the text out of the local buffer.
std::string identifier(int32_t published) {
    char id[16];
    AM_AAX_identifierOf(published, id, sizeof id);
    return id;
}

// A host's chunk record with room for `size` data bytes.
struct ChunkBuffer {
    // The vector zero-fills its bytes, so fSize starts at 0 and a call that writes nothing leaves
    // it at 0, which later checks rely on. A size of 0 still leaves room for the record itself.
    explicit ChunkBuffer(uint32_t size) : bytes(sizeof(AAX_SPlugInChunk) + size) {}
    AAX_SPlugInChunk* get() { return reinterpret_cast<AAX_SPlugInChunk*>(bytes.data()); }
    std::vector<uint8_t> bytes;
};

// Asks for the size first, because GetChunk has text to hand over only after that query, and makes
// the record from the answer. The checks are EXPECTs because gtest's ASSERT macros return without
// a value and do not compile in a function that returns one.
ChunkBuffer fetchChunk(AM_AAX_Parameters& effect) {
    uint32_t size = 0;
    EXPECT_EQ(effect.GetChunkSize(VexaKTIds::kChunkId, &size), AAX_SUCCESS);
    ChunkBuffer chunk(size);
    EXPECT_EQ(effect.GetChunk(VexaKTIds::kChunkId, chunk.get()), AAX_SUCCESS);
    EXPECT_EQ(chunk.get()->fSize, static_cast<int32_t>(size));
    return chunk;
}

// Stands in for an open editor. It keeps single parameter changes apart from preset changes, so a
// test can tell which of the two calls a notification led to.
class RecordingEditor : public AM_AAX_EditorLink {
public:
    void extern_setParameter(int32_t index, const float* value, int32_t) override {
        // The value arrives by pointer and is copied here, so the record does not depend on the
        // caller's storage.
        changes.emplace_back(index, *value);
    }
    void presentPresetChanged() override { ++presetChanges; }
    std::vector<std::pair<int32_t, float>> changes;
    int32_t presetChanges = 0;
};

}  // namespace

// Goes through the engine's published indices and checks that an identifier finds a parameter
// exactly when its index is not a meter. The bypass lies outside that range and is checked by its
// own identifier.
TEST_F(AAXParameters, PresentsTheBypassAndEveryPublishedParameterButMetersByHexIdentifier) {
    AM_AudioMan* engine = effect->getEngine();
    const int32_t published = engine->getNumParameters(true);
    // Index 26 is read further down without a null check, so the test stops here if the engine
    // publishes fewer than 27 parameters.
    ASSERT_GT(published, 26);
    int32_t meters = 0;
    for (int32_t p = 0; p < published; ++p) {
        const ParamInfo* info = engine->getParamInfo(p, true);
        ASSERT_NE(info, nullptr);
        const bool meter = info->kind() == AM_ParamType::kMeter;
        meters += meter ? 1 : 0;
        AAX_IParameter* parameter = effect->findParameter(identifier(p).c_str());
        // Comparing the two conditions covers both directions: a meter that can be found fails,
        // and so does another kind that cannot.
        EXPECT_EQ(parameter == nullptr, meter) << "published " << p;
        if (parameter != nullptr) {
            EXPECT_TRUE(parameter->Automatable());
        }
    }
    int32_t count = 0;
    ASSERT_EQ(effect->GetNumberOfParameters(&count), AAX_SUCCESS);
    // The bypass adds one to the published range and the meters drop out. With 30 published and 4
    // meters, the host would see 1 + 30 - 4 = 27.
    EXPECT_EQ(count, 1 + published - meters);
    AAX_CString id;
    // The bypass takes host index 0, so the host's order is not the engine's published order.
    ASSERT_EQ(effect->GetParameterIDFromIndex(0, &id), AAX_SUCCESS);
    EXPECT_STREQ(id.Get(), "MasterBypassID");
    AAX_CString name;
    ASSERT_EQ(effect->GetParameterName("MasterBypassID", &name), AAX_SUCCESS);
    EXPECT_STREQ(name.Get(), "Master Bypass");

    EXPECT_EQ(identifier(26), "1a");
    EXPECT_EQ(identifier(31), "1f");
    // The parser takes either case and stops at the first character that is no hex digit, so "1ax"
    // still gives 26. Text that starts with such a character gives 0, which cannot be told from a
    // real index 0.
    EXPECT_EQ(AM_AAX_parseIdentifier("1A"), 26);
    EXPECT_EQ(AM_AAX_parseIdentifier("1ax"), 26);
    EXPECT_EQ(AM_AAX_parseIdentifier("x1"), 0);
    AAX_IParameter* lower = effect->findParameter("1a");
    // Which kind sits at index 26 depends on the engine, and a meter there has no parameter to
    // find.
    if (engine->getParamInfo(26, true)->kind() != AM_ParamType::kMeter) {
        ASSERT_NE(lower, nullptr);
        // Other spellings of the same number lead to the same object, so the lookup goes by the
        // parsed index and not by the text.
        EXPECT_EQ(effect->findParameter("1A"), lower);
        EXPECT_EQ(effect->findParameter("001a"), lower);
    }
    // The parser would make 0 of this text, yet the lookup must find nothing instead of handing
    // out parameter 0.
    EXPECT_EQ(effect->findParameter("zz"), nullptr);
}

// Looks its parameters up by kind and range instead of by fixed index, so the expected numbers
// follow from the ranges in the predicates and survive a reordered parameter list.
TEST_F(AAXParameters, StepsTapersAndValueTextsFollowTheParameterKinds) {
    const std::string floatId = findPublished([](const ParamInfo& p) {
        return p.kind() == AM_ParamType::kContinuous && p.minValue == 0.0f && p.maxValue == 100.0f;
    });
    const std::string narrowFloat = findPublished([](const ParamInfo& p) {
        return p.kind() == AM_ParamType::kContinuous && p.minValue == -2.0f && p.maxValue == 2.0f;
    });
    const std::string stepped = findPublished([](const ParamInfo& p) {
        return p.kind() == AM_ParamType::kStepped && p.minValue == 0.0f && p.maxValue == 3.0f;
    });
    // A range of one value has no span to divide into steps, which makes it the edge case of the
    // step count.
    const std::string single = findPublished([](const ParamInfo& p) {
        return p.kind() == AM_ParamType::kStepped && p.minValue == p.maxValue;
    });
    ASSERT_FALSE(floatId.empty() || narrowFloat.empty() || stepped.empty() || single.empty());

    struct StepCase {
        std::string id;
        int32_t steps;
    };
    // A continuous range gets 100 steps per unit: 0 to 100 gives 10000, and -2 to 2 gives 4 * 100
    // = 400. A stepped range gives its span, so 0 to 3 counts 3. A span of zero falls back to the
    // SDK's default instead of reporting 0 steps.
    for (const StepCase& c : {StepCase{floatId, 10000}, StepCase{narrowFloat, 400}, StepCase{stepped, 3},
                              StepCase{single, static_cast<int32_t>(AAX_IParameter::kDefaultNumberOfSteps)},
                              StepCase{"MasterBypassID", 2}}) {
        int32_t steps = 0;
        ASSERT_EQ(effect->GetParameterNumberOfSteps(c.id.c_str(), &steps), AAX_SUCCESS) << c.id;
        EXPECT_EQ(steps, c.steps) << c.id;
    }
    AAX_EParameterType type{};
    ASSERT_EQ(effect->GetParameterType("MasterBypassID", &type), AAX_SUCCESS);
    EXPECT_EQ(type, AAX_eParameterType_Discrete);

    struct Case {
        std::string id;
        double normalized;
        const char* text;
    };
    // The normalized value is mapped onto the range before it is printed. 0.25 of 0 to 100 is
    // "25.00", 0.5 of -2 to 2 is the middle, "0.00", and 0.4 of 0 to 3 is 1.2, which a stepped
    // parameter shows as "1".
    for (const Case& c : {Case{floatId, 0.25, "25.00"}, Case{narrowFloat, 0.5, "0.00"}, Case{stepped, 1.0, "3"},
                          Case{stepped, 0.4, "1"},
                          Case{"MasterBypassID", 0.0, "bypass"}, Case{"MasterBypassID", 1.0, "on"}}) {
        AAX_CString text;
        ASSERT_EQ(effect->GetParameterValueString(c.id.c_str(), c.normalized, &text, 32), AAX_SUCCESS) << c.id;
        EXPECT_STREQ(text.Get(), c.text) << c.id << " at " << c.normalized;
    }
    // Starts outside the normalized range, so a call that reports success without writing a result
    // still fails the comparison. The text "75" on a range of 0 to 100 must come back as 0.75.
    double back = -1.0;
    ASSERT_EQ(effect->GetParameterValueFromString(floatId.c_str(), &back, AAX_CString("75")), AAX_SUCCESS);
    EXPECT_DOUBLE_EQ(back, 0.75);
}

// Follows two separate counters: GetNumberOfChanges, which the host reads, and getChangeCount,
// which counts edits of the sound. A parameter change raises both, while the bypass leaves the
// second alone and instead waits as pending until GenerateCoefficients posts it.
TEST_F(AAXParameters, HostChangesReachTheEngineAndAreCountedBypassChangesGoToTheAlgorithm) {
    AM_AudioMan* engine = effect->getEngine();
    // The range must have a width so that 0.5 lands on a value of its own. Parameters flagged
    // kRereadAll are passed over, which keeps the exact counts below to a plain single change.
    const std::string id = findPublished([](const ParamInfo& p) {
        return p.kind() == AM_ParamType::kContinuous && p.maxValue > p.minValue &&
               (p.flags & AM_ParamFlag::kRereadAll) == 0;
    });
    ASSERT_FALSE(id.empty());
    const int32_t p = AM_AAX_parseIdentifier(id.c_str());
    const ParamInfo& info = *engine->getParamInfo(p, true);

    int32_t changesBefore = 0, changesAfter = 0;
    effect->GetNumberOfChanges(&changesBefore);
    ASSERT_EQ(effect->UpdateParameterNormalizedValue(id.c_str(), 0.5, AAX_eUpdateSource_Parameter), AAX_SUCCESS);
    // The engine works in the parameter's own units, so the normalized 0.5 must arrive as the
    // middle of the range; for -2 to 2 that is 0.
    EXPECT_FLOAT_EQ(engine->getParameterValue(p, true), info.minValue + 0.5f * (info.maxValue - info.minValue));
    double stored = 0.0;
    effect->GetParameterNormalizedValue(id.c_str(), &stored);
    EXPECT_NEAR(stored, 0.5, 1e-6);
    EXPECT_EQ(effect->getChangeCount(), 1);
    effect->GetNumberOfChanges(&changesAfter);
    EXPECT_EQ(changesAfter, changesBefore + 1);

    // Covers text without a hex digit, empty text, and a well-formed number, 134217712, that lies
    // far beyond the published range. They have to be refused, not mapped to parameter 0.
    for (const char* unknown : {"zz", "", "7fffff0"}) {
        EXPECT_EQ(effect->UpdateParameterNormalizedValue(unknown, 0.1, AAX_eUpdateSource_Parameter),
                  AAX_ERROR_INVALID_PARAMETER_ID) << unknown;
    }
    // Refused changes must leave the count where the one accepted change put it.
    EXPECT_EQ(effect->getChangeCount(), 1);

    // The bypass: counted by the host, not as an edit of the sound; posted once per change.
    ASSERT_EQ(effect->UpdateParameterNormalizedValue("MasterBypassID", 1.0, AAX_eUpdateSource_Parameter), AAX_SUCCESS);
    EXPECT_EQ(effect->getChangeCount(), 1);
    EXPECT_TRUE(effect->isBypassPending());
    // A failed post must not lose the change. It stays pending, so the next GenerateCoefficients
    // tries again.
    controller.failPosts = true;
    EXPECT_EQ(effect->GenerateCoefficients(), AAX_ERROR_NULL_OBJECT);
    EXPECT_TRUE(effect->isBypassPending());
    controller.failPosts = false;
    ASSERT_EQ(effect->GenerateCoefficients(), AAX_SUCCESS);
    EXPECT_FALSE(effect->isBypassPending());
    // The controller records a packet only when the post succeeds, so one entry means that the
    // failed attempt left none behind.
    ASSERT_EQ(controller.packets.size(), 1u);
    EXPECT_EQ(controller.packets[0].field, 0);
    // The bypass travels as a 32-bit integer, here 1 with its low byte first.
    EXPECT_EQ(controller.packets[0].bytes, (std::vector<uint8_t>{1, 0, 0, 0}));
    ASSERT_EQ(effect->GenerateCoefficients(), AAX_SUCCESS);
    EXPECT_EQ(controller.packets.size(), 1u) << "nothing new to post";
}

// Takes the state out of one instance, restores it into a second one that holds a different value,
// and then uses CompareActiveChunk to see which later changes count as a difference from the
// chunk.
TEST_F(AAXParameters, TheChunkCarriesThePresetTextAndRestoresAnotherInstance) {
    AM_AudioMan* engine = effect->getEngine();
    const std::string id = findPublished([](const ParamInfo& p) {
        return p.kind() == AM_ParamType::kContinuous && p.maxValue > p.minValue &&
               (p.flags & AM_ParamFlag::kRereadAll) == 0;
    });
    const int32_t p = AM_AAX_parseIdentifier(id.c_str());
    effect->UpdateParameterNormalizedValue(id.c_str(), 0.8, AAX_eUpdateSource_Parameter);
    // Read back from the engine instead of calculated, so the restored value is compared with what
    // the chunk was really made from.
    const float expected = engine->getParameterValue(p, true);

    int32_t chunks = 0;
    AAX_CTypeID chunkId = 0;
    effect->GetNumberOfChunks(&chunks);
    EXPECT_EQ(chunks, 1);
    ASSERT_EQ(effect->GetChunkIDFromIndex(0, &chunkId), AAX_SUCCESS);
    EXPECT_EQ(chunkId, AAX_fourCC("Ovra"));
    // With a single chunk, index 1 is the first one out of range.
    EXPECT_EQ(effect->GetChunkIDFromIndex(1, &chunkId), AAX_ERROR_INVALID_CHUNK_INDEX);

    ChunkBuffer chunk = fetchChunk(*effect);
    const AAX_SPlugInChunk& c = *chunk.get();
    EXPECT_EQ(c.fVersion, 1);
    EXPECT_EQ(c.fManufacturerID, AAX_fourCC("OvMf"));
    EXPECT_EQ(c.fProductID, AAX_fourCC("VeKT"));
    EXPECT_EQ(c.fPlugInID, AAX_fourCC("VeKT"));
    EXPECT_EQ(c.fChunkID, AAX_fourCC("Ovra"));
    ASSERT_GT(c.fSize, 0);
    // fSize leaves out the terminating zero, but the zero is written right behind the counted
    // bytes.
    EXPECT_EQ(c.fData[c.fSize], '\0');

    // Other chunk IDs are not this plug-in's: success, nothing written.
    ChunkBuffer other(16);
    EXPECT_EQ(effect->GetChunk(AAX_fourCC("Zzzz"), other.get()), AAX_SUCCESS);
    EXPECT_EQ(other.get()->fSize, 0);

    AM_AAX_Parameters second(plugInDefinitions().front());
    TestController secondController;
    ASSERT_EQ(second.Initialize(&secondController, nullptr), AAX_SUCCESS);
    // Makes the instance look ten seconds old, so that the restore below is not taken for one that
    // belongs to loading a song.
    second.setAge(std::chrono::seconds(10));
    // Moves the parameter away from the saved 0.8, so that the comparison has a difference to find
    // and the restore a value to change.
    second.UpdateParameterNormalizedValue(id.c_str(), 0.1, AAX_eUpdateSource_Parameter);
    // Starts as equal, so the first comparison passes only if the call really writes 0.
    AAX_CBoolean equal = 1;
    second.CompareActiveChunk(chunk.get(), &equal);
    EXPECT_EQ(equal, 0);
    ASSERT_EQ(second.SetChunk(VexaKTIds::kChunkId, chunk.get()), AAX_SUCCESS);
    EXPECT_FLOAT_EQ(second.getEngine()->getParameterValue(p, true), expected);
    second.CompareActiveChunk(chunk.get(), &equal);
    EXPECT_EQ(equal, 1);
    second.UpdateParameterNormalizedValue("MasterBypassID", 1.0, AAX_eUpdateSource_Parameter);
    second.CompareActiveChunk(chunk.get(), &equal);
    EXPECT_EQ(equal, 1) << "the bypass is no edit";
    // An edit after the restore has to make the comparison fail again, which shows that it looks
    // at the current state and does not remember the restore.
    second.UpdateParameterNormalizedValue(id.c_str(), 0.3, AAX_eUpdateSource_Parameter);
    second.CompareActiveChunk(chunk.get(), &equal);
    EXPECT_EQ(equal, 0);
    // TearDown looks after the fixture's instance only. Locals are destroyed in reverse order, so
    // secondController goes before this instance, and the engine has to be released while the
    // controller still exists.
    second.Uninitialize();
}

// Restores the same chunk into instances of different ages. The engine's loadedFromSong flag and
// the log message must agree on which side of the one-second limit a restore falls.
TEST_F(AAXParameters, ARestoreWithinASecondOfCreationIsFromTheSong) {
    ChunkBuffer chunk = fetchChunk(*effect);
    struct Case {
        int64_t ageMs;
        bool inSong;
    };
    // Measured from the set-up, not by wall-clock seconds: 900 ms is within, 1.1 s is not.
    for (const Case& c : {Case{10000, false}, Case{1100, false}, Case{900, true}, Case{0, true}}) {
        // A new instance for each case, so that an earlier restore cannot have set the flag
        // already.
        AM_AAX_Parameters other(plugInDefinitions().front());
        ASSERT_EQ(other.Initialize(&controller, nullptr), AAX_SUCCESS);
        // Shifts the age instead of sleeping, which keeps the test fast and lets the cases sit
        // close to the limit on both sides.
        other.setAge(std::chrono::milliseconds(c.ageMs));
        // The capture starts after Initialize, so what it holds comes from the restore.
        vexa_test::LogCapture log;
        ASSERT_EQ(other.SetChunk(VexaKTIds::kChunkId, chunk.get()), AAX_SUCCESS);
        EXPECT_EQ(other.getEngine()->getProcessDescription()->loadedFromSong, c.inSong ? 1 : 0) << c.ageMs;
        EXPECT_EQ(log.has("IN SONG!"), c.inSong) << c.ageMs;
        other.Uninitialize();
    }
}

// Feeds the chunk calls input they cannot use and checks the error of each. At the end the change
// count must be the one from the start, so no failed restore may pass for an edit.
TEST_F(AAXParameters, BadChunksFailCleanly) {
    const uint32_t changes = static_cast<uint32_t>(effect->getChangeCount());
    // GetChunk without the size query before it has no text that fits the host's record.
    ChunkBuffer unprepared(64);
    vexa_test::LogCapture log;
    EXPECT_EQ(effect->GetChunk(VexaKTIds::kChunkId, unprepared.get()), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    EXPECT_EQ(unprepared.get()->fSize, 0);

    // The record names the right chunk but its fSize is 0, so there is no text to parse. That
    // counts as malformed, not as a request for an empty state.
    ChunkBuffer empty(0);
    empty.get()->fChunkID = VexaKTIds::kChunkId;
    EXPECT_EQ(effect->SetChunk(VexaKTIds::kChunkId, empty.get()), AAX_ERROR_MALFORMED_CHUNK);
    const char garbage[] = "\x01\x02 not a preset";
    ChunkBuffer bad(sizeof garbage);
    // fSize leaves out the terminator as in a real chunk, 1 less than the array, while the copy
    // below still brings the zero along.
    bad.get()->fSize = sizeof garbage - 1;
    std::memcpy(bad.get()->fData, garbage, sizeof garbage);
    const AAX_Result result = effect->SetChunk(VexaKTIds::kChunkId, bad.get());
    // The preset reader may accept such text or refuse it. If it refuses, the only error allowed
    // is the one for a malformed chunk.
    if (result != AAX_SUCCESS) {
        EXPECT_EQ(result, AAX_ERROR_MALFORMED_CHUNK);
    }
    EXPECT_EQ(effect->SetChunk(VexaKTIds::kChunkId, nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(static_cast<uint32_t>(effect->getChangeCount()), changes);
}

// Goes through the blocks an editor can read and write by number. Small numbers are the engine's
// internal parameter indices, named constants are whole blocks, and k_PropertySize asks how large
// another block is.
TEST_F(AAXParameters, CustomDataDescribesTheEngineAndCarriesValuesAndState) {
    AM_AudioMan* engine = effect->getEngine();
    auto sizeOf = [&](AAX_CTypeID block) {
        // The same word serves both ways: it carries the block's number in and its size out.
        uint32_t word = block, written = 0;
        EXPECT_EQ(effect->GetCustomData(k_PropertySize, 4, &word, &written), AAX_SUCCESS) << block;
        EXPECT_EQ(written, 4u);
        return word;
    };
    const int32_t all = engine->getNumAllParameters();
    // The list covers internal parameters too, not just published ones. At 212 bytes a record, 10
    // parameters would need 2120 bytes.
    EXPECT_EQ(sizeOf(k_ParamInfoList), 212u * static_cast<uint32_t>(all));
    EXPECT_EQ(sizeOf(k_ModuleList), sizeof(AM_ModuleEntry) * static_cast<uint32_t>(engine->getNumModules()));
    EXPECT_EQ(sizeOf(k_ValueString), 40u);
    EXPECT_EQ(sizeOf(k_ProcessDescription), sizeof(ProcessDescription));
    EXPECT_EQ(sizeOf(k_AudioMan), sizeof(void*));
    EXPECT_EQ(sizeOf(k_ProcessID), 8u);

    std::vector<ParamInfo> infos(static_cast<size_t>(all));
    uint32_t written = 0;
    ASSERT_EQ(effect->GetCustomData(k_ParamInfoList, static_cast<uint32_t>(infos.size() * sizeof(ParamInfo)),
                                    infos.data(), &written), AAX_SUCCESS);
    EXPECT_EQ(written, infos.size() * sizeof(ParamInfo));
    // Compares a whole record with the engine's own, away from the start of the list, so a wrong
    // record size would show up as shifted data.
    EXPECT_EQ(std::memcmp(&infos[3], engine->getParamInfo(3, false), sizeof(ParamInfo)), 0);
    // A buffer too small for the list gets nothing.
    std::vector<uint8_t> small(100, 0xAA);
    // 100 bytes cannot hold even one record of 212. The call must fail as a whole and not deliver
    // part of the list, which the untouched 0xAA shows.
    EXPECT_NE(effect->GetCustomData(k_ParamInfoList, 100, small.data(), &written), AAX_SUCCESS);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(small[0], 0xAA);

    AM_AudioMan* pointer = nullptr;
    ASSERT_EQ(effect->GetCustomData(k_AudioMan, sizeof pointer, &pointer, &written), AAX_SUCCESS);
    EXPECT_EQ(pointer, engine);
    // Both halves start at -1, so the zero in the second half must have been written: the process
    // number fills the low half of the 8-byte block.
    int32_t process[2] = {-1, -1};
    ASSERT_EQ(effect->GetCustomData(k_ProcessID, 8, process, &written), AAX_SUCCESS);
    EXPECT_EQ(process[0], static_cast<int32_t>(::getpid()));
    EXPECT_EQ(process[1], 0);

    // A parameter by its internal index: the value as a float, both ways.
    int32_t index = -1;
    for (int32_t i = 0; i < all && index < 0; ++i) {
        const ParamInfo* info = engine->getParamInfo(i, false);
        if (info->kind() == AM_ParamType::kContinuous && info->maxValue > info->minValue)
            index = i;
    }
    ASSERT_GE(index, 0);
    const ParamInfo& info = *engine->getParamInfo(index, false);
    EXPECT_EQ(sizeOf(static_cast<AAX_CTypeID>(index)), 4u);
    // A quarter of the way up the range, and the value that the state saved further down will
    // hold.
    const float target = info.minValue + 0.25f * (info.maxValue - info.minValue);
    ASSERT_EQ(effect->SetCustomData(static_cast<AAX_CTypeID>(index), 4, &target), AAX_SUCCESS);
    float back = 0.0f;
    ASSERT_EQ(effect->GetCustomData(static_cast<AAX_CTypeID>(index), 4, &back, &written), AAX_SUCCESS);
    EXPECT_FLOAT_EQ(back, target);
    // A raw-data parameter travels as its bytes, zero-filled to its capacity.
    const ParamInfo* file = engine->findParameter("PCore", "PFile");
    ASSERT_NE(file, nullptr);
    const auto fileBlock = static_cast<AAX_CTypeID>(file->ParamID);
    const uint32_t capacity = sizeOf(fileBlock);
    // For a raw-data parameter, maxValue is the capacity in bytes and not a limit on a number.
    EXPECT_EQ(capacity, static_cast<uint32_t>(file->maxValue));
    std::vector<char> name(capacity, 0);
    std::strcpy(name.data(), "Glass Pad.h2p");
    ASSERT_EQ(effect->SetCustomData(fileBlock, capacity, name.data()), AAX_SUCCESS);
    // Filled with 'x', so the name can only end in the right place if the answer brings its own
    // zeros.
    std::vector<char> read(capacity, 'x');
    ASSERT_EQ(effect->GetCustomData(fileBlock, capacity, read.data(), &written), AAX_SUCCESS);
    EXPECT_EQ(written, capacity);
    EXPECT_STREQ(read.data(), "Glass Pad.h2p");
    // One byte short of the capacity is refused, even though the name itself would fit easily.
    EXPECT_NE(effect->GetCustomData(fileBlock, capacity - 1, read.data(), &written), AAX_SUCCESS);

    uint32_t unknown = 5000000;
    EXPECT_EQ(effect->GetCustomData(k_PropertySize, 4, &unknown, &written), AAX_ERROR_INVALID_PARAMETER_ID);
    // The word went in as 5000000 and comes back as 0, so a caller that ignores the error does not
    // take the block's number for a size.
    EXPECT_EQ(unknown, 0u);

    // The state: a size query, then the text; without the query nothing comes.
    std::vector<char> state(16, 'x');
    {
        vexa_test::LogCapture log;
        // This counts as a success with nothing written, so a caller has to look at `written` and
        // not just at the result.
        EXPECT_EQ(effect->GetCustomData(k_State, 16, state.data(), &written), AAX_SUCCESS);
        EXPECT_TRUE(log.has("can not get k_State prior to size query"));
        EXPECT_EQ(written, 0u);
    }
    // The query also prepares the text that the next read hands over, so it must come first.
    const uint32_t stateSize = sizeOf(k_State);
    ASSERT_GT(stateSize, 0u);
    state.assign(stateSize, 0);
    ASSERT_EQ(effect->GetCustomData(k_State, stateSize, state.data(), &written), AAX_SUCCESS);
    EXPECT_EQ(written, stateSize);
    int32_t engineSize = 0;
    const char* text = engine->getStateInfo(&engineSize, 1, nullptr);
    // The sizes must match before the texts are compared, because both strings below are built
    // with stateSize characters.
    ASSERT_EQ(engineSize, static_cast<int32_t>(stateSize));
    EXPECT_EQ(std::string(state.data(), stateSize), std::string(text, stateSize));
    // Moves the parameter from a quarter to three quarters of its range, so that only a working
    // restore can bring the saved value back.
    const float moved = info.minValue + 0.75f * (info.maxValue - info.minValue);
    effect->SetCustomData(static_cast<AAX_CTypeID>(index), 4, &moved);
    ASSERT_EQ(effect->SetCustomData(k_State, stateSize, state.data()), AAX_SUCCESS);
    EXPECT_FLOAT_EQ(engine->getParameterValue(index, false), target);
}

// Looks for one stepped parameter with value names and one without, then asks for texts inside the
// named values, beyond them, and for a value that is no number.
TEST_F(AAXParameters, ValueTextsNameTheValueOrFallBackToItsNumber) {
    AM_AudioMan* engine = effect->getEngine();
    int32_t named = -1, plain = -1;
    for (int32_t i = 0; i < engine->getNumAllParameters(); ++i) {
        const ParamInfo* info = engine->getParamInfo(i, false);
        // The cases below use the minimum plus 1, so a range narrower than 1 would not do.
        if (info->kind() != AM_ParamType::kStepped || info->maxValue - info->minValue < 1.0f)
            continue;
        const AM_ValueName* names = nullptr;
        const int32_t count = engine->getValueStrings(i, &names, false);
        // Two names are needed because names[1] is read below.
        if (count >= 2 && named < 0)
            named = i;
        if (count == 0 && plain < 0)
            plain = i;
    }
    ASSERT_GE(named, 0);
    ASSERT_GE(plain, 0);
    const AM_ValueName* names = nullptr;
    const int32_t count = engine->getValueStrings(named, &names, false);
    const float min = engine->getParamInfo(named, false)->minValue;

    struct Case {
        int32_t index;
        float value;
        std::string text;
    };
    // The name is chosen by the distance from the minimum, so minimum + 1 gives names[1]. With a
    // minimum of 0 and 4 names, the third case asks for 0 + 4 + 3 = 7, finds no name and expects
    // "7". NAN must end at the first name and not be used as an index.
    for (const Case& c : {Case{named, min + 1.0f, names[1]}, Case{plain, 1.0f, "1"},
                          Case{named, min + static_cast<float>(count) + 3.0f,
                               std::to_string(static_cast<int>(min) + count + 3)},
                          Case{named, NAN, names[0]}}) {
        // The block is question and answer in one: 4 bytes of index, 4 bytes of value, and 32
        // bytes for the text, 40 in all.
        uint8_t block[40] = {};
        std::memcpy(block, &c.index, 4);
        std::memcpy(block + 4, &c.value, 4);
        uint32_t written = 0;
        ASSERT_EQ(effect->GetCustomData(k_ValueString, 40, block, &written), AAX_SUCCESS);
        EXPECT_EQ(written, 40u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 8)), c.text) << c.index << " " << c.value;
    }
}

// Sends the engine's notifications by hand and checks where each kind ends up: with the automation
// delegate, the controller, a registered editor, or the slot for a pending raw-data change.
TEST_F(AAXParameters, EngineChangesGoToTheHostOnTheMainThreadAndToARegisteredEditor) {
    AM_AudioMan* engine = effect->getEngine();
    const std::string id = findPublished([](const ParamInfo& p) {
        return p.kind() == AM_ParamType::kContinuous && p.maxValue > p.minValue;
    });
    const int32_t p = AM_AAX_parseIdentifier(id.c_str());
    const ParamInfo& info = *engine->getParamInfo(p, true);
    engine->setParameterValue(p, info.minValue + 0.5f * (info.maxValue - info.minValue), 1);

    // From another thread (the audio thread's MIDI) the change waits for the main thread.
    automation.requests.clear();
    // The join makes sure the notification is over before the checks run, so a missing request
    // means it was held back and not that the thread was slow.
    std::thread([&] { engine->notifyWrapper(AM_AudioMan::kNotifyParameter, info.ParamID); }).join();
    EXPECT_FALSE(automation.lastRequest(id).has_value());
    // The timer runs on the thread that set the instance up, and it passes on what the other
    // thread left behind.
    effect->TimerWakeup();
    ASSERT_TRUE(automation.lastRequest(id).has_value());
    EXPECT_NEAR(*automation.lastRequest(id), 0.5, 1e-6);

    // A program change re-reads every parameter.
    automation.requests.clear();
    // Sent from the main thread, so the requests must be there at once, without a timer call in
    // between.
    engine->notifyWrapper(AM_AudioMan::kNotifyProgram, 0);
    EXPECT_TRUE(automation.lastRequest(id).has_value());
    // Published index 0 may be a meter, which has no host parameter and so gets no request.
    EXPECT_TRUE(automation.lastRequest("0").has_value() || effect->findParameter("0") == nullptr);

    controller.latencies.clear();
    engine->notifyWrapper(AM_AudioMan::kNotifyLatency, 0);
    ASSERT_EQ(controller.latencies.size(), 1u);
    EXPECT_EQ(controller.latencies[0], engine->getProcessDescription()->latency);

    // Unpublished parameters reach only an editor that registered itself, until it unregisters.
    int32_t hidden = -1;
    for (int32_t i = 0; i < engine->getNumAllParameters() && hidden < 0; ++i) {
        const ParamInfo* candidate = engine->getParamInfo(i, false);
        // Raw-data parameters are passed over because they do not reach the editor as a float; the
        // end of the test covers them.
        if (candidate->publishedIndex < 0 && candidate->kind() != AM_ParamType::kComplex)
            hidden = i;
    }
    ASSERT_GE(hidden, 0);
    RecordingEditor editor;
    // The data pointer is the editor itself, not the address of a pointer to it. Passing null
    // further down takes the registration back.
    ASSERT_EQ(effect->SetCustomData(k_ViewInterface, 4, &editor), AAX_SUCCESS);
    engine->notifyWrapper(AM_AudioMan::kNotifyParameter, hidden);
    engine->notifyWrapper(AM_AudioMan::kNotifyProgram, 0);
    // The program notification must not show up here as a parameter change; it is counted in
    // presetChanges.
    ASSERT_EQ(editor.changes.size(), 1u);
    EXPECT_EQ(editor.changes[0].first, hidden);
    EXPECT_EQ(editor.changes[0].second, engine->getParameterValue(hidden, false));
    EXPECT_EQ(editor.presetChanges, 1);
    // The editor is a local object, so it has to be unregistered before the test ends and the
    // pointer goes stale.
    effect->SetCustomData(k_ViewInterface, 4, nullptr);
    engine->notifyWrapper(AM_AudioMan::kNotifyParameter, hidden);
    EXPECT_EQ(editor.changes.size(), 1u);

    // Raw data changes are kept for the editor, not sent to the host.
    int32_t raw = -1;
    for (int32_t i = 0; i < engine->getNumAllParameters() && raw < 0; ++i)
        if (engine->getParamInfo(i, false)->kind() == AM_ParamType::kComplex)
            raw = i;
    ASSERT_GE(raw, 0);
    automation.requests.clear();
    engine->notifyWrapper(AM_AudioMan::kNotifyParameter, raw);
    // Sent twice on purpose: the two notifications fold into one pending change, so the first take
    // returns the index and the second returns -1.
    engine->notifyWrapper(AM_AudioMan::kNotifyParameter, raw);
    EXPECT_TRUE(automation.requests.empty());
    EXPECT_EQ(effect->takePendingComplexChange(), raw);
    EXPECT_EQ(effect->takePendingComplexChange(), -1);
}

// Checks that ResetFieldData puts the engine's address into the algorithm's private data, and that
// the same call passes the host's sample rate on to the engine.
TEST_F(AAXParameters, ResetFieldDataFillsThePrivateDataWithTheWholeEnginePointer) {
    // Three slots in a row show that the whole field is filled and not just its first pointer.
    AM_AudioMan* slots[3] = {};
    // Differs from the controller's usual 48000, so the rate found in the engine must have come
    // from this reset.
    controller.sampleRate = 96000.0f;
    ASSERT_EQ(effect->ResetFieldData(AM_AAX_Field::kPrivateData, slots, sizeof slots), AAX_SUCCESS);
    for (AM_AudioMan* slot : slots)
        EXPECT_EQ(slot, effect->getEngine());
    // A reference, so the check after the second reset reads the engine's current data and not an
    // old copy.
    const AM_HostInfo& info = *effect->getEngine()->getHostInfo();
    EXPECT_EQ(info.sampleRate, 96000.0f);
    EXPECT_EQ(info.sampleRateInt, 96000);
    EXPECT_DOUBLE_EQ(info.samplePeriodD, 1.0 / 96000.0);

    // No rate from the host keeps the one the engine has.
    controller.sampleRate.reset();
    ASSERT_EQ(effect->ResetFieldData(AM_AAX_Field::kPrivateData, slots, sizeof slots), AAX_SUCCESS);
    EXPECT_EQ(info.sampleRate, 96000.0f);

    // Four bytes cannot hold a 64-bit pointer. The field must be refused untouched, because half
    // an address would be worse than none.
    uint32_t narrow = 0;
    EXPECT_EQ(effect->ResetFieldData(AM_AAX_Field::kPrivateData, &narrow, 4), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    EXPECT_EQ(narrow, 0u);
    // Only the private data is filled here; another field gets an error even if its size would
    // fit.
    EXPECT_EQ(effect->ResetFieldData(AM_AAX_Field::kTransport, slots, sizeof slots), AAX_ERROR_INVALID_FIELD_INDEX);
}

// The first notification turns offline rendering on and the second returns to real time, so both
// directions of the switch are covered.
TEST_F(AAXParameters, OfflineNotificationsSwitchTheRenderMode) {
    AM_AudioMan* engine = effect->getEngine();
    EXPECT_EQ(effect->NotificationReceived(AAX_fourCC("AXof"), nullptr, 0), AAX_SUCCESS);
    EXPECT_EQ(engine->getRenderMode(), 1);
    EXPECT_EQ(effect->NotificationReceived(AAX_fourCC("AXox"), nullptr, 0), AAX_SUCCESS);
    EXPECT_EQ(engine->getRenderMode(), 0);
}

// Takes the instance down in the host's order, Uninitialize and then destruction, and asks on both
// sides of it whether the library may be unloaded.
TEST_F(AAXParameters, UninitializeReleasesTheEngineAndTheLibraryMayUnloadWhenNoInstanceIsLeft) {
    // The fixture's own instance is alive at this point, which is enough to keep the library
    // loaded.
    EXPECT_EQ(ACFCanUnloadNow(nullptr), ACF_FALSE);
    EXPECT_EQ(effect->Uninitialize(), AAX_SUCCESS);
    EXPECT_EQ(effect->getEngine(), nullptr);
    // Starts at -1, so the 0 below must have been written by the call: after Uninitialize the
    // parameters are gone, but asking for them still works.
    int32_t count = -1;
    effect->GetNumberOfParameters(&count);
    EXPECT_EQ(count, 0);
    // Empties the fixture's pointer; TearDown checks it for null and then skips its own
    // Uninitialize.
    effect.reset();
    EXPECT_EQ(ACFCanUnloadNow(nullptr), ACF_OK);
}
