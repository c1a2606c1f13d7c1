/*
 * Shows the loaded wavetable on two text lines and lets the user change it by menu, buttons, keys
 * or a typed formula. Each choice becomes a WavetableFileRecord that send writes to the file port;
 * setPortValue takes records in and derives current_ and fullPath_, from which the texts, the menu
 * and the stepping find their place in the shared WaveTableTree. That tree is scanned on first
 * need, and a forced refresh of a large library runs on a worker whose result timerTick collects
 * and publishes.
 */
#include "editors/AM_View_WavetableSelector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <span>
#include <system_error>
#include <vector>

#include <utf8.h>

#include "controls/AM_ControlSupport.h"
#include "editors/AM_EditorSupport.h"
#include "editors/AM_RecordUndo.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Menu.h"
#include "gui/AM_ViewInstanceRecord.h"
#include "gui/AM_ViewMan.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/AM_Graphic.h"

namespace fs = std::filesystem;

namespace {

// The first port carries the whole record; the second carries a load progress value that timerTick
// polls.
const AM_PortDescriptor kPorts[] = {{0, "Wavetable File", 1, {AM_ParamType::kComplex}},
                                    {1, "Wavetable Status", 1, {AM_ParamType::kContinuous}}};
const char* const kListeners[] = {"Prev Folder", "Next Folder", "Prev Table", "Next Table"};
const char* const kColours[] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const char* const kGraphics[] = {"WavetableSelectorBackground", "WavetableSelectorArrowPrevOff", "WavetableSelectorArrowPrevOn",
                                 "WavetableSelectorArrowNextOff"};

// Shortens the text from its end, one character at a time, until it fits the width.
std::string fitted(AM_Context& context, std::string text, float width) {
    // Stepping back by a whole UTF-8 character keeps the cut from leaving half of one behind. The
    // unchecked call relies on valid UTF-8, which draw ensures before it calls this.
    while (!text.empty() && context.getTextWidth(text) > width) {
        auto end = text.end();
        utf8::unchecked::prior(end);
        text.erase(end, text.end());
    }
    return text;
}

}  // namespace

