/*
 * Shows the name of the current preset of one preset type and turns clicks, menu choices and
 * dropped files into loads, saves and settings copies. What is connected to port 0 decides the
 * mode: with nothing there the control is the instrument bar, otherwise connectParameterPort makes
 * it a module or tuning bar by rewriting presetType_. That string is then the key for the list
 * lookup, the module state and the clipboard check. A press builds a menu, and the choice comes
 * back later through handleMenuCommand, with rowPaths_ linking the two. Names are set through
 * setPresetName, and draw shows displayName_.
 */
#include "browser/AM_View_PresetSaver.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "browser/AM_BrowserPanes.h"
#include "browser/AM_View_PresetManager.h"
#include "browser/AM_View_PresetSelector.h"
#include "controls/AM_ControlSupport.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_TextEncoding.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_Menu.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "presets/AM_PresetManager.h"
#include "presets/ModulePresetList.h"
#include "presets/PresetFolder.h"
#include "presets/PresetListItem.h"
#include "render/AM_Context.h"

namespace fs = std::filesystem;

namespace {

// The port numbers are those of the Port enum, so an entry may not move without the enum.
const AM_PortDescriptor kPorts[] = {
    {0, "MPreset", 1, {AM_ParamType::kComplexText}},
    {1, "Format", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
    {2, "Lockable", 2, {AM_ParamType::kStepped, AM_ParamType::kContinuous}},
};
// In the order of the Colour enum, since getColour is called with its values.
const char* const kColours[] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const char* const kGraphics[] = {"PresetSaverBackground", "PresetSaverForeGround"};

// Item kinds of dropped files (the preset rows' kinds).
constexpr int32_t kInstrumentPresetItem = 3, kModulePresetItem = 5, kTuningItem = 6;

// Reads the maximum of a text parameter as its buffer size in bytes. A missing parameter, a
// maximum below 1 and a NaN or infinite one give 0, which callers take as "size unknown"; the
// finite test also comes first because casting such a float to an integer is undefined. A maximum
// of 64 gives 64.
uint32_t capacityOf(const ParamInfo* param) {
    return param != nullptr && std::isfinite(param->maxValue) && param->maxValue >= 1.0f ? uint32_t(param->maxValue) : 0u;
}

// Packs the tag with the pane command kind; handleMenuCommand checks the kind first and then gets
// the tag back with argument().
int32_t command(int32_t tag) { return AM_MenuCommand::make(AM_BrowserPanes::kPaneCommand, tag); }

// The file a dropped item names: a plain item's first path, or the name its promise will make.
fs::path namedFile(const AM_Clipboard::Item& item) {
    // An item without paths gives an empty path, as front() may not be called on an empty vector.
    if (!item.isPromised())
        return item.paths().empty() ? fs::path() : item.paths().front();
    // A promised file does not exist yet, so its name can only come from the item's "DropName"
    // entry; without one the path, and later its stem, is empty.
    const std::optional<std::string> name = item.getUserString("DropName");
    return name ? fs::path(*name) : fs::path();
}

// At most limit - 1 bytes, whole characters: the text of a buffer of limit bytes with its
// terminator (truncateUTF8 keeps fewer bytes than the size it is given).
std::string cutName(const std::string& name, int32_t limit) {
    // A limit of 0, which is what capacityOf gives for an unknown size, leaves the name whole.
    // With a limit of 64 up to 63 bytes stay, leaving one for the terminator.
    return limit > 1 ? AM_STD::truncateUTF8(name, size_t(limit)) : name;
}

}  // namespace

// The static is made on the first call and starts as null, so readers must test it. It is returned
// by reference because copy() replaces the pointer through it.
std::shared_ptr<AM_View_PresetSaver::SettingsClipboard>& AM_View_PresetSaver::settingsClipboard() {
    static std::shared_ptr<SettingsClipboard> clipboard;
    return clipboard;
}

AM_View_PresetSaver::AM_View_PresetSaver(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts must match the arrays above: 3 ports, 5 colours and 2 graphics.
    initPorts(0, 3, kPorts, 0, nullptr, 5, kColours, 2, kGraphics, false);
    setTypeName("PresetSaver");
}

// Looked up anew at each call and not stored, so a change of presetType_ takes effect at once.
// Null means that no list was found for the type.
ModulePresetList* AM_View_PresetSaver::presetList() { return AM_BrowserPanes::findList(*this, presetType_); }

// The kind is derived at each call from the connection and the type. A bar without a parameter
// counts as the instrument bar (0); a parameter with the long name "Tuning" gives 4 and another
// one 2, unless the type is the main list.
int32_t AM_View_PresetSaver::getPresetKind() const {
    const ParamInfo* param = getParamInfo(kPresetPort);
    if (param == nullptr || presetType_ == AM_BrowserPanes::kMainList)
        return kInstrumentKind;
    return std::strcmp(param->longName, "Tuning") == 0 ? kTuningKind : kModuleKind;
}

// ---- ports and messages

bool AM_View_PresetSaver::connectParameterPort(int32_t port, const ParamInfo* param) {
    // The base class gets the connection last, so the code here works from param and not from
    // getParamInfo, which could still tell of the earlier connection.
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (port == kPresetPort && param != nullptr && vi != nullptr) {
        if (std::strcmp(param->longName, "Tuning") == 0) {
            // The long name is just "Tuning", so the key of the list has to come from the
            // interface.
            presetType_ = vi->getTuningPresetType(param);
            ModulePresetList* list = vi->findPresetListener(presetType_.c_str());
            moduleName_ = list != nullptr ? list->getModuleShortName() : std::string();
            const AM_ModuleEntry* module = vi->getModule(param->ownerIndex);
            // Looks for the tuning table "MTunT" in the same module that owns the parameter. Once
            // tied to the lockable port it makes moduleMouseDown add the parameter menu.
            const ParamInfo* table = module != nullptr ? vi->findParameter(module->shortName, "MTunT") : nullptr;
            if (table != nullptr) {
                AM_ViewControl::connectParameterPort(kLockablePort, table);
            } else {
                AM_STD::log("NO TUNINGTBALE FOUND - %s", module != nullptr ? module->shortName : "");
            }
        } else {
            // For a module the long name becomes the key of the list, while the short name is what
            // dropped presets are compared with.
            presetType_ = param->longName;
            moduleName_ = param->shortName;
            // Registers the list under the same long name that presetList() and saveModuleSettings
            // look up later; without it they would find nothing for this module.
            vi->addPresetListener(presetType_.c_str(), moduleName_.c_str(), kModuleKind, capacityOf(param));
            AM_ViewMan* viewMan = getViewMan();
            AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
            if (auto* label = dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, "_PresetType")))
                label->setLabelText(presetType_.c_str());
        }
    }
    return AM_ViewControl::connectParameterPort(port, param);
}

