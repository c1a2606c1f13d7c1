#pragma once
// Rewriting the metadata block at the head of a text preset (".h2p") from the library's values,
// keeping the rest of the file byte for byte. The file is never left half-written: the old file
// is kept as "<file>.bkp" first (a hard link where the folder allows one, else a copy), the new
// content replaces the file through a flushed temporary file and a rename, and the backup is
// removed last. A backup left behind by a process that died in between is put back when the
// list opens. Many presets are rewritten as one batch, flushed together. Any thread but the
// audio thread; callers serialise rewrites of one file.
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "presetdb/AM_PresetDatabase.h"

namespace AM_Tags {
class Description;
}

namespace AM_Presets {

// "/*@Meta\n\n", the non-empty texts (escaped, each on one line between quotes), the tags of each
// top-level group of the vocabulary that the preset has, then "*/\n". A "*/" inside a text or a
// tag name is written as "* /", so that nothing but the last line can end the block.
std::string makeMetaDataBlock(const PresetMetaData& metaData, const AM_Tags::Description& tags);

// The file's bytes after its first "*/" and the byte that follows it; all of them without one.
std::string_view presetTextAfterMetaData(std::string_view file);

// True when the file holds the new block and the old rest, and no backup is left. False after a
// log line ("Error: failed to rewrite preset data: %s"): the file then holds its old content.
bool rewriteMetaDataBlock(const std::filesystem::path& path, const PresetMetaData& metaData, const AM_Tags::Description& tags);
bool rewriteMetaDataBlock(const std::filesystem::path& path, const PresetMetaData& metaData, Database& database);

// The same for many presets at once, for about the cost of one flush: every backup and new
// content is written first, all of them are flushed together, then each preset is replaced and
// the backups are removed. Whether each preset was rewritten, in the order given; a preset that
// appears twice is rewritten twice, in order.
struct MetaDataRewrite {
    std::filesystem::path path;
    PresetMetaData metaData;
};
std::vector<bool> rewriteMetaDataBlocks(std::span<const MetaDataRewrite> presets, const AM_Tags::Description& tags);

// Puts back the presets below the folder whose rewrite was interrupted: a "<file>.bkp" newer than
// its preset (or without it) becomes the preset again; one that is not newer, whose rewrite got
// through, is removed, and so are the new contents that never reached their presets and the
// hidden copies of moves and copies that a dead process never put in place. The number of presets
// put back.
int restoreInterruptedRewrites(const std::filesystem::path& folder);

// Tests stop a rewrite after one of its steps (1 backup written, 2 new content in place, 3 backup
// removed) through this hook; null in the product.
using RewriteStepHook = void (*)(int step);
void setRewriteStepHookForTesting(RewriteStepHook hook);
// A backup that cannot be removed is tried 100 times, this far apart (100 ms in the product).
void setRewriteCleanupDelayForTesting(std::chrono::milliseconds delay);

}  // namespace AM_Presets
