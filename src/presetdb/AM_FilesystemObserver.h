#pragma once
// What a watcher of the preset folders tells its listeners, and what its listeners ask of it.
// Nothing in the program watches folders yet; a library keeps a slot for such a watcher. The
// listener's operations are called on the thread that owns the listener (the GUI thread).
#include <filesystem>

class AM_FilesystemObserver {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void fileCreated(const std::filesystem::path& path, bool isFolder) = 0;
        virtual void fileRemoved(const std::filesystem::path& path, bool isFolder) = 0;
        virtual void fileModified(const std::filesystem::path& path, bool isFolder) = 0;
        virtual void fileRenamed(const std::filesystem::path& from, const std::filesystem::path& to, bool isFolder) = 0;
        virtual void fileMoved(const std::filesystem::path& from, const std::filesystem::path& to, bool isFolder) = 0;
        // A batch of changes; inconclusive: some changes were lost and a rescan is needed.
        virtual void beginChanges() = 0;
        virtual void endChanges(bool inconclusive) = 0;
    };

    virtual ~AM_FilesystemObserver() = default;
    virtual void removeListener(Listener* listener) = 0;
    // The folders to watch changed.
    virtual void refresh() = 0;
};