void AM_View_PresetSaver::setPortValue(int32_t port, const float* value) {
    if (port == kPresetPort && value != nullptr) {
        // Ports pass float pointers, but a text parameter's value is a character buffer, hence the
        // cast. setPresetName makes the opposite cast.
        const auto* text = reinterpret_cast<const char*>(value);
        const uint32_t capacity = capacityOf(getParamInfo(kPresetPort));
        // With a known capacity the read stops at the buffer's end even if no terminator is there;
        // with capacity 0 the length depends on the terminator alone.
        displayName_.assign(text, capacity > 0 ? strnlen(text, capacity) : std::strlen(text));
        invalidate();
    } else if (port == kFormatPort && value != nullptr) {
        // The cast drops any fraction, so 2.0 gives format 2.
        formatIndex_ = int32_t(*value);
        if (AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this))
            vi->setPresetFormat(formatIndex_);
    }
    AM_ViewControl::setPortValue(port, value);
}

void AM_View_PresetSaver::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    // Applies to a bar without a name parameter; a connected one gets its text in setPortValue. An
    // empty current name leaves displayName_ as it was.
    if (message == AM_ViewMessage::kLayoutLoaded && getPresetKind() == kInstrumentKind && getParamInfo(kPresetPort) == nullptr) {
        // The instrument bar needs the "Presets" list; the editor registers it on the first ask.
        if (ModulePresetList* list = presetList(); list != nullptr && !list->getCurrentPresetName().empty())
            displayName_ = list->getCurrentPresetName();
    } else if (message == AM_ViewMessage::kPresetName && record != nullptr && getParamInfo(kPresetPort) == nullptr &&
               presetType_ == AM_BrowserPanes::kMainList) {
        // The record is read as a C string and copied, so the sender's buffer need not outlive the
        // call.
        displayName_ = static_cast<const char*>(record);
        invalidate();
    }
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

