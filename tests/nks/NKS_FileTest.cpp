// NKS files: what is written reads back the same, whatever the chunk order and extra chunks;
// the RIFF layout with versions and pad bytes; broken or foreign files fail with a message and
// leave existing files as they were.
#include <gtest/gtest.h>

#include <RIFF.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nks/NKS_File.h"
#include "nks/NKS_TestHelpers.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using nks_test::bytes;

namespace {

// sample() stores this value and the broken-file test asks for the same one, so a differing id
// can't be what makes those reads fail.
constexpr int32_t kMagic = 0x56654B54;

NKS_Data sample(std::string state = "#pgm=Init\nstate text") {
    NKS_Data data;
    data.setSoundInfoValue(&SoundInfoChunkProperty::name, "Init");
    data.setSoundInfoValue(&SoundInfoChunkProperty::vendor, "Ovra");
    data.setSoundInfoValue(&SoundInfoChunkProperty::deviceType, "INST");
    // Forty characters don't fit MsgPack's short string form, which ends at 31, so the longer
    // string header goes through the round trip too.
    data.setSoundInfoValue(&SoundInfoChunkProperty::comment, std::string(40, 'c'));
    data.addBank("VexaKT");
    data.addBank("Leads");
    data.addType("Lead", "Synth Lead");
    data.addMode("Analog");
    // The page has to exist before getAssignment can hand out one of its slots, and the reference
    // is then filled in place. Without a page the data couldn't be written at all.
    data.controllerAssignments.pages().emplace_back(8, ParameterAssignmetChunk::unassigned());
    ParameterAssignmetChunk& slot = data.controllerAssignments.getAssignment(0, 0);
    slot.setIntValue(&ParameterAssignmetChunkProperty::id, 12);
    slot.setStringValue(&ParameterAssignmetChunkProperty::name, "Cutoff");
    slot.setStringValue(&ParameterAssignmetChunkProperty::section, "Filter1");
    data.pluginInfo.setIntValue(&PluginInfoChunkProperty::vstMagic, kMagic);
    data.setPluginState(state.data(), state.size());
    return data;
}

// Starts from an empty container on each call. Its chunks are added before NKS_File is built on
// it, and errors from the write reach the caller as exceptions.
void write(NKS_Data& data, const fs::path& path) {
    RIFF::File riff(NKS_File::kNIKS);
    NKS_File::addMissingChunks(&riff);
    NKS_File(&riff, &data).write(path);
}

// The reader works on the bytes already loaded and gets the path beside them. A broken file makes
// it throw, so this helper is for files that should be good.
NKS_Data read(const fs::path& path) {
    NKS_Data data;
    const std::string file = vexa_test::TempFolder::read(path);
    NKS_readFile(path, file, data);
    return data;
}

// Compares packed bytes instead of single fields, so a difference in an entry no test names still
// shows. The buffers are cleared between chunks to keep each comparison to one chunk.
void expectSame(const NKS_Data& a, const NKS_Data& b) {
    std::string pa, pb;
    a.soundInfo.pack(pa);
    b.soundInfo.pack(pb);
    EXPECT_EQ(pa, pb);
    pa.clear();
    pb.clear();
    a.controllerAssignments.pack(pa);
    b.controllerAssignments.pack(pb);
    EXPECT_EQ(pa, pb);
    pa.clear();
    pb.clear();
    a.pluginInfo.pack(pa);
    b.pluginInfo.pack(pb);
    EXPECT_EQ(pa, pb);
    EXPECT_EQ(a.pluginState, b.pluginState);
}

// The top-level chunks of a RIFF file, each with its header and pad byte.
struct RawChunk {
    std::string id;
    // The whole chunk as it stands in the file, so it can be moved into another file unchanged. A
    // three-byte body takes 8 + 3 + 1 = 12 bytes here.
    std::string bytes;
};

// Starts at 12, after "RIFF", the length and the form, and goes on while a full eight-byte header
// fits. Lengths aren't checked against the end: substr clips a last chunk that is cut short, and
// the loop then stops.
std::vector<RawChunk> chunksOf(const std::string& file) {
    std::vector<RawChunk> chunks;
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size;
        // Copied rather than read through a cast pointer, because the bytes needn't be aligned.
        // RIFF lengths are little-endian, so this relies on a little-endian host, as do the
        // helpers that write them.
        std::memcpy(&size, file.data() + at + 4, 4);
        // The stored length leaves out the pad byte, so an odd one is rounded up to find the next
        // chunk: 5 gives 8 + 5 + 1 = 14.
        const size_t whole = 8 + size + (size & 1);
        chunks.push_back({file.substr(at, 4), file.substr(at, whole)});
        at += whole;
    }
    return chunks;
}

