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
#include "guisupport/TestBoxes.h"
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

// A product whose Local folder holds Pad, Lead, Bass/Sub, Bass/Deep/Low and "Bass Two"/Other,
// with the main list's library ready and scripted native questions.
struct Library {
    explicit Library(const std::vector<std::string>& files = {"Pad.h2p", "Lead.h2p", "Bass/Sub.h2p", "Bass/Deep/Low.h2p",
                                                             "Bass Two/Other.h2p"}) {
        for (const std::string& file : files)
            Product::writePreset(product.local() / file, fs::path(file).stem().string());
        fs::create_directories(product.user());
        editor = std::make_unique<ProductEditor>(product);
        list = editor->makeList();
        EXPECT_TRUE(editor->waitUntilReady(*list));
        list->rebuildFolderTree();
    }
    // The preferences a test switched are stored in the test's home: they go back to their
    // defaults for the tests that run after it in the same process.
    ~Library() {
        list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(true);
        list->preferences()[AM_PresetBrowserPrefs::kGenerationalSave].setValue(true);
        AM_PresetManager::instance().closeLibraries();
    }
    fs::path local() const { return product.local(); }
    PresetFolder* folder(const std::string& tree) const { return list->getRootFolder()->findFolderByPath(tree); }
    void show(const std::string& tree) {
        shown = dynamic_cast<PresetFileFolder*>(folder(tree))->getDirectory();
        list->listFolder(folder(tree), true);
    }
    const PresetListItem* row(const std::string& name) const {
        for (const PresetListItem& r : list->getRows())
            if (r.data() != nullptr && r.data()->name == name)
                return &r;
        return nullptr;
    }
    // The rows of the shown folder's own files (a library folder also lists those below it).
    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const PresetListItem& r : list->getRows())
            if (r.data() != nullptr && r.data()->directory() == shown)
                names.push_back(r.data()->name);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::optional<int64_t> id(const fs::path& file) const { return list->getDatabase()->impl()->findPresetID(file); }
    std::vector<std::string> boxes() const { return takeBoxes(*editor->viewMan); }

    Product product;
    std::unique_ptr<ProductEditor> editor;
    ModulePresetList* list = nullptr;
    vexa_test::ScriptedDialogs dialogs;
    fs::path shown;
};

}  // namespace presets_test