AM_View_WavetableSelector::AM_View_WavetableSelector(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_FontControl(viewMan, bounds) {
    initPorts(0, 2, kPorts, 4, kListeners, 5, kColours, 4, kGraphics, true);
    setTypeName("WavetableSelector On-Off");
    // formula_ is also the buffer that text entry edits in place, so "Enter Term" opens with this
    // sine term the first time and with the last typed term afterwards.
    formula_.setPath("sin(pi*2*phase)");
    formula_.source = WavetableFileRecord::kFormula;
    current_.source = WavetableFileRecord::kNothing;
}

AM_View_WavetableSelector::~AM_View_WavetableSelector() {
    // A background scan finishes before its results would have nowhere to go.
    if (pending_.valid())
        pending_.wait();
    // Leaving the timer chain keeps later ticks from reaching a destroyed control.
    if (AM_ViewMan* viewMan = getViewMan())
        viewMan->removeFromTimerChain(this);
}

// An empty result means that no folder could be resolved; callers then use the relative path as it
// stands. names is a local, so the pointer is good for the duration of the call only.
std::optional<fs::path> AM_View_WavetableSelector::folder() const {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewInstanceRecord* instance = viewMan != nullptr ? viewMan->getInstanceRecord() : nullptr;
    if (instance == nullptr)
        return WaveTableTree::wavetableFolder(nullptr);
    const AM_ProductNames names = instance->productNames();
    return WaveTableTree::wavetableFolder(&names);
}

// ---- the tree

void AM_View_WavetableSelector::publish(Scan scan) {
    WaveTableTree::publish(std::move(scan.tree));
    // The large-library switch is only ever turned on here, so a later, smaller scan does not
    // bring back the single combined menu.
    if (WaveTableTree::isLarge(scan.folders, scan.files))
        WaveTableTree::setLargeLibrary(true);
}

// Without force this is a cheap check that the shared tree exists, so it can be called before each
// use of the tree. The first scan runs on the calling thread, and the caller can use its result
// straight away.
void AM_View_WavetableSelector::rescanWavetables(bool force) {
    if (WaveTableTree::shared() != nullptr && !force)
        return;
    if (pending_.valid())
        return;  // a refresh is under way
    const std::optional<fs::path> where = folder();
    if (force && WaveTableTree::shared() != nullptr && WaveTableTree::largeLibrary()) {
        // The folder is resolved before the worker starts and captured by value, so the worker
        // touches neither the control nor the view manager and fills only its own Scan. The old
        // tree stays in use until finishRescan publishes the new one.
        pending_ = std::async(std::launch::async, [where] {
            Scan scan;
            scan.tree = WaveTableTree::build(where, scan.folders, scan.files);
            return scan;
        });
        // This repaint brings up the "Refreshing" text while the scan runs.
        invalidate();
        return;
    }
    Scan scan;
    scan.tree = WaveTableTree::build(where, scan.folders, scan.files);
    publish(std::move(scan));
    invalidate();
}

void AM_View_WavetableSelector::finishRescan() {
    if (!pending_.valid())
        return;
    // get() would wait for an unfinished scan, which is why timerTick checks for readiness first.
    // It also leaves pending_ invalid, and that allows the next refresh.
    publish(pending_.get());
    invalidate();
}

// ---- values

void AM_View_WavetableSelector::setPortValue(int32_t port, const float* value) {
    if (port == kFilePort && value != nullptr && getParamInfo(kFilePort) != nullptr) {
        // The record as far as the parameter's capacity reaches: this control's own send comes
        // back as its buffer, anything else is read from the engine. The path is cut at its field.
        WavetableFileRecord record;
        auto* bytes = reinterpret_cast<uint8_t*>(&record);
        size_t count = 0;
        if (AM_EditorSupport::isOwnSend(value)) {
            // The copy is limited by both the parameter's capacity and the record's size, so
            // neither buffer is overrun. Fields beyond the count keep the values of a fresh
            // record.
            count = std::min(AM_EditorSupport::recordCapacity(getParamInfo(kFilePort)), sizeof(record));
            std::memcpy(bytes, value, count);
        } else {
            count = AM_EditorSupport::readRecord(*this, kFilePort, std::span<uint8_t>(bytes, sizeof(record)));
        }
        if (count > 0) {
            if (count < sizeof(record))
                AM_STD::log("%s: the wavetable record holds %d of %d bytes", getName(), int32_t(count), int32_t(sizeof(record)));
            // A path that fills its whole field may arrive without a terminator; forcing one keeps
            // later string reads inside the field.
            record.path[sizeof(record.path) - 1] = '\0';
            current_ = record;
            rescanWavetables(false);
            fullPath_.clear();
            // A formula has no file, so fullPath_ stays empty and lookups in the tree find no
            // current entry. For other sources the stored path is joined to the wavetable folder;
            // if the stored path is absolute, the join yields that path alone.
            if (current_.source != WavetableFileRecord::kFormula) {
                const std::string relative = current_.pathString();
                if (const auto base = folder(); base && !relative.empty())
                    fullPath_ = (*base / relative).string();
                else
                    fullPath_ = relative;
            }
            invalidate();
        }
    }
    AM_FontControl::setPortValue(port, value);
}

void AM_View_WavetableSelector::send(const WavetableFileRecord& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    AM_EditorSupport::sendRecord(*this, kFilePort, std::span<const uint8_t>(bytes, sizeof(record)), sizeof(record));
}

// Asks for a file by sending a record with the load-requested status. current_ is not touched
// here; it follows when a record arrives in setPortValue. Names that are not wavetables, and paths
// that setPath refuses, send nothing.
void AM_View_WavetableSelector::loadWavetableFile(const std::string& relativePath) {
    if (!WaveTableTree::isWavetableName(relativePath))
        return;
    WavetableFileRecord record;
    if (!record.setPath(relativePath))
        return;
    record.status = WavetableFileRecord::kLoadRequested;
    record.source = WavetableFileRecord::kFile;
    send(record);
}

void AM_View_WavetableSelector::timerTick() {
    // A zero wait only polls, so the GUI thread does not block on a running scan.
    if (pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        finishRescan();
    if (isVisible() && getParamInfo(kStatusPort) != nullptr) {
        const float progress = getValue(kStatusPort);
        // Only a change of progress is acted on, so a value that stays at 1 does not reload the
        // record on each tick.
        if (progress != lastProgress_) {
            lastProgress_ = progress;
            AM_STD::log("AM_View_WavetableSelector progress %f", double(progress));
            if (progress == 1.0f) {
                // At full progress the record is read again, so that the status and path shown are
                // the current ones. setPortValue does its own read unless the pointer is
                // recognised as the control's own send.
                std::vector<uint8_t> record(sizeof(WavetableFileRecord), 0);
                if (AM_EditorSupport::readRecord(*this, kFilePort, record) > 0)
                    setPortValue(kFilePort, reinterpret_cast<const float*>(record.data()));
            }
            invalidate();
        }
    }
    AM_FontControl::timerTick();
}

// ---- stepping

void AM_View_WavetableSelector::listenerValueChanged(int32_t listener, const float* value) {
    const float v = value != nullptr ? *value : 0.0f;
    AM_STD::log("AM_View_WavetableSelector::listenerValueChanged %d %d", listener, int32_t(v));
    // A button sends zero on release; only the press steps.
    if (v == 0.0f)
        return;
    // The undo entry is added before the step, while the parameter still holds the old table.
    if (getParamInfo(kFilePort) != nullptr)
        AM_RecordUndo::add(getViewMan(), getParamInfo(kFilePort), "Change Wave Table");
    switch (listener) {
    case kPrevFolder: AM_STD::log("PREVIOUS FOLDER"); stepWavetable(true, true); break;
    case kNextFolder: AM_STD::log("NEXT FOLDER"); stepWavetable(true, false); break;
    case kPrevTable: AM_STD::log("PREVIOUS FILE"); stepWavetable(false, true); break;
    case kNextTable: AM_STD::log("NEXT FILE"); stepWavetable(false, false); break;
    default: break;
    }
    invalidate();
}

void AM_View_WavetableSelector::stepWavetable(bool acrossFolders, bool backwards) {
    rescanWavetables(false);
    // Holding the shared pointer keeps the nodes below alive even if another tree is published
    // meanwhile.
    const std::shared_ptr<WaveTableTree> tree = WaveTableTree::shared();
    if (tree == nullptr)
        return;
    WaveTableTree* current = fullPath_.empty() ? nullptr : tree->findByPath(fullPath_);
    // If the current file is not in the tree, the search starts from the root.
    const WaveTableTree::Neighbours n = tree->collectNeighbours(current != nullptr ? current : tree.get());
    WaveTableTree* target = acrossFolders ? (backwards ? n.previousInOtherFolder : n.nextInOtherFolder)
                                          : (backwards ? n.previous : n.next);
    // Running off an end wraps round: next after the last table gives the first, and previous
    // before the first gives the last.
    if (target == nullptr)
        target = backwards ? n.last : n.first;
    if (target == nullptr) {
        loadWavetableFile({});
        return;
    }
    // The path is set at once, so another quick press steps on from this table even if no new
    // record has arrived.
    fullPath_ = target->getFullPath();
    loadWavetableFile(target->getRelativePath());
}

// A control whose file parameter is flagged hidden refuses the mouse, so it takes no part in
// hovering.
bool AM_View_WavetableSelector::mouseEnter(vec2 point) {
    if (const ParamInfo* param = getParamInfo(kFilePort); param != nullptr && (param->flagBits() & AM_ParamFlag::kHidden) != 0)
        return false;
    return AM_FontControl::mouseEnter(point);
}

// The keys go through listenerValueChanged with a press value of 1, so they share the undo entry
// and the wrapping with the buttons.
bool AM_View_WavetableSelector::keyChar(int32_t key, uint32_t modifiers) {
    const float press = 1.0f;
    switch (key) {
    case kKeyUp: listenerValueChanged(kPrevTable, &press); return true;
    case kKeyDown: listenerValueChanged(kNextTable, &press); return true;
    case kKeyPageUp: listenerValueChanged(kPrevFolder, &press); return true;
    case kKeyPageDown: listenerValueChanged(kNextFolder, &press); return true;
    default: return AM_FontControl::keyChar(key, modifiers);
    }
}

// ---- the menu

void AM_View_WavetableSelector::mouseDoubleClick(vec2 point, uint32_t modifiers) { mouseDown(point, modifiers); }

bool AM_View_WavetableSelector::mouseDown(vec2 point, uint32_t modifiers) {
    if ((modifiers & kRightButton) != 0)
        return AM_FontControl::mouseDown(point, modifiers);
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    rescanWavetables(false);
    const std::shared_ptr<WaveTableTree> tree = WaveTableTree::shared();
    if (tree == nullptr)
        return false;
    WaveTableTree* current = fullPath_.empty() ? nullptr : tree->findByPath(fullPath_);
    if (current == nullptr)
        AM_STD::log("current == nullptr");
    // The root of a tree whose folder did not resolve: there is nothing to offer.
    if (tree->getParent() == nullptr && !tree->isFolder()) {
        AM_STD::log("current still == nullptr");
        return false;
    }
    // Levels that hold a single folder are skipped: a root containing only "Factory" starts the
    // menu inside "Factory". The descent stops at a level with several entries, or with a lone
    // file.
    WaveTableTree* start = tree.get();
    while (start->getFirstChild() != nullptr && start->firstChild()->getNextSibling() == nullptr && start->firstChild()->isFolder())
        start = start->firstChild();

    // Menu items refer to entries of menuTargets_, and handleMenuCommand gets them back as
    // item.object, so the list is emptied only when a new menu is about to be built.
    menuTargets_.clear();
    viewMan->beginMenu(this, point, 0);
    // A small library goes into one nested menu. A large one is split along the two text lines: a
    // click on the upper half lists folders, one on the lower half lists the files of one folder.
    if (!WaveTableTree::largeLibrary()) {
        if (start->firstChild() != nullptr)
            start->firstChild()->buildMenu(*viewMan, 0, current, true, menuTargets_);
        else
            start->buildMenu(*viewMan, 0, current, false, menuTargets_);
    } else if (point.y < bounds_.y + bounds_.height / 2.0f) {
        if (start->firstChild() != nullptr)
            start->firstChild()->buildFolderMenu(*viewMan, 0, current, menuTargets_);
    } else {
        WaveTableTree* folderNode = nullptr;
        // The folder comes from the last folder choice, then from the current file's parent, then
        // from the start node. The path is looked up anew each time, so a folder that vanished in
        // a refresh simply falls through to the next choice.
        if (folderMode_)
            folderNode = tree->findByPath(folderModePath_);
        if (folderNode == nullptr && current != nullptr)
            folderNode = current->parent();
        if (folderNode == nullptr)
            folderNode = start;
        if (folderNode->firstChild() != nullptr)
            folderNode->firstChild()->buildFileMenu(*viewMan, 0, current, menuTargets_);
    }
    viewMan->addMenuItem(0, 0, "-", nullptr, AM_MenuFlags::kSeparator, nullptr);
    viewMan->addMenuItem(0, kEnterTerm, "Enter Term", nullptr, 0, nullptr);
    viewMan->addMenuItem(0, kRefresh, "Refresh Wavetables", nullptr, 0, nullptr);
    viewMan->addMenuItem(0, kReveal, "Show in Explorer", nullptr, 0, nullptr);
    // Unloading is offered only while a file or formula is in use.
    if (current_.source != WavetableFileRecord::kNothing)
        viewMan->addMenuItem(0, kUnload, "Unload Current", nullptr, 0, nullptr);
    AM_ControlSupport::runBuiltMenu(*viewMan);
    return true;
}

bool AM_View_WavetableSelector::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    if (tag == INT_MAX && item.command == 16)
        return true;
    // Calls that do not report a chosen item go to the base class.
    if (tag == INT_MAX || !chosen)
        return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
    switch (item.command) {
    case WaveTableTree::kFileCommand: {
        const auto* target = static_cast<const WaveTableTree::MenuTarget*>(item.object);
        if (target == nullptr)
            return true;
        const std::optional<fs::path> base = folder();
        const std::string full = base ? (*base / target->relativePath).string() : target->relativePath;
        if (!target->isFolder) {
            folderMode_ = false;
            fullPath_ = full;
            AM_STD::log("before pathChanged() %s", fullPath_.c_str());
            AM_STD::log("relative File %s", target->relativePath.c_str());
            loadWavetableFile(target->relativePath);
        } else if (WaveTableTree::largeLibrary()) {
            // Choosing a folder loads nothing. It is remembered so that the upper line shows its
            // name and the next click on the lower half lists its files.
            folderModePath_ = full;
            folderModeName_ = fs::path(target->relativePath).filename().string();
            folderMode_ = true;
        } else {
            AM_STD::log("user chose wavtebale directory... why?");
        }
        invalidate();
        return true;
    }
    case kEnterTerm:
        // Text entry writes straight into formula_.path, and the end is reported later as
        // kTextEntryEnded. The flag records that such an entry was started here, so receiveMessage
        // can tell it from other text entries.
        if (AM_ViewMan* viewMan = getViewMan())
            enteringFormula_ = viewMan->beginTextInput(this, int32_t(sizeof(formula_.path)), formula_.path, nullptr);
        return true;
    case kRefresh:
        rescanWavetables(true);
        return true;
    case kReveal: {
        if (fullPath_.empty())
            return true;
        std::error_code ec;
        const fs::path file(fullPath_);
        // If the file is gone its folder is opened, and if that is missing too nothing happens.
        // The error code overloads report failure without throwing.
        if (fs::exists(file.parent_path(), ec))
            AM_FilesystemSupport::reveal(fs::exists(file, ec) ? file : file.parent_path());
        return true;
    }
    case kUnload: {
        // An empty record with source kNothing unloads the table. updateTexts tests the source
        // before the status, so the lines invite browsing and do not say "File Not Found".
        WavetableFileRecord record;
        record.source = WavetableFileRecord::kNothing;
        record.status = WavetableFileRecord::kNotFound;
        current_ = record;
        fullPath_.clear();
        send(record);
        invalidate();
        return true;
    }
    default:
        return AM_FontControl::handleMenuCommand(x, tag, chosen, item);
    }
}

void AM_View_WavetableSelector::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    if (message == AM_ViewMessage::kTextEntryEnded && enteringFormula_) {
        enteringFormula_ = false;
        // Terminated before it is logged and sent, whatever the text entry left in the last byte.
        formula_.path[sizeof(formula_.path) - 1] = '\0';
        AM_STD::log("Input: %s", formula_.path);
        formula_.source = WavetableFileRecord::kFormula;
        send(formula_);
        return;
    }
    if (message == kRebuildTree) {
        rescanWavetables(true);
        return;
    }
    AM_FontControl::receiveMessage(sender, message, argument, record);
}