// The RIFF length covers the form and all chunks with their pad bytes, but not the first eight
// bytes. Without chunks it is 4 and the file has 12 bytes.
std::string riffOf(const std::vector<RawChunk>& chunks, const char* form = "NIKS") {
    std::string body = form;
    for (const RawChunk& c : chunks)
        body += c.bytes;
    const uint32_t size = static_cast<uint32_t>(body.size());
    std::string file = "RIFF" + std::string(reinterpret_cast<const char*>(&size), 4) + body;
    return file;
}

// The length is taken before padding. Exactly four characters of the id are read, so shorter ids
// aren't allowed.
RawChunk raw(const char* id, const std::string& body) {
    const uint32_t size = static_cast<uint32_t>(body.size());
    std::string bytes = std::string(id, 4) + std::string(reinterpret_cast<const char*>(&size), 4) + body;
    if (size & 1)
        bytes.push_back(0);
    return {id, bytes};
}

}  // namespace

TEST(NKS_File, WhatIsWrittenReadsBackTheSame) {
    vexa_test::TempFolder folder("nks");
    NKS_Data data = sample();
    const fs::path path = folder.path() / "Init.nksf";
    write(data, path);
    expectSame(read(path), data);

    // Four chunks in the written order, each with version 1; the RIFF length counts the rest.
    const std::string file = vexa_test::TempFolder::read(path);
    const std::vector<RawChunk> chunks = chunksOf(file);
    ASSERT_EQ(chunks.size(), 4u);
    const char* order[] = {"NISI", "NICA", "PLID", "PCHK"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(chunks[i].id, order[i]);
        // The version is the first four bytes of the body, right after the id and the length.
        EXPECT_EQ(chunks[i].bytes.substr(8, 4), bytes("01 00 00 00")) << order[i];
    }
    uint32_t length;
    std::memcpy(&length, file.data() + 4, 4);
    EXPECT_EQ(length, file.size() - 8);
    // Skips eight header bytes and four version bytes. The state has 20 characters, so the body is
    // 24 bytes and has no pad byte; an odd state would bring one into this comparison.
    EXPECT_EQ(chunks[3].bytes.substr(12), "#pgm=Init\nstate text");
}

TEST(NKS_File, OddBodiesAreFollowedByAPadByteThatTheirLengthLeavesOut) {
    vexa_test::TempFolder folder("nks");
    // With the four version bytes the bodies are 4, 5 and 6 bytes long, so the whole chunks take
    // 12, 14 and 14.
    for (const std::string& state : {std::string(), std::string("a"), std::string("ab")}) {
        NKS_Data data = sample(state);
        const fs::path path = folder.path() / "p.nksf";
        write(data, path);
        const std::string file = vexa_test::TempFolder::read(path);
        EXPECT_EQ(file.size() % 2, 0u);
        // The state chunk is written last, so it is the one whose length follows the state.
        const RawChunk last = chunksOf(file).back();
        uint32_t size;
        std::memcpy(&size, last.bytes.data() + 4, 4);
        EXPECT_EQ(size, state.size() + 4) << "an empty state is the four version bytes";
        EXPECT_EQ(last.bytes.size(), 8 + size + (size & 1));
        if (size & 1) {
            EXPECT_EQ(last.bytes.back(), '\0');
        }
        const NKS_Data back = read(path);
        // The pad byte must not come back as part of the state: "a" has to read as one character,
        // not two.
        EXPECT_EQ(std::string(back.pluginState.begin(), back.pluginState.end()), state);
    }
}