bool AM_View_PresetSaver::setPresetName(const std::string& name) {
    // With a parameter connected displayName_ is not touched here: it changes when the text
    // arrives in setPortValue. Without one the name is stored directly.
    const ParamInfo* param = getParamInfo(kPresetPort);
    if (param == nullptr) {
        // getPresetKind is virtual, so a derived bar can report another kind although it has no
        // parameter; it is then refused.
        if (getPresetKind() != kInstrumentKind)
            return false;
        displayName_ = name;
        invalidate();
        return true;
    }
    // A capacity of 32 lets at most 31 bytes through, so the terminator still fits the parameter's
    // buffer.
    const std::string cut = cutName(name, int32_t(capacityOf(param)));
    setNormalisedValue(kPresetPort, reinterpret_cast<const float*>(cut.c_str()));
    return true;
}

// ---- mouse

bool AM_View_PresetSaver::mouseDown(vec2 point, uint32_t modifiers) {
    // While the layout is being edited, the press belongs to the base class and neither loads nor
    // saves.
    if (isEditable())
        return AM_ViewControl::mouseDown(point, modifiers);
    // Both tests are needed: a bar of the main list's type that has a parameter on port 0 is also
    // of the instrument kind, yet it is handled as a module bar.
    if (getPresetKind() == kInstrumentKind && getParamInfo(kPresetPort) == nullptr)
        return instrumentMouseDown(point, modifiers);
    return moduleMouseDown(point, modifiers);
}