void AM_View_WavetableSelector::setVisible(bool visible, uint32_t layerMask, bool withChildren) {
    const bool was = isVisible();
    AM_FontControl::setVisible(visible, layerMask, withChildren);
    // Visibility is compared after the base call, because only then is the result of the layer
    // mask known. An actual change drops the remembered folder, so the lower half again follows
    // the current file.
    if (isVisible() != was)
        folderMode_ = false;
}

// ---- texts

void AM_View_WavetableSelector::updateTexts() {
    // The order of the tests matters: a running refresh hides everything else, and formula and
    // nothing are settled before the file path and status are looked at.
    if (isRescanning()) {
        sourceLine_ = "Refreshing";
        nameLine_ = "Wavetables...";
        return;
    }
    if (current_.source == WavetableFileRecord::kFormula) {
        sourceLine_ = "<formula>";
        const std::string formula = current_.pathString();
        auto end = formula.begin();
        // Up to 20 characters are kept, counted as code points and not bytes. The dots are added
        // in any case, so the initial term shows as "sin(pi*2*phase)...".
        for (int32_t n = 0; n < 20 && end != formula.end(); ++n)
            utf8::unchecked::next(end);
        nameLine_ = std::string(formula.begin(), end) + "...";
        return;
    }
    if (current_.source == WavetableFileRecord::kNothing) {
        sourceLine_ = "Click here to";
        nameLine_ = "Browse Wavetables";
        return;
    }
    // With a path of fewer than five bytes the lines fall back to the "Factory" folder, and
    // fullPath_ keeps that value. A separator is added only where the folder lacks one, so
    // "C:/Waves" gives "C:/Waves/Factory".
    if (fullPath_.size() < 5)
        if (const auto base = folder()) {
            std::string text = base->string();
            const char last = text.empty() ? '\0' : text.back();
            if (last != ':' && last != '/' && last != '\\')
                text += '/';
            text += "Factory";
            fullPath_ = text;
        }
    const fs::path full(fullPath_);
    nameLine_ = full.filename().string();
    switch (current_.status) {
    case WavetableFileRecord::kEmbedded: sourceLine_ = "Embedded in Preset"; break;
    case WavetableFileRecord::kNotFound: sourceLine_ = "File Not Found"; break;
    case WavetableFileRecord::kInPresetFolder: sourceLine_ = "Preset Diretcory"; break;
    default: {
        std::error_code ec;
        // For other statuses the disk decides: an existing "Waves/Basic/Saw.wav" shows "Basic"
        // above "Saw.wav", a missing one shows "<empty>".
        sourceLine_ = fs::exists(full, ec) ? full.parent_path().filename().string() : "<empty>";
        break;
    }
    }
}

