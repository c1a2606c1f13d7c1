#pragma once
// The editor's status area (type "InfoDisplay"). At rest it shows the current preset's name in
// a large font, or the product's name when there is none; for a while after the user touches a
// control it shows the view manager's info line; while a sound-set job runs, the job's text and
// a progress bar; while presets are dragged over it, the drop feedback; in an older
// compatibility mode that mode's name as a faint watermark. Its click menu lists the presets of
// the current browser folder and "init"; it publishes the button actions "init plugin state"
// and "init plugin state confirm" and takes dropped preset files. GUI thread only; the progress
// it shows is written by the job's thread and read here on the timer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/View_ButtonAction.h"
#include "gui/AM_DragDrop.h"
#include "gui/AM_FontControl.h"

class ModulePresetList;
class PresetFolder;
class AM_View_InitPlugiStateMessageBox;
namespace AM_FileArchive {
class Progress;
}

// What the info display needs of the preset manager's "Presets" list and of the browser's
// folders beyond AM_PresetListHooks; the preset manager installs it (AM_ControlHooks).
class AM_InfoDisplayPresetHooks {
public:
    struct Row {
        std::string name;
        std::string path;  // the preset's full path
    };
    virtual ~AM_InfoDisplayPresetHooks() = default;
    virtual std::vector<Row> getRows(ModulePresetList* list) = 0;
    // The row of the current preset, or -1.
    virtual int32_t findCurrentItem(ModulePresetList* list) = 0;
    // Loads the row of that path; false when the list has none.
    virtual bool loadItemByPath(ModulePresetList* list, const std::string& path) = 0;
    // Loads a preset file; false when it could not be loaded (the engine's preset is kept).
    virtual bool loadPresetFile(ModulePresetList* list, const std::filesystem::path& path) = 0;
    // Checks dropped files against the list's product and module; false (after its own message)
    // when they do not fit.
    virtual bool checkDroppedFiles(ModulePresetList* list, const AM_Clipboard::Item& item) = 0;
    virtual PresetFolder* getSelectedFolder(ModulePresetList* list) = 0;
    virtual PresetFolder* getDirectoryFolder(ModulePresetList* list) = 0;
    virtual void setDirectoryFolder(ModulePresetList* list, PresetFolder* folder) = 0;
    virtual void sendDirectoryFolderToAudioMan(ModulePresetList* list) = 0;
    virtual void listFolder(ModulePresetList* list, PresetFolder* folder, int32_t flag) = 0;
    virtual void clearPendingPaths(ModulePresetList* list) = 0;
    // Whether the folder is one of the list's browser folders still.
    virtual bool folderExists(ModulePresetList* list, PresetFolder* folder) = 0;
    // A browser folder that is a real directory.
    virtual bool isFileFolder(PresetFolder* folder) = 0;
    virtual std::string getFolderPath(PresetFolder* folder) = 0;
    // The folder's drop: copies the session's files into it and records their new paths under
    // "ResultingPaths"; false when it takes none.
    virtual bool dropIntoFolder(PresetFolder* folder, AM_DragDrop::Session& session) = 0;
};

