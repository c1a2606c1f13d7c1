#pragma once
// Starting helper programs (the desktop's opener, dialog programs) without a shell: the program
// and every argument travel as separate strings, so no text of a path or a title can change the
// command. Callable from any thread; blocks until the program ends.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace AM_Platform {

struct ProgramResult {
    int exitCode = -1;   // the program's exit status; -1 when it ended through a signal
    std::string output;  // what it wrote to its standard output, when asked for
};

// Runs argv[0] (searched in PATH when it holds no "/") with the other entries as its arguments.
// Nothing when the program cannot be started.
std::optional<ProgramResult> runProgram(const std::vector<std::string>& argv, bool captureOutput = false);

// Replaces the way programs are started (tests record the argument vectors instead). An empty
// function restores the real one.
using ProgramRunner = std::function<std::optional<ProgramResult>(const std::vector<std::string>&, bool)>;
void setProgramRunner(ProgramRunner runner);

// The full path of a program found in PATH, or nothing.
std::optional<std::filesystem::path> findProgram(const std::string& name);

}  // namespace AM_Platform
