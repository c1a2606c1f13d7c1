#pragma once
// Helpers of the file-work and saving tests: the boxes a list showed, files read whole, a child
// process stopped at a step, the trash of the test's home.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PresetsTestSupport.h"

#include "gui/AM_View_IModalMessageBox.h"
#include "platform/AM_Trash.h"

namespace presets_test {

// Every box queued so far as "headline|message", in order; each is closed after it is read.
inline std::vector<std::string> takeBoxes(AM_ViewMan& viewMan) {
    std::vector<std::string> boxes;
    for (int i = 0; i < 50; ++i) {
        viewMan.onTimer();
        AM_View_IModalMessageBox* box = viewMan.getCurrentModalBox();
        if (box == nullptr)
            break;
        boxes.push_back(std::string(box->getHeadline()) + "|" + box->getMessage());
        box->close();
    }
    return boxes;
}

inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline fs::path writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The names in a folder, hidden ones included, sorted.
inline std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the body in a child that is killed when the hook reaches the step; answers whether the
// child died by the signal.
template <class Body>
bool runKilledAtStep(int step, Body body) {
    static int killAt;
    killAt = step;
    const pid_t child = fork();
    if (child == 0) {
        body([](int reached) {
            if (reached == killAt)
                raise(SIGKILL);
        });
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}

// Makes the trash refuse everything while it lives: its folder's name is taken by a file.
class BrokenTrash {
public:
    BrokenTrash() : folder_(AM_Platform::trashFolder()) {
        fs::rename(folder_, aside_, error_);
        fs::create_directories(folder_.parent_path());
        std::ofstream(folder_) << "not a folder";
    }
    ~BrokenTrash() {
        std::error_code ignored;
        fs::remove(folder_, ignored);
        if (!error_)
            fs::rename(aside_, folder_, ignored);
    }

private:
    fs::path folder_;
    fs::path aside_ = folder_.string() + ".aside";
    std::error_code error_;
};

}  // namespace presets_test