class AM_View_InfoDisplay : public AM_FontControl, public View_AbstractButtonActionProvider, public AM_DragDrop::Receiver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    enum Port : int32_t { kModePort = 0, kMidiLearnModePort = 1, kMidiLearnTypePort = 2, kPagesPort = 3 };
    enum ColourSlot : int32_t { kBackground = 0, kBorder = 1, kText = 2 };
    // Message 62: the record is a std::shared_ptr<AM_FileArchive::Progress>*.
    static constexpr int32_t kProgressMessage = 62;
    static constexpr int32_t kPresetListChangedMessage = 70;
    static constexpr int32_t kBrowserRestoredMessage = 126;
    // Command kinds and arguments of the menus.
    static constexpr int32_t kSwitchCommand = 5, kModeCommand = 23, kSetParameterCommand = 25;
    static constexpr int32_t kLoadPreset = 2, kChannelLayouts = 200, kSurroundOptions = 300, kInit = 400;
    static constexpr int32_t kParameterInfo = 1, kEditInfo = 2, kChannelInfo = 100;
    static constexpr int32_t kShowTicks = 100, kCooldownTicks = 10;
    static constexpr std::chrono::seconds kProgressHold{6};
    // The state the instrument is reset to: default values, the main section's "CcOp" at 100.
    static constexpr const char* kInitPreset = "\n#cm=main\nCcOp=100.00\n \n";
    static constexpr const char* kInitPresetWithAuthor = "\n/*@meta\nAuthor:\n'%s'\n*/\n#cm=main\nCcOp=100.00\n \n";

    // One text as the last drawing placed it.
    struct DrawnText {
        std::string text;
        AM_Rect rect;
        float size;
        int32_t hAlign, vAlign;
    };

    AM_View_InfoDisplay(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_InfoDisplay() override;

    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override;
    bool connectParameterPort(int32_t port, const ParamInfo* param) override;
    View_AbstractButtonActionProvider* getButtonActionProvider() override { return this; }
    bool mouseDown(vec2 point, uint32_t modifiers) override;
    void mouseWheel(int32_t, uint32_t) override {}
    bool mouseEnter(vec2 point) override;
    void onTimer() override;
    bool handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) override;
    bool buildContextMenu(vec2 point, bool standAlone) override;
    void draw(AM_Context& context) override;
    void setVisible(bool visible, uint32_t layerMask = 0xFFFFFFFFu, bool withChildren = false) override;
    AM_ViewControl* getControlInPoint(vec2 point) override;
    void writeProperties(AM_LayoutWriter& writer) override;
    bool readProperty(const char* name, int32_t id, const char* value) override;
    int32_t getPropertyTable(std::vector<Descriptor>& table) override;

    const char* getProviderName() const override { return getName(); }
    const char* getProviderTypeName() const override { return "InfoDisplay"; }

    void getDropFeedback(DropFeedback& feedback, AM_DragDrop::Session& session) override;
    bool acceptDrop(AM_DragDrop::Session& session) override;

    virtual void createButtonActions();
    virtual void readCurrentMode();
    virtual void readProductTexts();
    // Resets the instrument to its initial state as one undo step.
    void initPluginState();
    // Queues the box that asks before initPluginState.
    void confirmInitPluginState();
    void boxClosed(AM_View_InitPlugiStateMessageBox* box);

    // Tests and benchmarks: the clock of the progress hold.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    const std::vector<DrawnText>& getDrawnTexts() const { return drawn_; }
    const std::string& getStatusText() const { return status_; }
    int32_t getShowCountdown() const { return showCountdown_; }
    int32_t getCooldown() const { return cooldown_; }
    int32_t getCurrentInfoLine() const { return currentLine_; }
    int32_t getInfoMask() const { return mask_; }
    void setInfoMask(int32_t mask) { mask_ = mask; }
    bool hasProgress() const { return progress_ != nullptr; }
    bool isChannelInfo() const { return channelInfo_; }
    const std::vector<std::string>& getPresetPaths() const { return presetPaths_; }
    void setProductTexts(std::string displayName, std::string notice);

private:
    ModulePresetList* presetList() const;
    void freeTables();
    void addText(AM_Context& context, const std::string& text, const AM_Rect& rect, int32_t h, int32_t v);
    AM_Rect lineAt(float fraction) const;
    void chooseBigFont(AM_Context& context);
    void drawIdle(AM_Context& context);
    void drawInfoLine(AM_Context& context);
    void drawProgress(AM_Context& context);
    std::chrono::steady_clock::time_point now() const;
    const AM_Clipboard::Item* findPresetItem(const AM_DragDrop::Session& session) const;

    std::string status_, dropFeedback_;
    std::shared_ptr<AM_FileArchive::Progress> progress_;
    std::string progressText_;
    int32_t progressCount_ = 0, progressIndex_ = 0;
    float progressPercent_ = 0.0f;
    bool progressFinished_ = false;
    std::chrono::steady_clock::time_point finishedSince_{};
    std::string displayName_, notice_;
    int32_t mask_ = 0xFFFF;
    int32_t currentLine_ = 1, showCountdown_ = 10, cooldown_ = 10, modePoll_ = 0;
    bool channelInfo_ = false;
    int32_t modeMaximum_ = 0, currentMode_ = 0;
    std::vector<std::string> modeNames_, learnModeNames_, learnTypeNames_;
    std::vector<std::string> presetPaths_;
    float bigFontScale_ = 2.4f, topOffset_ = 0.05f, bottomOffset_ = 0.5f, bigOffset_ = -0.1f;
    float bigFontSize_ = 0.0f;
    int32_t bigVAlign_ = 0;
    bool remeasure_ = false;
    Clock clock_;
    std::vector<DrawnText> drawn_;
    std::vector<AM_View_InitPlugiStateMessageBox*> boxes_;  // queued, not owned
};