// A right click offers the formats, Alt saves over the current preset, and a plain click opens the
// save dialog. A right click for which no format parameter can be found goes on to the other two
// cases.
bool AM_View_PresetSaver::instrumentMouseDown(vec2 point, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (viewMan == nullptr || vi == nullptr)
        return false;
    ModulePresetList* list = presetList();
    // Each use of list below depends on this flag.
    const bool ready = AM_BrowserPanes::hasReadyLibrary(list);
    if ((modifiers & kRightButton) != 0) {
        // The format parameter is connected at the first right click that needs it and stays
        // connected for the later ones.
        if (getParamInfo(kFormatPort) == nullptr)
            if (const ParamInfo* format = vi->findParameter("PCore", "PForm"))
                AM_ViewControl::connectParameterPort(kFormatPort, format);
        if (const ParamInfo* format = getParamInfo(kFormatPort)) {
            viewMan->beginMenu(this, point, 0);
            AM_MenuBuilder& menu = viewMan->getMenuBuilder();
            const int32_t current = vi->getPresetFormat();
            int32_t n = 0;
            // One menu entry is tried per whole value. A non-finite minimum counts as 0, a
            // non-finite maximum leaves one value, and the span is held to 1024 steps. A range of
            // 0 to 3 tries 0, 1, 2 and 3.
            const float lo = std::isfinite(format->minValue) ? format->minValue : 0.0f;
            const float hi = std::isfinite(format->maxValue) ? std::min(format->maxValue, lo + 1024.0f) : lo;
            for (float v = lo; v <= hi; v += 1.0f) {
                char text[32] = {};
                vi->getParameterText(format->ParamID, &v, text);
                if (std::strcmp(text, "nksf") == 0 || std::strcmp(text, "nksfx") == 0)
                    continue;
                // Each item carries its own format value (the tag counts only the shown items).
                const int32_t value = int32_t(v - lo);
                const int32_t flags = AM_MenuFlags::kCheckable | (value == current ? AM_MenuFlags::kChecked : 0);
                // The value is stored plus one so that format 0 does not become a null pointer. If
                // value 1 is skipped, value 2 gets tag kFirstFormat + 1 but data 3, and
                // handleMenuCommand turns the 3 back into 2.
                menu.addMenuItem(0, command(kFirstFormat + n), text, this, flags, reinterpret_cast<void*>(intptr_t(value) + 1));
                ++n;
            }
            AM_ViewControl* root = viewMan->getRootControl();
            if (auto* tags = dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, "TagPane"))) {
                menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
                // Label and command follow the pane's present state, so one entry serves to open
                // and to close it.
                const bool shown = tags->isVisible();
                menu.addMenuItem(0, command(shown ? kCloseTags : kTagPatch), shown ? "Close Tags" : "Tag this Patch", this,
                                 ready ? 0 : AM_MenuFlags::kGreyed, nullptr);
            }
            return viewMan->popupMenu();
        }
    }
    if ((modifiers & kAlt) != 0) {
        if (ready && !list->getCurrentPresetName().empty()) {
            list->savePreset(list->getCurrentPresetName(), true, false, nullptr);
            // Stepping comes after the save, as loading a neighbour first would replace the sound
            // to be saved. Control wins when Shift is held as well.
            if ((modifiers & kControl) != 0)
                list->selectPreviousPreset();
            else if ((modifiers & kShift) != 0)
                list->selectNextPreset();
            // Read from the list again, because the step may have made another preset the current
            // one.
            if (!list->getCurrentPresetName().empty())
                setPresetName(list->getCurrentPresetName());
        }
        return false;
    }
    if (ready) {
        const std::string name = list->suggestSaveName(list->getCurrentPresetName());
        viewMan->openSaveDialog(AM_BrowserPanes::kMainList, name.c_str(), list->getMaximumNameLength());
    }
    return false;
}

// Points the browser panes, which are found by name, at this bar and then toggles the client pane.
// The first click links and shows it, a second click on the same bar hides it, and a click on
// another bar while it is open links it to that bar and leaves it open.
void AM_View_PresetSaver::openBrowserPanes(const std::string& label) {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    if (auto* folders = dynamic_cast<AM_View_PresetManager*>(AM_GuiObject::findControl(root, "_PresetFolders"))) {
        folders->setModuleName(label);
        folders->connectPresetList();
        folders->invalidate();
    }
    bool alreadyLinked = false;
    if (auto* selector = dynamic_cast<AM_View_PresetSelector*>(AM_GuiObject::findControl(root, "_ModulePresets"))) {
        // Must be read before setSavePane below; afterwards the answer would be true at each
        // click, and a pane just taken over from another bar would close.
        alreadyLinked = selector->getSavePane() == this;
        selector->setModuleName(label);
        selector->setSavePane(this);
        // The list is handed over explicitly, since the selector's own connectPresetList looks one
        // up only while it has none.
        selector->setPresetList(AM_BrowserPanes::findList(*this, label));
        selector->invalidate();
    }
    if (auto* type = dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, "_PresetType")))
        type->setLabelText(presetType_.c_str());
    if (clientPane_ != nullptr) {
        if (!clientPane_->isVisible())
            clientPane_->setVisible(true);
        else if (alreadyLinked)
            clientPane_->setVisible(false);
    }
}

