#pragma once
// Replaces a file's whole content so that a reader (or the next start after a crash) sees either
// the old file or the new one, never a half-written one: the bytes go to a hidden temporary file
// in the same folder, which is flushed to disk and then renamed over the target. Callable from
// any thread except the audio thread; callers serialise writers of one file themselves.
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace AM_STD {

// True when the file now holds exactly the bytes. On failure the old file is untouched, the
// temporary file is removed and `error` (when given) holds the system's message.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);

// For a temporary file that a writer left behind when its process died before the rename: the
// target it was written for. None for any other file, and for one whose writer still lives.
std::optional<std::filesystem::path> abandonedTemporaryTarget(const std::filesystem::path& file);

// True when the file exists and holds exactly these bytes: a writer of an unchanged content
// leaves the file (and a folder the user may not write) alone.
bool fileHolds(const std::filesystem::path& path, std::string_view bytes);

// Replaces the contents of many files, each whole or not at all as writeFileAtomically does, for
// far less than one flush after another: each new content goes to its temporary file at once
// (its write-back started), then commit flushes them side by side (the file system joins flushes
// that wait together into one commit), renames each over its target and flushes each folder
// once. Temporary files that were not committed are removed when the batch goes. Called from one
// thread (commit runs helper threads of its own); callers serialise writers of one file.
class AtomicFileBatch {
public:
    AtomicFileBatch() = default;
    ~AtomicFileBatch();
    AtomicFileBatch(const AtomicFileBatch&) = delete;
    AtomicFileBatch& operator=(const AtomicFileBatch&) = delete;
    AtomicFileBatch(AtomicFileBatch&& other) noexcept;

    // Writes the target's temporary file. False (with the system's message) when it cannot be
    // written: the target is untouched and nothing of it stays in the batch.
    bool stage(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);
    // The same for content that a writer of its own puts into a file: `write` gets the temporary
    // file's path, creates it whole and answers whether it did (`error` set when not). A writer
    // that raises, or answers false, leaves nothing behind (the exception passes on).
    using Writer = std::function<bool(const std::filesystem::path& temporary, std::string* error)>;
    bool stageWritten(const std::filesystem::path& path, const Writer& write, std::string* error = nullptr);
    // Takes over the other batch's staged files, after this batch's own.
    void append(AtomicFileBatch&& other);
    size_t size() const { return staged_.size(); }
    // Flushes and renames every staged file, in the order staged; `done` hears of each (its
    // target, whether it now holds its new content, the system's message when not) right after
    // its rename. The batch is empty afterwards.
    using Done = std::function<void(const std::filesystem::path& path, bool replaced, const std::string& error)>;
    void commit(const Done& done);

private:
    struct Staged {
        std::filesystem::path path, temporary;
    };
    std::vector<Staged> staged_;
};

// Writes and commits files on a thread of its own, so that the disk's work keeps the caller's
// thread free (creating, writing and flushing a file can each wait on a busy disk for a long
// time): what is handed over is committed in the order given, and all that waits when a commit
// starts goes together as one batch. Each file is replaced whole or not at all, as by
// AtomicFileBatch. The owner's thread hands over, asks and waits; going, the committer first
// commits everything handed over.
class AtomicFileCommitter {
public:
    struct Result {
        std::filesystem::path path;
        bool replaced;
        std::string error;
    };
    AtomicFileCommitter();
    ~AtomicFileCommitter();
    AtomicFileCommitter(const AtomicFileCommitter&) = delete;
    AtomicFileCommitter& operator=(const AtomicFileCommitter&) = delete;

    void commit(AtomicFileBatch&& batch);
    // A file whose content the writer puts into its temporary file (as for stageWritten), on the
    // committer's thread: the writer must own what it writes.
    void commitWritten(const std::filesystem::path& path, AtomicFileBatch::Writer write);
    // Whether batches handed over are still waiting or being committed.
    bool busy() const;
    // Until every batch handed over is committed.
    void wait();
    // The files committed since the last call, in order (those that could not even be written
    // ahead of the batch they were to join).
    std::vector<Result> takeResults();

private:
    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    struct Waiting {
        AtomicFileBatch batch;  // staged already, or empty for a file still to be written:
        std::filesystem::path path;
        AtomicFileBatch::Writer write;
    };
    bool idle() const { return !committing_ && waiting_.empty(); }

    std::vector<Waiting> waiting_;
    bool committing_ = false;
    std::vector<Result> results_;
    std::jthread thread_;  // last: it starts once the members it uses exist
};

}  // namespace AM_STD
