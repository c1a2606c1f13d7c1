#pragma once
// Runs part of a test as a user who cannot write the files the test made read-only. The part runs
// in a child process: as the super-user (who writes anything) the child takes the ids of
// "nobody" first; any other user is kept out by the files' write bits alone. The child's
// assertions print as usual; the parent sees whether any of them failed.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace vexa_test {

inline constexpr uid_t kNobody = 65534;

// Whether the child will run under other ids than the test's (and folders it must write need
// handing over with giveToOtherUser).
inline bool otherUserIsNobody() { return ::geteuid() == 0; }

// Makes a folder the child will write its own (for the super-user's test), with its contents.
inline void giveToOtherUser(const std::filesystem::path& folder) {
    if (!otherUserIsNobody())
        return;
    std::error_code ec;
    if (::chown(folder.c_str(), kNobody, kNobody) != 0)
        ADD_FAILURE() << "chown " << folder;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (::lchown(it->path().c_str(), kNobody, kNobody) != 0)
            ADD_FAILURE() << "chown " << it->path();
}

// Lets every user find the path: read and search rights on it and on each folder above it.
inline void openPathToEveryone(const std::filesystem::path& path) {
    for (std::filesystem::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ::chmod(p.c_str(), st.st_mode | S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
    }
}

// Takes the write bits off every file and folder below the folder (and the folder's own), and
// lets every user read them.
inline void makeReadOnly(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::perms off = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const fs::perms on = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink())
            continue;
        fs::permissions(it->path(), on | (it->is_directory() ? fs::perms::owner_exec | fs::perms::group_exec |
                                                                    fs::perms::others_exec
                                                              : fs::perms::none),
                        fs::perm_options::add, ec);
        fs::permissions(it->path(), off, fs::perm_options::remove, ec);
    }
    fs::permissions(folder, on | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    fs::permissions(folder, off, fs::perm_options::remove, ec);
}

// Gives the write bits back, so that the test's temporary folders can be removed.
inline void makeWritable(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
}

// Runs body in a child process as the other user; true when the child ended with every
// assertion held.
inline bool runAsOtherUser(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork";
        return false;
    }
    if (child == 0) {
        if (otherUserIsNobody() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            std::fprintf(stderr, "could not become nobody\n");
            std::_Exit(2);
        }
        body();
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vexa_test