bool AM_View_PresetSaver::moduleMouseDown(vec2 point, uint32_t modifiers) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    const ParamInfo* param = getParamInfo(kPresetPort);
    const int32_t kind = getPresetKind();
    const std::string label = kind == kTuningKind || param == nullptr ? presetType_ : std::string(param->longName);
    AM_ViewControl* root = viewMan->getRootControl();
    // A left click opens the browser panes if the option is on and the layout has them; otherwise
    // it gets the same menu as a right click.
    if ((modifiers & kRightButton) == 0 && openBrowserOption_ && AM_GuiObject::findControl(root, "_PresetFolders") != nullptr) {
        openBrowserPanes(label);
        return false;
    }
    viewMan->beginMenu(this, point, 0);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    if (canCopyPaste_) {
        menu.addMenuItem(0, command(kCopy), "Copy", this, 0, nullptr);
        menu.addMenuItem(0, command(kPaste), "Paste", this, canPaste() ? 0 : AM_MenuFlags::kGreyed, nullptr);
    }
    if (kind != kTuningKind && canSave_) {
        const std::string save = "Save " + label + " Settings";
        // The label's string goes out of scope before popupMenu runs, hence kCopyText.
        menu.addMenuItem(0, command(kSaveSettings), save.c_str(), this, AM_MenuFlags::kCopyText, nullptr);
    }
    if (!presetType_.empty())
        menu.addMenuItem(0, command(kShowInExplorer), "Show in Explorer", this, 0, nullptr);
    // Filled anew for each menu. Paths are kept and not row pointers, so a choice made after the
    // list has changed finds its row again or finds none.
    rowPaths_.clear();
    if (ModulePresetList* list = presetList()) {
        list->refreshItems(false);
        if (!list->getRows().empty())
            menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        for (const PresetListItem& row : list->getRows()) {
            rowPaths_.push_back(row.getPath().string());
            // The data is the position plus one: the first row carries 1, which keeps it apart
            // from a null pointer.
            menu.addMenuItem(0, command(kLoadRow), row.getDisplayText().c_str(), this, AM_MenuFlags::kCopyText,
                             reinterpret_cast<void*>(intptr_t(rowPaths_.size())));
        }
    }
    if (getParamInfo(kLockablePort) != nullptr) {
        menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
        buildParameterMenu(0);
    }
    return viewMan->popupMenu();
}

// ---- menu commands

bool AM_View_PresetSaver::handleMenuCommand(int32_t x, int32_t tag, bool chosen, const AM_MenuItem& item) {
    // Dismissed menus, commands of another kind and the edit menu's commands belong to the base
    // class.
    if (!chosen || AM_MenuCommand::kind(item.command) != AM_BrowserPanes::kPaneCommand || tag == kContextMenuTag)
        return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
    const int32_t which = AM_MenuCommand::argument(item.command);
    switch (which) {
    case kSaveSettings: saveModuleSettings(); return true;
    case kShowInExplorer: showInExplorer(); return true;
    case kLoadRow: {
        // Null data would become the largest size_t here and fail the index test below, so it ends
        // as "no row".
        const auto index = size_t(reinterpret_cast<intptr_t>(item.data) - 1);
        ModulePresetList* list = presetList();
        const PresetListItem* row =
            list != nullptr && index < rowPaths_.size() ? list->findItemByPath(fs::path(rowPaths_[index])) : nullptr;
        // The row has gone since the menu was built; the command still counts as handled.
        if (row == nullptr)
            return true;
        // Copied before the load, because row points into the list's own rows.
        const std::string name = row->getDisplayText();
        // The undo entry is made ahead of the load so that it can take the state the load
        // replaces.
        if (AM_ViewMan* viewMan = getViewMan())
            viewMan->addUndo(new AM_ViewControl_StateUndo(viewMan, "Load " + name));
        if (list->loadItem(*row))
            setPresetName(name);
        return true;
    }
    case kCopy: copy(); return true;
    case kPaste: paste(); return true;
    case kTagPatch: showTagPane(true); return true;
    case kCloseTags: showTagPane(false); return true;
    default: break;
    }
    if (which >= kFirstFormat) {
        // The item's data wins over its tag, which counts the shown entries alone: tag
        // kFirstFormat + 1 with data 3 means format 2. Without data the tag has to do.
        const int32_t n = item.data != nullptr ? int32_t(reinterpret_cast<intptr_t>(item.data) - 1) : which - kFirstFormat;
        chooseFormat(n);
        return true;
    }
    return AM_ViewControl::handleMenuCommand(x, tag, chosen, item);
}