TEST(NKS_File, ChunksInAnotherOrderOrBesideOthersReadTheSame) {
    vexa_test::TempFolder folder("nks");
    NKS_Data data = sample();
    write(data, folder.path() / "a.nksf");
    const std::vector<RawChunk> c = chunksOf(vexa_test::TempFolder::read(folder.path() / "a.nksf"));
    // Versions are not checked: a NISI of version 2 reads like one of version 1.
    RawChunk nisi2 = c[0];
    // Byte 8 is the low byte of the version, after four bytes of id and four of length.
    nisi2.bytes[8] = 2;
    // The second layout puts unknown chunks between the known ones: JUNK has an odd body, so a
    // reader that forgot its pad byte would lose its place, LIST starts with its own four-byte
    // type, and "abcd" has no body at all.
    const std::vector<std::vector<RawChunk>> layouts = {
        {c[3], c[2], c[1], c[0]},
        {raw("JUNK", "odd"), c[1], raw("LIST", "INFOxx"), c[0], c[3], raw("abcd", ""), c[2]},
        {nisi2, c[1], c[2], c[3]},
    };
    for (size_t i = 0; i < layouts.size(); ++i) {
        const fs::path path = folder.write("layout" + std::to_string(i) + ".nksf", riffOf(layouts[i]));
        expectSame(read(path), data);
    }
}

TEST(NKS_File, AMissingChunkNamesItselfAfterTheChunksBefore) {
    vexa_test::TempFolder folder("nks");
    NKS_Data data = sample();
    write(data, folder.path() / "a.nksf");
    const std::vector<RawChunk> c = chunksOf(vexa_test::TempFolder::read(folder.path() / "a.nksf"));
    // Leaves out c[2], the PLID chunk. The others are intact, so nothing else can cause the error.
    const fs::path path = folder.write("b.nksf", riffOf({c[0], c[1], c[3]}));
    NKS_Data partial;
    try {
        NKS_readFile(path, vexa_test::TempFolder::read(path), partial);
        ADD_FAILURE();
    } catch (const FormatException& e) {
        EXPECT_STREQ(e.what(), "Broken NKS file (missing PLID chunk)");
    }
    // Chunks read before the error stay in the caller's object. After an exception it may be half
    // filled, so a caller that needs all or nothing has to discard it.
    EXPECT_EQ(partial.soundInfo.getStringValue(&SoundInfoChunkProperty::name), "Init");
    EXPECT_EQ(partial.controllerAssignments.pages().size(), 1u);
}

TEST(NKS_File, OtherFormsAndMissingFilesAreRefused) {
    RIFF::File wave(0x45564157);  // "WAVE"
    NKS_Data data;
    // Both ways into the container check its form, so a wrong one is refused even before any chunk
    // is added.
    for (const auto& call : {std::function<void()>([&] { NKS_File(&wave, &data); }),
                             std::function<void()>([&] { NKS_File::addMissingChunks(&wave); })}) {
        try {
            call();
            ADD_FAILURE();
        } catch (const FormatException& e) {
            EXPECT_STREQ(e.what(), "Not a NKS file");
        }
    }
    // A null container has its own exception type, apart from the one for a wrong form.
    try {
        NKS_File::addMissingChunks(nullptr);
        ADD_FAILURE();
    } catch (const NullPointerException& e) {
        EXPECT_STREQ(e.what(), "NULL pointer reference to RIFF::File object");
    }
    // This file is well formed, with a correct length of 4, so only the form can be the reason for
    // refusing it.
    EXPECT_THROW(NKS_File::checkContainer(riffOf({}, "WAVE")), FormatException);
}