void AM_View_WavetableSelector::draw(AM_Context& context) {
    applyFont(context);
    if (const AM_Graphic* graphic = getGraphic(0))
        context.drawGraphic(graphic, bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    if (const AM_Colour* border = getColour(kBorder)) {
        context.setPaintColour(border);
        context.strokeRect(AM_Rect{bounds_.x + 0.5f, bounds_.y + 0.5f, bounds_.width - 1.0f, bounds_.height - 1.0f}, 1.0f);
    }
    const AM_Colour* text = getColour(kText);
    if (text == nullptr)
        return;
    // The lines are worked out afresh at each paint, so code that changes the state only has to
    // invalidate.
    updateTexts();
    context.setPaintColour(text);
    const float half = bounds_.height / 2.0f;
    const AM_Rect upper{bounds_.x, bounds_.y + getFontVOffset(), bounds_.width, half};
    const AM_Rect lower{bounds_.x, bounds_.y + half + getFontVOffset(), bounds_.width, half};
    // The two halves match the split that mouseDown uses for large libraries. A remembered
    // folder's name takes the place of the source line.
    for (const auto& [line, rect] : {std::pair{folderMode_ ? folderModeName_ : sourceLine_, upper}, std::pair{nameLine_, lower}}) {
        std::string valid;
        // File names and formulas may hold invalid UTF-8; each bad sequence becomes '?' so that
        // fitted can step through the text character by character.
        utf8::replace_invalid(line.begin(), line.end(), std::back_inserter(valid), '?');
        context.drawText(fitted(context, valid, rect.width), rect, getFontAlignment(), getFontVAlignment());
    }
}
