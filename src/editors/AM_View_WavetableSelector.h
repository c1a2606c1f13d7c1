#pragma once
// "WavetableSelector On-Off": the control through which the user chooses an oscillator's
// wavetable. It shows where the wavetable comes from and its name on two lines, opens a menu of
// the wavetable folder on a click, steps to the previous or next file or folder when its listener
// ports fire (or with the arrow and page keys), takes a formula instead of a file, refreshes the
// folder list, shows the file in the file manager and unloads the wavetable. Port 0 carries the
// oscillator's WavetableFileRecord, port 1 its loading progress. The folder tree is shared by all
// selectors (WaveTableTree); a refresh of a large library is scanned off the GUI thread and
// swapped in on a tick, the old tree staying in use until then. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "editors/WaveTableTree.h"
#include "gui/AM_FontControl.h"

class AM_View_WavetableSelector : public AM_FontControl {
public:
    enum Port : int32_t { kFilePort = 0, kStatusPort = 1 };
    enum Listener : int32_t { kPrevFolder = 0, kNextFolder = 1, kPrevTable = 2, kNextTable = 3 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder, kText, kBackgroundHilite, kTextHilite };
    static constexpr int32_t kEnterTerm = 0x10005, kRefresh = 0x20005, kReveal = 0x30005, kUnload = 0x40005;
    static constexpr int32_t kRebuildTree = 198;
    static constexpr int32_t kKeyPageUp = 11, kKeyPageDown = 12;

    AM_View_WavetableSelector(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_WavetableSelector() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    void setPortValue(int32_t port, const float* value) override;
    void listenerValueChanged(int32_t listener, const float* value) override;
    void mouseDoubleClick(vec2 point, uint32_t modifiers) override;
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    // No hover highlight for the wavetable of a hidden module.
    bool mouseEnter(vec2 point) override;
    bool keyChar(int32_t key, uint32_t modifiers) override;
    void timerTick() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    void draw(AM_Context& context) override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;

    // Asks the oscillator to load the file (relative to the wavetable folder); any path that is
    // not a wavetable is ignored.
    virtual void loadWavetableFile(const std::string& relativePath);
    virtual void updateTexts();

    // Builds the shared tree when there is none (force: always). A forced rebuild of a large
    // library runs in the background; the old tree stays until timerTick swaps in the new one.
    void rescanWavetables(bool force);
    void stepWavetable(bool acrossFolders, bool backwards);

    const WavetableFileRecord& getCurrentRecord() const { return current_; }
    const std::string& getFullPath() const { return fullPath_; }
    const std::string& getSourceLine() const { return sourceLine_; }
    const std::string& getNameLine() const { return nameLine_; }
    bool inFolderMode() const { return folderMode_; }
    bool isRescanning() const { return pending_.valid(); }
    // Waits for a background rescan and swaps its tree in (as a tick does once it is done).
    void finishRescan();

private:
    struct Scan {
        std::shared_ptr<WaveTableTree> tree;
        int32_t folders = 0, files = 0;
    };
    std::optional<std::filesystem::path> folder() const;
    void publish(Scan scan);
    void send(const WavetableFileRecord& record);

    WavetableFileRecord current_{};
    WavetableFileRecord formula_{};
    std::string fullPath_;
    float lastProgress_ = -1.0f;
    std::string sourceLine_, nameLine_;
    bool folderMode_ = false;
    bool enteringFormula_ = false;
    std::string folderModePath_, folderModeName_;
    WaveTableTree::MenuTargets menuTargets_;
    std::future<Scan> pending_;
};
