// Truncated and mutated NKS files and chunk payloads, fed to the readers with a fixed seed: every
// one either reads or fails with an exception, never reads past a buffer (the sanitizer builds
// run this too) and never reserves memory for sizes the bytes cannot hold.
#include <gtest/gtest.h>

#include <RIFF.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nks/NKS_File.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Builds the seed input that both tests mutate: a file produced by the real writer and read back
// as bytes. The 300-character comment needs a length that does not fit in one byte, so a longer
// string header is part of the seed as well.
std::string validFile(const vexa_test::TempFolder& folder) {
    NKS_Data data;
    data.setSoundInfoValue(&SoundInfoChunkProperty::name, "Fuzz");
    data.setSoundInfoValue(&SoundInfoChunkProperty::vendor, "Ovra");
    data.setSoundInfoValue(&SoundInfoChunkProperty::deviceType, "INST");
    data.setSoundInfoValue(&SoundInfoChunkProperty::comment, std::string(300, 'c'));
    data.addBank("VexaKT");
    data.addType("Bass", "Sub Bass");
    data.addMode("Dark");
    // Two pages with one edited slot each. The ids come out as -5 for page 0 and 69995 for page 1,
    // so the seed holds a negative number and one beyond 16 bits.
    for (int p = 0; p < 2; ++p) {
        data.controllerAssignments.pages().emplace_back(8, ParameterAssignmetChunk::unassigned());
        ParameterAssignmetChunk& slot = data.controllerAssignments.getAssignment(p, 0);
        slot.setIntValue(&ParameterAssignmetChunkProperty::id, 70000 * p - 5);
        slot.setStringValue(&ParameterAssignmetChunkProperty::section, "S" + std::to_string(p));
        slot.setBoolValue(&ParameterAssignmetChunkProperty::vflag, true);
    }
    data.pluginInfo.setIntValue(&PluginInfoChunkProperty::vstMagic, 0x56654B54);
    const std::string state = "#pgm=Fuzz\n#AM=VexaKT\n";
    data.setPluginState(state.data(), state.size());
    RIFF::File riff(NKS_File::kNIKS);
    NKS_File::addMissingChunks(&riff);
    const fs::path path = folder.path() / "valid.nksf";
    NKS_File(&riff, &data).write(path);
    return vexa_test::TempFolder::read(path);
}

// One random change: flipped bytes, a cut, a forged length or count, or a repeated stretch.
std::string mutate(std::string bytes, std::mt19937& random) {
    // Picks an index from 0 to size - 1. The zero check matters because size - 1 would wrap around
    // to a huge upper bound. Callers pass size() + 1 where the end of the string is a valid
    // position too.
    auto at = [&](size_t size) { return size == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, size - 1)(random); };
    // Mutations are stacked, so an earlier cut may hand over an empty string; each case has to
    // cope with that.
    switch (random() % 5) {
        case 0:
            // One to four bytes are changed. The mask runs from 1 to 255 and is never zero, so
            // each step really alters its byte.
            for (int i = 0, n = 1 + static_cast<int>(random() % 4); i < n && !bytes.empty(); ++i)
                bytes[at(bytes.size())] ^= static_cast<char>(1 + random() % 255);
            break;
        case 1:
            // The new length lies between 0 and the current size, both included.
            bytes.resize(at(bytes.size() + 1));
            break;
        case 2: {
            // None of these sequences contains a zero byte; one would end the string early when it
            // is turned into a std::string below.
            static const char* const forged[] = {"\xDD\xFF\xFF\xFF\xFF", "\xDF\x7F\xFF\xFF\xFF", "\xDB\xFF\xFF\xFF\xFF",
                                                 "\xDC\xFF\xFF", "\xDE\xFF\xFF", "\xC6\xFF\xFF\xFF\xFF"};
            const std::string f = forged[random() % 6];
            const size_t where = at(bytes.size() + 1);
            // Overwrites what is left at that position but inserts the whole sequence, so the
            // string can grow: with 10 bytes, position 8 and a 5-byte sequence, 2 bytes are
            // replaced and 13 remain.
            bytes.replace(where, std::min(f.size(), bytes.size() - where), f);
            break;
        }
        case 3: {
            // A 32-bit little-endian length somewhere: small, huge or just past the end.
            const uint32_t values[] = {0, 1, 3, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<uint32_t>(bytes.size())};
            const uint32_t v = values[random() % 6];
            // Keeps all four bytes inside the string when it is long enough: 10 bytes allow starts
            // 0 to 6. Shorter strings start at 0 and the loop below stops at their end.
            const size_t where = at(bytes.size() > 4 ? bytes.size() - 3 : 1);
            for (size_t i = 0; i < 4 && where + i < bytes.size(); ++i)
                bytes[where + i] = static_cast<char>(v >> (8 * i));
            break;
        }
        default: {
            const size_t from = at(bytes.size() + 1);
            // At most 63 bytes, clipped to the end. substr makes a copy, so inserting into the
            // same string is fine.
            const size_t length = std::min<size_t>(bytes.size() - from, random() % 64);
            bytes.insert(at(bytes.size() + 1), bytes.substr(from, length));
            break;
        }
    }
    return bytes;
}

