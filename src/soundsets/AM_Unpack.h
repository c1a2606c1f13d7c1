#pragma once
// Unpacking turns archives back into plain folders: every item of each archive is written below
// a target folder named after the archive ("Pads.ovra-soundset" unpacks into "Pads"), exactly as
// listed, "config.json" included. An existing target goes to the trash once the user allowed it.
// The task runs on its own worker thread; its one question runs on the GUI thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "soundsets/AM_ThreadContext.h"

namespace AM_FileArchive {

struct UnpackItem {
    std::filesystem::path archive;
    std::filesystem::path target;
};

// Starts unpacking on a new thread and returns it, for the starter to move into the context.
std::unique_ptr<std::thread> startUnpack(std::optional<std::filesystem::path> destination,
                                         std::shared_ptr<Progress> progress,
                                         std::shared_ptr<PackThreadContext> context,
                                         std::vector<std::filesystem::path> archives);
// Builds the items (targets beside the archives, or in the destination folder) and unpacks them.
bool prepareUnpack(const std::vector<std::filesystem::path>& archives,
                   const std::optional<std::filesystem::path>& destination, const std::shared_ptr<Progress>& progress,
                   const std::shared_ptr<PackThreadContext>& context);
// The task body: true when every item of every archive was written.
bool unpackArchives(const std::vector<UnpackItem>& items, const std::shared_ptr<Progress>& progress,
                    const std::shared_ptr<PackThreadContext>& context);
// Makes sure that the folder exists (with its parents); false, logged, when it cannot.
bool ensureFolder(const std::filesystem::path& folder);

// The question of unpacking and packing for an existing target, handed to the GUI thread. The
// answer sets the context's overwrite mode to Backup (Replace) or Skip; an abandoned operation
// keeps the target.
void askReplaceOrSkip(PackThreadContext& context, const std::filesystem::path& target);

}  // namespace AM_FileArchive
