#pragma once
// NKS preset files: a RIFF file of form type "NIKS" with the sound information (NISI), the
// controller assignments (NICA), the plug-in information (PLID) and the plug-in state (PCHK),
// each body starting with a 32-bit version. NKS_Data is the preset in memory; NKS_File binds it
// to a libgig RIFF file object and reads or writes the four chunks.
//
// Everything here runs on its caller's thread and shares nothing. Files are untrusted input:
// the container is checked against its real size before any chunk is loaded, and every failure
// is an AM_Exception with a message for the caller's log.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "nks/NKS_Chunks.h"

namespace RIFF {
class File;
}

class NKS_Data {
public:
    void setSoundInfoValue(const SoundInfoChunkProperty* key, std::string text) {
        soundInfo.setStringValue(key, std::move(text));
    }
    // Appends while the chain has fewer than 3 entries.
    void addBank(std::string bank);
    // Replaces the entry at index, or appends when the index is past the end; an index of 3
    // or more throws IndexOutOfBoundsException "max index is 2".
    void setBank(std::string bank, int32_t index);
    void addMode(std::string mode) { soundInfo.modes().push_back(std::move(mode)); }
    void addType(std::string type) { soundInfo.types().push_back({std::move(type)}); }
    void addType(std::string type, std::string subType) {
        soundInfo.types().push_back({std::move(type), std::move(subType)});
    }
    void setPluginState(const char* bytes, size_t length) { pluginState.assign(bytes, bytes + length); }
    // Replaces the state by a buffer of length bytes for the caller to fill.
    char* allocatePluginState(size_t length) {
        pluginState.assign(length, 0);
        return pluginState.data();
    }

    SoundInfoChunk soundInfo;
    ControllerAssignmentChunk controllerAssignments;
    PluginInfoChunk pluginInfo;
    std::vector<char> pluginState;
};

class NKS_File {
public:
    static constexpr uint32_t kNIKS = 0x534B494E;  // "NIKS" as a little-endian word

    // The file's form type must be "NIKS" (else FormatException "Not a NKS file").
    NKS_File(RIFF::File* riff, NKS_Data* data);
    virtual ~NKS_File() = default;

    // Adds each of NISI, NICA, PLID and PCHK that the file lacks.
    static void addMissingChunks(RIFF::File* riff);
    // Checks the bytes of a whole file before libgig reads it: a RIFF header of form "NIKS" whose
    // length and every chunk of which lie inside the file. FormatException otherwise.
    static void checkContainer(std::span<const char> file);

    // Fills the NKS_Data from the file.
    void read();
    // Stores the NKS_Data into the four chunks and saves the file under path: written to a
    // temporary file beside it and renamed over it, so that a failure leaves the path as it was.
    void write(const std::filesystem::path& path);
    // The two halves of a write for a writer that replaces files its own way (an
    // AM_STD::AtomicFileCommitter, say): fill stores the NKS_Data into the chunks, saveFilledTo
    // then saves them as they are to the path (no temporary file, no flush) and may run on
    // another thread. AM_Exception on failure.
    void fill();
    void saveFilledTo(const std::filesystem::path& path);

    uint32_t versions[4] = {1, 1, 1, 1};  // NISI, NICA, PLID, PCHK

private:
    RIFF::File* riff_;
    NKS_Data* data_;
};

// Reads the NKS file at path (whose bytes the caller has in file) into data; AM_Exception on
// any failure.
void NKS_readFile(const std::filesystem::path& path, std::span<const char> file, NKS_Data& data);

// The audio manager's reader of NKS presets: the plug-in state of the file, or false with the
// reason in error. The data starts with "VST.magic" = plugInId, which the file's own replaces.
bool NKS_readPluginState(const char* path, std::span<const char> file, int32_t plugInId, std::string& state,
                         std::string& error);