// The payload of a chunk of the file (after its version).
std::string payloadOf(const std::string& file, const char* id) {
    // Starts behind the 12-byte RIFF header and goes from chunk to chunk, each with a 4-byte id
    // and a 4-byte size.
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size = 0;
        // Copied rather than cast, because the position need not be aligned for a 32-bit read.
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, id) == 0)
            return file.substr(at + 12, size - 4);
        // RIFF pads chunks of odd size with one byte: a size of 5 advances by 8 + 5 + 1 = 14.
        // Without the padding the next id would be read one byte too early.
        at += 8 + size + (size & 1);
    }
    return {};
}

}  // namespace

TEST(NKS_Fuzz, MutatedPayloadsParseOrFailCleanly) {
    vexa_test::TempFolder folder("nks-fuzz");
    vexa_test::QuietLog quiet;
    const std::string file = validFile(folder);
    // The engine's numbers are the same everywhere, but the standard does not fix how
    // uniform_int_distribution uses them, so another standard library may mutate other positions.
    std::mt19937 random(20261228u);
    int failures = 0;
    for (const char* id : {"NISI", "NICA", "PLID"}) {
        const std::string payload = payloadOf(file, id);
        // Stops here if the chunk was not found, as the rounds below would otherwise start from
        // nothing.
        ASSERT_FALSE(payload.empty()) << id;
        for (int i = 0; i < 1500; ++i) {
            std::string bytes = payload;
            for (int k = 0, n = 1 + static_cast<int>(random() % 3); k < n; ++k)
                bytes = mutate(std::move(bytes), random);
            try {
                if (id[2] == 'S') {
                    SoundInfoChunk chunk;
                    chunk.parse(bytes);
                } else if (id[2] == 'C') {
                    ControllerAssignmentChunk chunk;
                    chunk.parse(bytes);
                    std::string out;
                    chunk.pack(out);  // whatever was read writes back whole
                } else {
                    PluginInfoChunk chunk;
                    chunk.parse(bytes);
                }
            } catch (const std::exception&) {
                ++failures;
            }
        }
    }
    // Guards the test itself: without a single failure the mutations would not be reaching the
    // parsers' checks.
    EXPECT_GT(failures, 0);
}

TEST(NKS_Fuzz, MutatedFilesReadOrFailWithAReason) {
    vexa_test::TempFolder folder("nks-fuzz");
    vexa_test::QuietLog quiet;
    const std::string file = validFile(folder);
    std::mt19937 random(4711u);
    int read = 0;
    const fs::path path = folder.path() / "mutated.nksf";
    for (int i = 0; i < 300; ++i) {
        std::string bytes = file;
        for (int k = 0, n = 1 + static_cast<int>(random() % 3); k < n; ++k)
            bytes = mutate(std::move(bytes), random);
        // Overwrites the same file each round, so the path and the bytes passed to the reader
        // below agree.
        folder.write(path.filename().string(), bytes);
        // Fresh strings each round, so an error left from an earlier round cannot satisfy the
        // check below. There is no try block: an exception that escapes the reader fails the test.
        std::string state, error;
        if (NKS_readPluginState(path.c_str(), bytes, 1, state, error)) {
            ++read;
            // The state is stored in the file, so a longer one would mean that a forged length was
            // believed.
            EXPECT_LE(state.size(), bytes.size());
        } else {
            EXPECT_FALSE(error.empty()) << i;
        }
    }
    // Both outcomes have to occur within the 300 rounds, or one of the two checks above would
    // never have run.
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 300);
}
