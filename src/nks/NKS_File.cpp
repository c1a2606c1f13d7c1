/*
 * Moves one preset between an NKS_Data and the four chunks of a RIFF file of form "NIKS". Reading
 * goes from checkContainer on the raw bytes to libgig's file object, then through loadBody for
 * each chunk: a 4-byte little-endian version, followed by msgpack in three chunks and by the raw
 * plug-in state in the fourth. Writing packs the data first, copies it into libgig's chunk buffers
 * and then saves them, so fill has to come before saveFilledTo, while write calls fill itself. The
 * chunk index 0 to 3 ties together kChunks, versions and the local arrays.
 */
#include "nks/NKS_File.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <system_error>

#include <RIFF.h>

namespace fs = std::filesystem;

namespace {

// Puts the first letter in the lowest byte, the same layout as kNIKS: "NISI" (4E 49 53 49) gives
// 0x4953494E. The array size of 5 makes the compiler refuse a literal that is not four characters
// and a terminator.
constexpr uint32_t chunkId(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(name[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(name[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(name[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(name[3])) << 24;
}

struct ChunkKind {
    uint32_t id;
    const char* name;
};
// The order is a contract: the index also selects the entry of versions and the case in chunkOf,
// and the loops treat 0 to 2 as msgpack and 3 as raw plug-in state.
constexpr ChunkKind kChunks[4] = {
    {chunkId("NISI"), "NISI"}, {chunkId("NICA"), "NICA"}, {chunkId("PLID"), "PLID"}, {chunkId("PCHK"), "PCHK"}};

// Works byte by byte, so neither the host's byte order nor the alignment of the address matters:
// 04 01 00 00 gives 260. The unsigned bytes keep values from 0x80 up from being sign-extended. The
// caller guarantees four readable bytes.
uint32_t littleEndian32(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void putLittleEndian32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A chunk id as printable text.
std::string idText(const char* at) {
    std::string text(at, 4);
    // The id comes from the file and ends up in a log message, so bytes outside printable ASCII
    // become '?'.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return text;
}

std::string missing(const char* name) { return std::string("Broken NKS file (missing ") + name + " chunk)"; }

// Takes 0 to 2. The plug-in state (3) has no MsgPackChunk, and the default case would answer the
// plug-in information for it.
MsgPackChunk& chunkOf(NKS_Data& data, int kind) {
    switch (kind) {
        case 0: return data.soundInfo;
        case 1: return data.controllerAssignments;
        default: return data.pluginInfo;
    }
}

RIFF::Chunk* findChunk(RIFF::File* riff, const ChunkKind& kind) {
    RIFF::Chunk* chunk = riff->GetSubChunk(kind.id);
    if (chunk == nullptr)
        throw FormatException(missing(kind.name));
    return chunk;
}

// The chunk's body, after checking that it lies inside the file and holds its version.
std::span<const char> loadBody(RIFF::File* riff, RIFF::Chunk* chunk, const char* name) {
    // GetFilePos includes the current read position, so the position goes back to 0 before the
    // start of the body is taken.
    chunk->SetPos(0);
    const uint64_t fileSize = riff->GetCurrentFileSize();
    const uint64_t start = chunk->GetFilePos(), size = chunk->GetSize();
    // Subtracting instead of adding start and size avoids an overflow. With a file of 100 bytes
    // and a start of 90, a size of 20 exceeds the remaining 10 and is refused; the first test
    // keeps the subtraction from wrapping.
    if (start > fileSize || size > fileSize - start)
        throw FormatException(std::string("Broken NKS file (") + name + " chunk runs past the end of the file)");
    if (size < 4)
        throw FormatException(std::string("Broken NKS file (") + name + " chunk is shorter than its version)");
    const void* body = chunk->LoadChunkData();
    if (body == nullptr)
        throw FormatException(std::string("Broken NKS file (") + name + " chunk could not be read)");
    // The span points into libgig's buffer for the chunk and is valid until ReleaseChunkData; the
    // version is still its first four bytes.
    return {static_cast<const char*>(body), static_cast<size_t>(size)};
}

// A temporary file beside the target, created empty so that its name is ours.
fs::path makeTemporaryBeside(const fs::path& target) {
    // The same directory keeps the later rename within one file system. For "a.nksf" the pattern
    // is ".a.nksf.XXXXXX", and mkstemp replaces the X's in place, so the string returned is the
    // real name.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw AM_Exception("Could not create a temporary file beside '" + target.string() +
                           "': " + std::generic_category().message(errno));
    ::close(fd);
    return pattern;
}

void syncFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// ---- NKS_Data ----

void NKS_Data::addBank(std::string bank) {
    // A fourth bank is dropped without an exception, unlike in setBank.
    if (soundInfo.bankChain().size() < 3)
        soundInfo.bankChain().push_back(std::move(bank));
}

void NKS_Data::setBank(std::string bank, int32_t index) {
    if (index >= 3)
        throw IndexOutOfBoundsException("max index is 2");
    std::vector<std::string>& chain = soundInfo.bankChain();
    // An index past the end does not leave a gap: with one entry in the chain, index 2 appends and
    // the bank lands at index 1.
    if (index >= 0 && index < static_cast<int32_t>(chain.size()))
        chain[static_cast<size_t>(index)] = std::move(bank);
    else
        chain.push_back(std::move(bank));
}

// ---- NKS_File ----

NKS_File::NKS_File(RIFF::File* riff, NKS_Data* data) : riff_(riff), data_(data) {
    // Both pointers are kept but not owned, so the file object and the data must outlive this
    // object.
    if (riff == nullptr)
        throw NullPointerException("NULL pointer reference to RIFF::File object");
    if (data == nullptr)
        throw NullPointerException("NULL pointer reference to NKS_Data object");
    if (riff->GetListType() != kNIKS)
        throw FormatException("Not a NKS file");
}

void NKS_File::addMissingChunks(RIFF::File* riff) {
    if (riff == nullptr)
        throw NullPointerException("NULL pointer reference to RIFF::File object");
    if (riff->GetListType() != kNIKS)
        throw FormatException("Not a NKS file");
    try {
        // Chunks already present keep their content. A new one gets 4 bytes, the room for its
        // version, and fill resizes it later; without this step fill throws for a chunk that the
        // file lacks.
        for (const ChunkKind& kind : kChunks)
            if (riff->GetSubChunk(kind.id) == nullptr)
                riff->AddSubChunk(kind.id, 4);
    } catch (const RIFF::Exception& e) {
        throw FormatException("RIFF::Exception: " + e.Message);
    }
}

void NKS_File::checkContainer(std::span<const char> file) {
    // Twelve bytes are the "RIFF" id, the length and the form type. Having them also keeps the
    // size - 8 below from wrapping.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0)
        throw FormatException("Not a RIFF file");
    if (std::memcmp(file.data() + 8, "NIKS", 4) != 0)
        throw FormatException("Not a NKS file");
    // From 4 GiB on libgig reads 64-bit chunk headers: no NKS file is that large.
    if (file.size() >= (uint64_t{1} << 32))
        throw FormatException("Broken NKS file (larger than a RIFF file with 32-bit lengths can be)");
    const uint64_t length = littleEndian32(file.data() + 4);
    if (length < 4 || length > file.size() - 8)
        throw FormatException("Broken NKS file (the RIFF length runs past the end of the file)");
    // The RIFF length counts from byte 8 and includes the form type, so the first chunk starts at
    // 12 and end is at least 12.
    const uint64_t end = 8 + length;
    uint64_t at = 12;
    while (end - at >= 8) {
        const uint64_t body = littleEndian32(file.data() + at + 4);
        if (body > end - at - 8)
            throw FormatException("Broken NKS file (chunk '" + idText(file.data() + at) +
                                  "' runs past the end of the file)");
        // libgig reads a list's type from its body.
        if (std::memcmp(file.data() + at, "LIST", 4) == 0 && body < 4)
            throw FormatException("Broken NKS file (a LIST chunk without its type)");
        // Bodies of odd length are followed by a pad byte: a body of 5 at offset 12 puts the next
        // chunk at 12 + 8 + 5 + 1 = 26. If end is 25, the pad is missing and the loop has to stop,
        // because end - at would wrap to a huge unsigned value.
        at += 8 + body + (body & 1);
        if (at > end)
            break;  // the pad byte of the last chunk may be missing
    }
}

// Parses the chunks in kChunks order straight into the NKS_Data, so an exception part-way leaves
// the earlier chunks already stored there.
void NKS_File::read() {
    try {
        for (int kind = 0; kind < 3; ++kind) {
            RIFF::Chunk* chunk = findChunk(riff_, kChunks[kind]);
            const std::span<const char> body = loadBody(riff_, chunk, kChunks[kind].name);
            versions[kind] = littleEndian32(body.data());
            MsgPackChunk& target = chunkOf(*data_, kind);
            try {
                // An AM_Exception passes unchanged, while other standard exceptions are reworded
                // with the chunk's name. The AM_Exception handler has to stand first, as the
                // second one would catch it too. Both release the chunk's buffer before leaving.
                target.parse(body.subspan(4));
            } catch (const AM_Exception&) {
                chunk->ReleaseChunkData();
                throw;
            } catch (const std::exception& e) {
                chunk->ReleaseChunkData();
                throw FormatException(std::string("Broken NKS file (") + kChunks[kind].name + " chunk: " + e.what() + ")");
            }
            chunk->ReleaseChunkData();
        }
        RIFF::Chunk* state = findChunk(riff_, kChunks[3]);
        const std::span<const char> body = loadBody(riff_, state, "PCHK");
        versions[3] = littleEndian32(body.data());
        // The state is copied, so the buffer can be released right after.
        data_->setPluginState(body.data() + 4, body.size() - 4);
        state->ReleaseChunkData();
    } catch (const RIFF::Exception& e) {
        throw FormatException("RIFF::Exception: " + e.Message);
    }
}

void NKS_File::fill() {
    // Everything that can refuse the content runs before the first chunk changes.
    std::string packed[3];
    data_->soundInfo.pack(packed[0]);
    data_->controllerAssignments.pack(packed[1]);
    data_->pluginInfo.pack(packed[2]);
    const std::vector<char>& state = data_->pluginState;
    try {
        RIFF::Chunk* chunks[4];
        // All four chunks are looked up before the first is resized, so a missing one throws while
        // the file object is still unchanged.
        for (int kind = 0; kind < 4; ++kind)
            chunks[kind] = findChunk(riff_, kChunks[kind]);
        for (int kind = 0; kind < 4; ++kind) {
            const char* bytes = kind < 3 ? packed[kind].data() : state.data();
            const size_t size = kind < 3 ? packed[kind].size() : state.size();
            // The 4 extra bytes hold the version: 10 packed bytes make a chunk of 14. Resize comes
            // before LoadChunkData so that the buffer has the new size, and the buffer is not
            // released here because Save writes its content.
            chunks[kind]->Resize(size + 4);
            auto* body = static_cast<uint8_t*>(chunks[kind]->LoadChunkData());
            if (body == nullptr)
                throw AM_Exception(std::string("Could not prepare the ") + kChunks[kind].name + " chunk");
            // Whatever version was read before, the chunk is written as version 1.
            versions[kind] = 1;
            putLittleEndian32(body, versions[kind]);
            // An empty state may have a null data pointer, which memcpy must not be given even for
            // zero bytes.
            if (size > 0)
                std::memcpy(body + 4, bytes, size);
        }
    } catch (const RIFF::Exception& e) {
        throw AM_Exception("RIFF::Exception: " + e.Message);
    }
}

void NKS_File::write(const fs::path& path) {
    fill();
    // The temporary file goes again unless it became the target.
    struct Temporary {
        fs::path path;
        ~Temporary() {
            std::error_code ignored;
            if (!path.empty())
                fs::remove(path, ignored);
        }
    } temporary;
    try {
        // The name is stored before Save runs, so a failed save still removes the partly written
        // file.
        temporary.path = makeTemporaryBeside(path);
        riff_->Save(temporary.path.string());
    } catch (const RIFF::Exception& e) {
        throw AM_Exception("RIFF::Exception: " + e.Message);
    }
    // Flushed before the rename, so that the target's name does not come to stand for content that
    // has yet to reach the disk.
    syncFile(temporary.path);
    std::error_code ec;
    fs::rename(temporary.path, path, ec);
    if (ec)
        throw AM_Exception("Could not replace '" + path.string() + "': " + ec.message());
    // The name no longer belongs to this call, so the destructor must not remove anything under
    // it.
    temporary.path.clear();
}

void NKS_File::saveFilledTo(const fs::path& path) {
    try {
        riff_->Save(path.string());
    } catch (const RIFF::Exception& e) {
        throw AM_Exception("RIFF::Exception: " + e.Message);
    }
}

// ---- reading a whole file ----

void NKS_readFile(const fs::path& path, std::span<const char> file, NKS_Data& data) {
    NKS_File::checkContainer(file);
    std::unique_ptr<RIFF::File> riff;
    try {
        // checkContainer saw the caller's bytes, but libgig opens the path itself, hence the
        // order: the check first, then the open.
        riff = std::make_unique<RIFF::File>(path.string());
    } catch (const RIFF::Exception& e) {
        throw FormatException("RIFF::Exception: " + e.Message);
    }
    // The file may have changed since the caller read it: its size is checked again chunk by chunk.
    NKS_File(riff.get(), &data).read();
}

// Lets no exception out. The state is assigned after a complete read, so a failure leaves it as it
// was and sets error instead; the partly filled NKS_Data is local and is discarded.
bool NKS_readPluginState(const char* path, std::span<const char> file, int32_t plugInId, std::string& state,
                         std::string& error) {
    try {
        NKS_Data data;
        data.pluginInfo.setIntValue(&PluginInfoChunkProperty::vstMagic, plugInId);
        // A null path becomes an empty one, since fs::path must not be built from a null pointer.
        NKS_readFile(path != nullptr ? fs::path(path) : fs::path(), file, data);
        state.assign(data.pluginState.begin(), data.pluginState.end());
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown exception";
    }
    return false;
}
