#pragma once
// Packing turns sound-set folders into archive files: every item of a folder except hidden ones
// (an element beginning with ".") goes into a new ZIP file beside the folder ("Sets/Pads" becomes
// "Sets/Pads.ovra-soundset"). An existing archive goes to the trash once the user allowed it. At
// most 100 loaded files are held before the writer commits them, so memory stays bounded; a
// folder that fails leaves no archive behind. Runs on the operation's worker thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_ThreadContext.h"

namespace AM_FileArchive {

struct PackItem {
    std::filesystem::path source;  // a folder, or any archive a reader can be created for
    std::filesystem::path folder;  // the folder that receives the archive file
};

// How many loaded files the packer holds before it commits them.
inline constexpr size_t kPackCommitInterval = 100;

// Builds the items (archives beside the sources, or in the destination folder) and packs them.
bool preparePack(int32_t writerKind, const std::vector<std::filesystem::path>& sources,
                 const std::optional<std::filesystem::path>& destination, const std::shared_ptr<Progress>& progress,
                 const std::shared_ptr<PackThreadContext>& context);
// The task body: true when every folder was packed completely.
bool packFolders(int32_t writerKind, const std::vector<PackItem>& items, const std::shared_ptr<Progress>& progress,
                 const std::shared_ptr<PackThreadContext>& context);

// Adds every entry of the opened reader that is not hidden to the open writer, committing as soon
// as kPackCommitInterval loaded files are held, and closes the writer. The text of the first
// failure, or nothing; after a failure the writer is still open (the caller discards it).
std::optional<std::string> packEntries(Reader& reader, Writer& writer, const std::filesystem::path& archive,
                                       Progress& progress);

}  // namespace AM_FileArchive