void AM_View_PresetSaver::chooseFormat(int32_t n) {
    AM_STD::log("menuCommand_FirstFormat -> %d", n);
    if (const ParamInfo* format = getParamInfo(kFormatPort)) {
        // n is an offset from the parameter's minimum, as the menu stored it, so the minimum is
        // added back.
        const float value = float(n) + (std::isfinite(format->minValue) ? format->minValue : 0.0f);
        setNormalisedValue(kFormatPort, &value);
        AM_STD::log("menuCommand_FirstFormat ParameterValueSet -> %f", double(value));
    }
    // This part runs without a connected format parameter too, so the interface learns the choice
    // either way.
    formatIndex_ = n;
    if (AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this))
        vi->setPresetFormat(n);
}

void AM_View_PresetSaver::showTagPane(bool visible) {
    AM_ViewMan* viewMan = getViewMan();
    AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
    if (auto* tags = dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, "TagPane")))
        tags->setVisible(visible);
}

// Writes nothing itself: it opens the save dialog with a suggested name. The suggestion starts
// from the parameter's text and not from displayName_, and the dialog gets the parameter's
// capacity as its limit.
void AM_View_PresetSaver::saveModuleSettings() {
    const ParamInfo* param = getParamInfo(kPresetPort);
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    AM_ViewMan* viewMan = getViewMan();
    if (param == nullptr || vi == nullptr || viewMan == nullptr)
        return;
    ModulePresetList* list = vi->findPresetListener(param->longName);
    if (list == nullptr)
        return;
    const std::string current = vi->getTextParameter(param->ParamID, capacityOf(param));
    const std::string name = list->suggestSaveName(current);
    viewMan->openSaveDialog(param->longName, name.c_str(), int32_t(capacityOf(param)));
}

// Reveals the first row that bears the shown name and whose file exists, or else the first of the
// list's top folders that is on the disk. If there is neither, nothing happens.
void AM_View_PresetSaver::showInExplorer() {
    if (presetType_.empty())
        return;
    ModulePresetList* list = presetList();
    if (list == nullptr)
        return;
    if (!displayName_.empty())
        for (const PresetListItem& row : list->getRows()) {
            // With an error code a failing file query reads as "not there" and the search goes on;
            // the other overload would throw.
            std::error_code error;
            if (row.getDisplayText() == displayName_ && fs::exists(row.getPath(), error)) {
                AM_FilesystemSupport::reveal(row.getPath());
                return;
            }
        }
    // Otherwise the folder the module's presets live in.
    for (PresetFileFolder* folder : list->getTopFileFolders()) {
        std::error_code error;
        if (fs::is_directory(folder->getDirectory(), error)) {
            AM_FilesystemSupport::reveal(folder->getDirectory());
            return;
        }
    }
}

// ---- settings clipboard

void AM_View_PresetSaver::copy() {
    AM_STD::logString("void AM_View_PresetSaver::copy()");
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (vi == nullptr)
        return;
    // A new record replaces the old one and the old one is not edited, so a paste that still holds
    // it keeps its data.
    auto record = std::make_shared<SettingsClipboard>();
    // canPaste maps its own type in the same way before comparing, so two bars whose types map to
    // one name can exchange settings.
    record->typeName = AM_PresetManager::modulePresetTypeName(presetType_);
    record->presetName = displayName_;
    record->bytes = vi->getStateInfo(presetType_.c_str());
    settingsClipboard() = std::move(record);
}

bool AM_View_PresetSaver::canPaste() const {
    const std::shared_ptr<SettingsClipboard>& clip = settingsClipboard();
    return clip != nullptr && clip->typeName == AM_PresetManager::modulePresetTypeName(presetType_);
}

