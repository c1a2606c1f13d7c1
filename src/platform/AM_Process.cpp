#include "platform/AM_Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>

extern char** environ;

namespace AM_Platform {

namespace {

std::mutex g_runnerLock;
ProgramRunner g_runner;

std::optional<ProgramResult> spawnAndWait(const std::vector<std::string>& argv, bool captureOutput) {
    if (argv.empty() || argv[0].empty())
        return std::nullopt;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // The helper must not talk on the host's terminal input.
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (captureOutput)
        ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);

    pid_t pid = -1;
    const int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (captureOutput)
        ::close(pipeFds[1]);
    if (started != 0) {
        if (captureOutput)
            ::close(pipeFds[0]);
        return std::nullopt;
    }
    ProgramResult result;
    if (captureOutput) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            result.output.append(buffer, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // posix_spawnp reports a missing program as exit code 127 of the child.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && !findProgram(argv[0]) && argv[0].find('/') == std::string::npos)
        return std::nullopt;
    return result;
}

}  // namespace

std::optional<ProgramResult> runProgram(const std::vector<std::string>& argv, bool captureOutput) {
    ProgramRunner runner;
    {
        std::lock_guard<std::mutex> guard(g_runnerLock);
        runner = g_runner;
    }
    return runner ? runner(argv, captureOutput) : spawnAndWait(argv, captureOutput);
}

void setProgramRunner(ProgramRunner runner) {
    std::lock_guard<std::mutex> guard(g_runnerLock);
    g_runner = std::move(runner);
}

std::optional<std::filesystem::path> findProgram(const std::string& name) {
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? std::optional<std::filesystem::path>(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::stringstream list(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(list, dir, ':')) {
        if (dir.empty())
            continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        std::error_code ec;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace AM_Platform
