/*
 * Takes binary parameter snapshots from a small engine, reads them back whole or damaged, and
 * checks what is restored. The fixture builds an oscillator and an effect module, engages the
 * engine and reserves the text buffer that snapshot writing depends on. The tests treat the bytes
 * as a chain of records: a 16-bit payload size, a 16-bit parameter index, then the payload padded
 * to a multiple of 4. A size of 0 ends the chain and 20 more bytes follow it. Loading passes over
 * locked parameters and leaves a parameter without a record as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/params/AM_ParaMan.h"
#include "engine/params/ParaManFixture.h"

using namespace vexa_params_test;

namespace {

struct SnapshotFixture {
    ParamsEngine engine{ParamsEngine::Config{2, 1, 1}};
    ParamsModule* osc = nullptr;
    ParamsModule* fx = nullptr;
    SnapshotFixture() {
        // The position in this list is the local number g() takes, from Wave as 0 to Inst as 5.
        // Blob's capacity of 6 is no multiple of 4, so its record needs padding; Inst, with flag
        // 0x8000, must get no record.
        osc = engine.addModule("OSC1: Osc1", {param("Wave", 0, 0, 9, 1), param("Tune", 1, -24, 24, 0, 0x2),
                                              param("Name", 1540, 0, 16, 0), param("Blob", 260, 0, 6, 0),
                                              param("Ref", 5, -1, 0, -1), param("Inst", 1, 0, 1, 0, 0x8000)});
        fx = engine.addModule("FX1: Chorus", {param("Mix", 1, 0, 100, 30)});
        engine.engage();
        // Without this reservation writeBinarySnapshot returns null and take() would give an empty
        // vector.
        engine.para->reserveTextBuffer(4096);
    }
    int32_t g(ParamsModule* m, int local) { return engine.global(m, local); }
    void set(int32_t index, float v) { engine.para->setParam(index, v, 44100.0f, true); }
    std::vector<uint8_t> take() {
        int32_t size = 0;
        // The bytes are copied out, so a snapshot taken here does not depend on what later happens
        // to the memory behind this pointer.
        const uint8_t* data = engine.para->writeBinarySnapshot(&size);
        return data != nullptr ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
    }
};

// Reads the low byte first: F0 FF gives 0xFFF0. Nothing checks bounds, so at + 1 must lie inside
// b.
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

}  // namespace

TEST(ParaManSnapshot, ReadingRestoresEverythingButLockedAndInactiveParameters) {
    SnapshotFixture f;
    AM_ParaMan& pm = *f.engine.para;
    f.set(f.g(f.osc, 0), 7);
    f.set(f.g(f.osc, 1), 12.5f);
    pm.setParameterValueComplex(f.g(f.osc, 2), "Saw Stack", 10);
    const uint8_t blob[6] = {9, 8, 7, 6, 5, 4};
    pm.setParameterValueComplex(f.g(f.osc, 3), blob, 6);
    f.set(f.g(f.osc, 4), static_cast<float>(f.g(f.fx, 0)));
    f.set(f.g(f.fx, 0), 55.0f);
    f.set(pm.getFirstParameterIndex() + 0, -40.0f);  // X_1
    pm.setPatchVersion(0x10001, true);
    const std::vector<uint8_t> snapshot = f.take();
    ASSERT_FALSE(snapshot.empty());
    EXPECT_EQ(u16(snapshot, 0), 4);
    EXPECT_EQ(u16(snapshot, 2), 0xFFFF);

    // Change everything, lock Tune, switch the chorus off.
    f.set(f.g(f.osc, 0), 2);
    // Not immediate, unlike set(): Tune glides towards -3, and the lock below catches it wherever
    // three blocks have brought it.
    f.engine.para->setParam(f.g(f.osc, 1), -3.0f, 44100.0f, false);
    f.engine.block(3);
    pm.setParameterValueComplex(f.g(f.osc, 2), "Other", 6);
    const uint8_t zeros[6] = {};
    pm.setParameterValueComplex(f.g(f.osc, 3), zeros, 6);
    f.set(f.g(f.osc, 4), -1);
    f.set(f.g(f.fx, 0), 10.0f);
    f.set(pm.getFirstParameterIndex() + 0, 0.0f);
    pm.setPatchVersion(0x20500, true);
    pm.setParameterLock("lock Parameter", std::to_string(f.g(f.osc, 1)).c_str());
    // Earlier messages must go, because front() and back() below have to be the ones sent by the
    // load itself.
    f.engine.root()->messages.clear();
    const float lockedTune = f.osc->floatCell(1);

    // Taken while the chorus was active, applied while it is not: its value is still restored,
    // because the snapshot holds it. A snapshot taken while it is inactive has none.
    pm.readBinarySnapshot(snapshot.data(), static_cast<int32_t>(snapshot.size()));
    EXPECT_EQ(f.osc->intCell(0), 7);
    EXPECT_EQ(f.osc->floatCell(1), lockedTune);  // locked
    EXPECT_NE(f.osc->floatCell(1), 12.5f);
    EXPECT_STREQ(f.osc->textCell(2), "Saw Stack");
    EXPECT_EQ(std::memcmp(f.osc->cells[3].data(), blob, 6), 0);
    EXPECT_EQ(f.osc->intCell(4), f.g(f.fx, 0));
    EXPECT_FLOAT_EQ(f.fx->floatCell(0), 55.0f);
    EXPECT_FLOAT_EQ(f.engine.value(pm.getFirstParameterIndex()), -40.0f);
    EXPECT_EQ(pm.getPatchVersion(), 0x10001);
    EXPECT_TRUE(pm.smoothingSuspended());
    ASSERT_GE(f.engine.root()->messages.size(), 2u);
    EXPECT_EQ(f.engine.root()->messages.front().message, 89);
    EXPECT_EQ(f.engine.root()->messages.front().argument, 0);
    EXPECT_EQ(f.engine.root()->messages.back().message, 89);
    EXPECT_EQ(f.engine.root()->messages.back().argument, 12001);
    // After the load the next block enables smoothing again; the locked glide ends on its own target.
    f.engine.block();
    EXPECT_FALSE(pm.smoothingSuspended());
    EXPECT_EQ(f.osc->floatCell(1), -3.0f);

    f.fx->active = false;
    f.set(f.g(f.fx, 0), 20.0f);
    const std::vector<uint8_t> withoutChorus = f.take();
    f.fx->active = true;
    // 80 differs from the 20 set while the module was inactive, so a stray record for Mix would
    // show up as 20 after the load.
    f.set(f.g(f.fx, 0), 80.0f);
    pm.readBinarySnapshot(withoutChorus.data(), static_cast<int32_t>(withoutChorus.size()));
    EXPECT_FLOAT_EQ(f.fx->floatCell(0), 80.0f);
}

TEST(ParaManSnapshot, RecordLayout) {
    SnapshotFixture f;
    const std::vector<uint8_t> s = f.take();
    // Walk the records: every one 4-aligned, the complex one of capacity 6 padded to 8.
    size_t at = 0;
    bool sawBlob = false, sawInstance = false, sawMeter = false;
    while (at + 4 <= s.size() && u16(s, at) != 0) {
        const uint16_t size = u16(s, at), index = u16(s, at + 2);
        if (index == f.g(f.osc, 3)) {
            EXPECT_EQ(size, 6);
            // The next index lies 14 bytes on: 4 for this header, 8 for the padded payload and 2
            // for the next record's size.
            EXPECT_EQ(u16(s, at + 14), f.g(f.osc, 4)) << "the next record follows the padding";
            sawBlob = true;
        }
        sawInstance |= index == f.g(f.osc, 5);
        sawMeter |= index == f.engine.fixed(AM_ParaMan::kCPU);
        // Rounds the payload up to a multiple of 4: size 6 becomes 8, so the step is 12.
        at += 4 + ((size + 3u) & ~3u);
    }
    EXPECT_TRUE(sawBlob);
    EXPECT_FALSE(sawInstance);
    EXPECT_FALSE(sawMeter);
    EXPECT_EQ(u16(s, at), 0);
    EXPECT_EQ(s.size(), at + 2 + 20);
}

TEST(ParaManSnapshot, WithoutTextBufferTheSnapshotIsEmpty) {
    ParamsEngine engine(ParamsEngine::Config{0, 0, 0});
    engine.engage();
    // Starts at -1 so that the 0 expected below proves the call wrote the size even though it
    // returned null.
    int32_t size = -1;
    EXPECT_EQ(engine.para->writeBinarySnapshot(&size), nullptr);
    EXPECT_EQ(size, 0);
    // A small buffer keeps what fits and stays well formed.
    engine.para->reserveTextBuffer(64);
    const uint8_t* data = engine.para->writeBinarySnapshot(&size);
    ASSERT_NE(data, nullptr);
    EXPECT_LE(size, 64);
    // The terminator's two bytes start 22 before the end: 2 of its own plus the 20 that follow.
    EXPECT_EQ(data[size - 22] | (data[size - 21] << 8), 0);
}

TEST(ParaManSnapshot, MalformedSnapshotsStopAtTheirEnd) {
    SnapshotFixture f;
    std::vector<uint8_t> s = f.take();
    ASSERT_GT(s.size(), 40u);
    LogCapture log;
    // Cut inside a record: the records before it apply, nothing reads past the end.
    f.set(f.g(f.osc, 0), 5);
    // Records start at multiples of 4 and 30 is not one, so the cut cannot fall between two
    // records.
    std::vector<uint8_t> cut(s.begin(), s.begin() + 30);
    f.engine.para->readBinarySnapshot(cut.data(), static_cast<int32_t>(cut.size()));
    // A record that claims more than there is.
    std::vector<uint8_t> lying = {0xF0, 0xFF, 0x01, 0x00, 1, 2, 3, 4};
    // The size field says 0xFFF0, or 65520 bytes, while 4 are present.
    f.engine.para->readBinarySnapshot(lying.data(), static_cast<int32_t>(lying.size()));
    EXPECT_TRUE(log.contains("runs past the end"));
    // Unknown and reserved indices are skipped.
    std::vector<uint8_t> odd = {4, 0, 0xF5, 0xFF, 0, 0, 0, 0, 4, 0, 0x30, 0x75, 0, 0, 0, 0, 0, 0};
    // Two well-formed records with indices 0xFFF5 and 0x7530, closed by a zero size.
    f.engine.para->readBinarySnapshot(odd.data(), static_cast<int32_t>(odd.size()));
    f.engine.para->readBinarySnapshot(nullptr, 10);
    EXPECT_EQ(f.osc->intCell(0), 5);
}