void AM_View_PresetSaver::paste() {
    // Tested again although the menu greys the entry, since the clipboard is shared and may have
    // changed while the menu was open.
    if (!canPaste())
        return;
    AM_ViewMan* viewMan = getViewMan();
    AM_View_Interface* vi = AM_ControlSupport::viewInterfaceOf(*this);
    if (viewMan == nullptr || vi == nullptr)
        return;
    // A copy of the pointer and not a reference: the record stays alive through the calls below
    // even if the clipboard is replaced meanwhile.
    const std::shared_ptr<SettingsClipboard> clip = settingsClipboard();
    viewMan->addUndo(new AM_ViewControl_StateUndo(viewMan, "Paste " + clip->presetName));
    // The length goes along because the state is raw bytes and may contain zeros.
    vi->setStateInfo(reinterpret_cast<const char*>(clip->bytes.data()), int32_t(clip->bytes.size()), presetType_.c_str(), 0);
    setPresetName(clip->presetName);
    vi->refreshControls();
}

// ---- edit menu and scripts

bool AM_View_PresetSaver::buildContextMenu(vec2 point, bool standAlone) {
    AM_ViewMan* viewMan = getViewMan();
    if (viewMan == nullptr)
        return false;
    // With standAlone this method starts and runs the menu itself; otherwise it adds entries to a
    // menu that the caller has begun.
    if (standAlone)
        beginContextMenu(point);
    // Called with false so that the base class adds its entries without running the menu before
    // ours are in it.
    AM_ViewControl::buildContextMenu(point, false);
    AM_MenuBuilder& menu = viewMan->getMenuBuilder();
    menu.addMenuItem(0, 0, "-", AM_MenuFlags::kSeparator, nullptr);
    const int32_t sub = menu.addSubMenu(0, "Attach Pane", this);
    // The submenu is filled by those who answer this message, which carries its id and the present
    // client pane.
    if (AM_ViewControl* root = viewMan->getRootControl())
        root->sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kListAttachablePanes, sub, clientPane_);
    return standAlone ? viewMan->runMenu() : true;
}

void AM_View_PresetSaver::writeProperties(AM_LayoutWriter& writer) {
    AM_ViewControl::writeProperties(writer);
    // The pane is saved by name, as a pointer means nothing in a layout script; readProperty looks
    // the name up again.
    if (clientPane_ != nullptr)
        writer.add("\nPROPERTY control='%s' name='clientpane' id='1' value='%s'", getName(), clientPane_->getName());
}

bool AM_View_PresetSaver::readProperty(const char* name, int32_t id, const char* value) {
    if (std::strcmp(name, "clientpane") == 0) {
        AM_ViewMan* viewMan = getViewMan();
        AM_ViewControl* root = viewMan != nullptr ? viewMan->getRootControl() : nullptr;
        // A name that finds no such control clears clientPane_, and the property still counts as
        // read.
        clientPane_ = dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, value));
        return true;
    }
    return AM_ViewControl::readProperty(name, id, value);
}

int32_t AM_View_PresetSaver::getPropertyTable(std::vector<Descriptor>& table) {
    const int32_t base = AM_ViewControl::getPropertyTable(table);
    table.push_back(describe(kYesNo, "openBrowserOption", &openBrowserOption_, 0, 1, 1, 1));
    table.push_back(describe(kYesNo, "canCopyPaste", &canCopyPaste_, 0, 1, 1, 1));
    table.push_back(describe(kYesNo, "canSave", &canSave_, 0, 1, 1, 1));
    // The 3 must equal the number of entries pushed above.
    return base + 3;
}

// ---- drawing

void AM_View_PresetSaver::draw(AM_Context& context) {
    // Painted from back to front: graphic, fill, border, name, and last what the base class draws.
    AM_ControlSupport::drawGraphic(context, getGraphic(0), bounds_, 1.0f);
    AM_ControlSupport::fill(context, getColour(kBackground), bounds_);
    AM_ControlSupport::outline(context, getColour(kBorder), bounds_, 0.5f);
    const AM_Colour* text = getColour(kText);
    // The instrument bar has no name parameter; it shows what the "Presets" list announced.
    const bool named = getParamInfo(kPresetPort) != nullptr || getPresetKind() == kInstrumentKind;
    if (text != nullptr && named) {
        context.setFontSize(textSize_);
        context.setPaintColour(text);
        // Just the text's rectangle is shifted, the clip stays at the bar. With the offset of -2 a
        // bar at y 10 has its text laid out from y 8 and cut off above 10.
        const AM_Rect rect{bounds_.x, bounds_.y + textVOffset_, bounds_.width, bounds_.height};
        context.saveClip();
        context.clipTo(bounds_);
        context.drawText(displayName_.empty() ? std::string_view("none") : std::string_view(displayName_), rect, textAlignment_,
                         textVAlignment_);
        context.restoreClip();
    }
    AM_ViewControl::draw(context);
}