TEST(NKS_File, BrokenFilesFailWithAMessage) {
    vexa_test::TempFolder folder("nks");
    NKS_Data data = sample();
    write(data, folder.path() / "a.nksf");
    const std::string good = vexa_test::TempFolder::read(folder.path() / "a.nksf");
    const std::vector<RawChunk> c = chunksOf(good);
    std::string longer = good;
    // Byte 4 is the low byte of the RIFF length, which now claims two bytes more than the file
    // has.
    longer[4] = static_cast<char>(longer[4] + 2);
    std::string pastEnd = good;
    // The first chunk starts at 12 and its length fills bytes 16 to 19, lowest byte first.
    pastEnd[19] = static_cast<char>(0x7F);  // the high byte of NISI's length
    const std::string version = bytes("01 00 00 00");
    struct Case { const char* what; std::string file; const char* message; };
    // Most cases replace one chunk and keep the rest good, so the message has to name the broken
    // one. A NISI chunk with nothing after its version is an error, whereas an empty state is
    // allowed. The huge array count promises far more entries than the chunk has bytes and has to
    // end in the same kind of message.
    const Case cases[] = {
        {"not RIFF", "RIFX" + good.substr(4), "Not a RIFF file"},
        {"short", good.substr(0, 10), "Not a RIFF file"},
        {"RIFF length past the end", longer, "RIFF length runs past"},
        {"chunk past the end", pastEnd, "chunk 'NISI' runs past"},
        {"truncated", good.substr(0, good.size() - 3), "runs past"},
        {"body under 4 bytes", riffOf({raw("NISI", "\x01\x00"), c[1], c[2], c[3]}), "NISI chunk is shorter than its version"},
        {"huge array count", riffOf({raw("NISI", version + bytes("81 A9") + "bankchain" + bytes("DD FF FF FF FF")), c[1], c[2], c[3]}),
         "Broken NKS file (NISI chunk:"},
        {"broken map", riffOf({c[0], raw("NICA", version + bytes("C1 C1")), c[2], c[3]}), "Broken NKS file (NICA chunk:"},
        {"not a map", riffOf({c[0], c[1], raw("PLID", version + bytes("93 01 02 03")), c[3]}), "Broken NKS file (PLID chunk:"},
        {"empty payload", riffOf({raw("NISI", version), c[1], c[2], c[3]}), "Broken NKS file (NISI chunk:"},
        {"LIST without type", riffOf({raw("LIST", "ab"), c[0], c[1], c[2], c[3]}), "LIST chunk without its type"},
    };
    for (const Case& k : cases) {
        const fs::path path = folder.write("broken.nksf", k.file);
        // The state starts with a marker text, so the last check shows that a failed read doesn't
        // write to it, not even to empty it.
        std::string state = "untouched", error;
        // Unlike NKS_readFile, this call doesn't let the exception out: it returns false and puts
        // the reason into the error text. Only a part of that text is compared.
        EXPECT_FALSE(NKS_readPluginState(path.c_str(), k.file, kMagic, state, error)) << k.what;
        EXPECT_NE(error.find(k.message), std::string::npos) << k.what << ": " << error;
        EXPECT_EQ(state, "untouched") << k.what;
    }
}

TEST(NKS_File, AFailedWriteLeavesTheTargetAsItWas) {
    vexa_test::TempFolder folder("nks");
    const fs::path path = folder.write("keep.nksf", "old content");
    NKS_Data pageless = sample();
    // Without pages the write fails on the data itself, while the target exists and could have
    // been damaged. The next failure comes from a folder that doesn't exist.
    pageless.controllerAssignments.pages().clear();
    EXPECT_THROW(write(pageless, path), ValueNotSetException);
    NKS_Data good = sample();
    EXPECT_THROW(write(good, folder.path() / "missing-folder" / "x.nksf"), AM_Exception);
    EXPECT_EQ(vexa_test::TempFolder::read(path), "old content");
    std::vector<fs::path> left;
    // Lists everything in the folder, so a leftover under whatever name would show beside
    // keep.nksf.
    for (const fs::directory_entry& e : fs::directory_iterator(folder.path()))
        left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"keep.nksf"}) << "no temporary file stays behind";

    // A good write replaces the old content whole.
    write(good, path);
    expectSame(read(path), good);
}

TEST(NKS_File, BankChainOperationsKeepAtMostThreeEntries) {
    NKS_Data data;
    // The fourth bank is dropped without an error, and the first three keep their order.
    for (const char* bank : {"a", "b", "c", "d"})
        data.addBank(bank);
    EXPECT_EQ(data.soundInfo.bankChain(), (std::vector<std::string>{"a", "b", "c"}));
    NKS_Data other;
    // Position 2 is set while 0 and 1 are empty. The chain that comes back leaves the gaps out, so
    // it has one entry and not three.
    other.setBank("B", 2);
    EXPECT_EQ(other.soundInfo.bankChain(), std::vector<std::string>{"B"});
    // Setting position 0 ends the chain there: B, set at a later position, no longer shows.
    other.setBank("A", 0);
    EXPECT_EQ(other.soundInfo.bankChain(), std::vector<std::string>{"A"});
    try {
        // A position past the last one throws, where addBank on a full chain just ignores the new
        // entry.
        other.setBank("C", 3);
        ADD_FAILURE();
    } catch (const IndexOutOfBoundsException& e) {
        EXPECT_STREQ(e.what(), "max index is 2");
    }
}
