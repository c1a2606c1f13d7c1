#pragma once
// Moving and copying preset files and folders so that no preset is ever lost, also when the
// process dies half way: nothing is replaced by a move or a copy (a target in the way makes it
// fail), a copy is made under a hidden temporary name beside its target and renamed into place
// when whole, and a move to another volume copies that way, checks the copy against the source
// and only then removes the source. The backups that the savers keep before a file is replaced.
// Any thread but the audio thread; callers serialise operations on the same paths.
#include <filesystem>
#include <string>

namespace AM_Presets {

// Renames, or across volumes copies, checks and removes. An existing target fails the move,
// unless it is the source itself under another spelling (a letter-case change on a disk that
// ignores case). False with the reason in `error`; the source is then where it was, and no
// partial target is left under the target's name.
bool moveItem(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// Copies a file, or a folder with all below it (links copied as links, never followed), to a
// target that must not exist. False with the reason; no partial target is left under its name.
bool copyItem(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// Whether the path is the folder or lies below it, judged on the paths with links resolved as
// far as they exist.
bool isSameOrInside(const std::filesystem::path& folder, const std::filesystem::path& path);

// A hidden name beside the target that nothing uses yet (".<name>.part-<pid>-<n>").
std::filesystem::path hiddenTemporaryBeside(const std::filesystem::path& target);
// Whether the path is such a hidden copy of a process that no longer runs: a copy it never put in
// place (its source is whole where it was), of no use to anyone.
bool isAbandonedTransferCopy(const std::filesystem::path& path);

// The name a backup of the file takes: "<file>.bak", else "<file>.bak1"; when both are taken all
// of "<file>.bak", "<file>.bak1" and "<file>.bak2" are deleted and "<file>.bak" is used. A
// deletion that fails raises std::filesystem::filesystem_error.
std::filesystem::path chooseBackupName(const std::filesystem::path& file);
// Renames the file to its backup name (copying across volumes) and answers that name; a failure
// raises std::filesystem::filesystem_error with the operation "boost::filesystem::rename".
std::filesystem::path moveFileToBackup(const std::filesystem::path& file);
// Keeps the file's present content under its backup name while the file stays in place (a hard
// link where the folder allows one, else a copy made whole under a hidden name first), so that a
// save that replaces it afterwards never leaves the name empty. Raises as moveFileToBackup.
std::filesystem::path keepBackupOf(const std::filesystem::path& file);

// Tests stop a transfer after one of its steps through this hook: 1 the copy is whole under its
// hidden name, 2 it is in place under the target's name, 3 the source of a move is removed. Null
// in the product.
using TransferStepHook = void (*)(int step);
void setTransferStepHookForTesting(TransferStepHook hook);
// Tests stop a save after one of its steps: 1 the old file is kept as its backup, 2 the new file
// is in place.
void setSaveStepHookForTesting(void (*hook)(int step));
// Tests treat every rename as one across volumes, so that moves take the copying road.
void setCrossVolumeForTesting(bool on);

}  // namespace AM_Presets
