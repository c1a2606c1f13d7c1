// The parameter manager's binary snapshot: every current value as a run of little-endian records
// (u16 payload size, u16 internal index, payload padded to 4 bytes), ended by a size of 0. The
// audio manager keeps one per program of its MIDI bank and applies it on a program change.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "engine/params/AM_ParaMan.h"
#include "foundation/AM_Log.h"

namespace {

// Marks the record holding the patch version instead of a parameter. The writer stops below
// kReservedFirst, so no registry index can be mistaken for it.
constexpr uint16_t kVersionRecord = 0xFFFF;
constexpr uint16_t kReservedFirst = 0xFFF1;
constexpr uint32_t kNeverInSnapshot = 0x8500;  // never saved (0x100, 0x400), instance setting
// The reported size runs this far past the last record, as the bank cache expects.
constexpr int32_t kReportedTail = 20;

// These helpers move single bytes, so the layout doesn't depend on the machine's byte order and a
// record needs no alignment.
void putU16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v & 0xff);
    at[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t getU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
void putU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}
// Rounds up to a multiple of 4: 4 stays 4, 5 becomes 8.
int32_t padded(int32_t size) { return (size + 3) & ~3; }

}  // namespace

// The result points into the shared text buffer, so it holds only until that buffer is written
// again. Without a buffer or registry, or with too little room, it returns null and a size of 0.
const uint8_t* AM_ParaMan::writeBinarySnapshot(int32_t* size) {
    currentModule_ = -1;
    if (size != nullptr)
        *size = 0;
    if (textBuffer_ == nullptr || params_Info == nullptr)
        return nullptr;
    auto* out = reinterpret_cast<uint8_t*>(textBuffer_);
    // Room for the records and their terminator, with the reported tail inside the buffer.
    const int32_t room = textCapacity_ - kReportedTail;
    if (room < 2)
        return nullptr;
    std::memset(out, 0, static_cast<size_t>(textCapacity_));
    int32_t at = 0;
    if (room >= 8 + 2) {
        putU16(out, 4);
        putU16(out + 2, kVersionRecord);
        putU32(out + 4, static_cast<uint32_t>(patchVersion_));
        at = 8;
    }
    // A terminator follows each record and is overwritten by the next one, so the data is properly
    // ended wherever the loop stops adding.
    putU16(out + at, 0);
    // Caches the activity answer for a run of parameters with the same owner, so checkActive isn't
    // repeated for each of them.
    int32_t lastOwner = -2;
    bool ownerActive = false;
    for (int32_t i = 0; i < registryCount_ && i < kReservedFirst; ++i) {
        const ParamInfo& info = params_Info[i];
        const uint32_t kind = info.kind();
        if (kind == AM_ParamType::kMeter || (std::atomic_ref<uint32_t>(const_cast<uint32_t&>(info.flags)).load() & kNeverInSnapshot) != 0)
            continue;
        if (info.ownerIndex != lastOwner) {
            lastOwner = info.ownerIndex;
            AM_AudioObject* owner = ownerOf(info);
            ownerActive = owner != nullptr && owner->checkActive();
        }
        if (!ownerActive)
            continue;
        int32_t payload = 0;
        if (kind == AM_ParamType::kStepped || kind == AM_ParamType::kParamReference || kind == AM_ParamType::kContinuous ||
            kind == AM_ParamType::kXYCoordinate)
            payload = 4;
        else if (kind == AM_ParamType::kComplex)
            payload = static_cast<int32_t>(info.maxValue);
        else
            continue;
        // A size of 0 would read as the terminator, and a larger one doesn't fit the u16 field.
        if (payload <= 0 || payload > 0xFFFF)
            continue;
        // The record and the terminator after it must fit.
        if (4 + padded(payload) + 2 > room - at)
            continue;
        putU16(out + at, static_cast<uint16_t>(payload));
        putU16(out + at + 2, static_cast<uint16_t>(i));
        if (kind == AM_ParamType::kComplex) {
            const void* bytes = valuePointers_[i];
            // With a null pointer the record is still written, and its payload stays zero from the
            // memset.
            if (bytes != nullptr)
                std::memcpy(out + at + 4, bytes, static_cast<size_t>(payload));
        } else {
            // Continuous values go through getParamValue, which answers the target of a running
            // smoothing, so no halfway value is stored.
            const float v = kind == AM_ParamType::kStepped || kind == AM_ParamType::kParamReference
                                ? std::atomic_ref<float>(values_[i]).load(std::memory_order_relaxed)
                                : getParamValue(i, false);
            putU32(out + at + 4, std::bit_cast<uint32_t>(v));
        }
        at += 4 + padded(payload);
        putU16(out + at, 0);
    }
    // With the version record and one float, at is 16 and the reported size 38. The room check
    // keeps this within textCapacity_.
    if (size != nullptr)
        *size = at + 2 + kReportedTail;
    return out;
}

// Records are applied one by one, so those before a damaged one stay applied. Parameters without a
// record keep their values.
void AM_ParaMan::readBinarySnapshot(const uint8_t* snapshot, int32_t size) {
    if (snapshot == nullptr || size < 2 || params_Info == nullptr)
        return;
    sendMessage(0, 89, 0, nullptr);
    // The earlier state is kept and put back at the end, so a call made during a load doesn't end
    // that load's flag.
    const bool wasLoading = loading_.exchange(true);
    // The smoothing queue belongs to the audio thread, so clearing it is only requested here.
    clearQueueRequest_.store(true, std::memory_order_release);
    int32_t at = 0;
    while (at + 4 <= size) {
        const int32_t recordSize = getU16(snapshot + at);
        if (recordSize == 0)
            break;
        const uint16_t index = getU16(snapshot + at + 2);
        const int32_t next = at + 4 + padded(recordSize);
        // Tests the unpadded size, so a last record lacking its padding is accepted: 5 bytes at
        // offset 0 pass with a size of 9, then next is 12 and the loop ends.
        if (at + 4 + recordSize > size) {
            AM_STD::log("AM_ParaMan::readBinarySnapshot record of %d bytes at %d runs past the end (%d)", recordSize, at, size);
            break;
        }
        const uint8_t* payload = snapshot + at + 4;
        // Moved on before the checks below, so every continue reaches the next record.
        at = next;
        if (index == kVersionRecord) {
            if (recordSize >= 4)
                setPatchVersion(static_cast<int32_t>(getU32(payload)), false);
            continue;
        }
        if (index >= kReservedFirst || index >= registryCount_)
            continue;
        const ParamInfo& info = params_Info[index];
        // Locked parameters keep their current value.
        if ((std::atomic_ref<uint32_t>(const_cast<uint32_t&>(info.flags)).load() & AM_ParamFlag::kLocked) != 0)
            continue;
        const uint32_t kind = info.kind();
        if (kind == AM_ParamType::kStepped || kind == AM_ParamType::kParamReference || kind == AM_ParamType::kContinuous ||
            kind == AM_ParamType::kXYCoordinate) {
            if (recordSize == 4)
                setParamValue(index, std::bit_cast<float>(getU32(payload)), 44100.0f, true);
        } else if (kind == AM_ParamType::kComplex) {
            // Caps the length at the parameter's own capacity; a shorter record passes its own
            // length.
            const int32_t capacity = static_cast<int32_t>(info.maxValue);
            setParameterValueComplex(index, payload, std::min(recordSize, capacity));
        }
    }
    suspended_.store(true);
    loading_.store(wasLoading);
    sendMessage(0, 89, kRevision, nullptr);
}