// ---- drops

int32_t AM_View_PresetSaver::wantedItemKind(const ModulePresetList& list) const {
    // Translates the list's kind into the item kind of a dropped file: 0 gives 3, 2 gives 5 and 4
    // gives 6. Another kind throws.
    switch (list.getKind()) {
    case kInstrumentKind: return kInstrumentPresetItem;
    case kModuleKind: return kModulePresetItem;
    case kTuningKind: return kTuningItem;
    default: throw std::runtime_error("unsupported type");
    }
}

const AM_Clipboard::Item* AM_View_PresetSaver::findDroppedItem(const AM_DragDrop::Session& session, int32_t wanted) const {
    // The first match wins. The pointer leads into the session's items, so it may not be kept
    // beyond the session.
    for (const AM_Clipboard::Item& item : session.getItems())
        if (item.getKind() == AM_Clipboard::Item::kFileItem && item.getContentType() == wanted)
            return &item;
    return nullptr;
}

void AM_View_PresetSaver::getDropFeedback(DropFeedback& feedback, AM_DragDrop::Session& session) {
    // Cleared first, so each early return below leaves the empty feedback, which offers no drop.
    feedback = DropFeedback{};
    ModulePresetList* list = presetList();
    if (list == nullptr)
        return;
    const int32_t wanted = wantedItemKind(*list);
    const AM_Clipboard::Item* item = findDroppedItem(session, wanted);
    // The bar shows and loads one preset, so an item with two files gets no feedback.
    if (item == nullptr || item->getNumPaths() != 1)
        return;
    // Without folder and extension: "Lead.h2p" shows as "Lead".
    const std::string stem = namedFile(*item).stem().string();
    if (wanted == kModulePresetItem) {
        // All module presets share one item kind, so the module type stored with the item has to
        // match as well. An item that carries no type is refused.
        const std::optional<std::string> type = item->getUser<std::string>("ShortModuleType");
        if (!type || *type != AM_PresetManager::modulePresetTypeShortName(moduleName_))
            return;
    }
    // Effect 1 is both the one allowed and the one wanted here, whatever the source offers.
    session.setEffect(AM_DragDrop::kEffectAny);
    feedback.count = 1;
    feedback.insert = stem;
    feedback.effect = AM_DragDrop::kEffectAny;
    // The %1 is the place for feedback.insert, the file's stem.
    feedback.message = wanted == kModulePresetItem ? "Load " + presetType_ + " Preset %1"
                       : wanted == kTuningItem     ? std::string("Load Tune File %1")
                                                   : std::string("Load Preset %1");
}

bool AM_View_PresetSaver::acceptDrop(AM_DragDrop::Session& session) {
    ModulePresetList* list = presetList();
    if (list == nullptr)
        return false;
    const AM_Clipboard::Item* item = findDroppedItem(session, wantedItemKind(*list));
    if (item == nullptr)
        return false;
    std::vector<fs::path> paths;
    try {
        // For a promised item this is where the files are made, in the promise folder. That can
        // fail with an exception, which is logged and ends the drop as not taken.
        paths = item->getPaths(AM_Clipboard::promiseFolder());
    } catch (const std::exception& error) {
        AM_STD::log("dropped preset cannot be read: %s", error.what());
        return false;
    }
    if (paths.empty() || !list->loadPresetFile(paths.front()))
        return false;
    // Cut to the list's limit here; setPresetName may then cut further to the parameter's own
    // capacity.
    setPresetName(cutName(paths.front().stem().string(), list->getMaximumNameLength()));
    return true;
}
