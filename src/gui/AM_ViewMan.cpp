// The view manager's tree, paths, selection, display chain, info lines, timer clients, dirty
// area and the control lifecycle.
#include "gui/AM_ViewMan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewInstanceRecord.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewManInternal.h"
#include "gui/AM_View_IModalMessageBox.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "render/AM_Colour.h"
#include "render/AM_Font.h"
#include "render/AM_Graphic.h"

AM_ViewMan::AM_ViewMan(AM_View_Interface* viewInterface, void*, void*)
    : AM_Object(kCategoryViewMan), viewInterface_(viewInterface) {
    host_.setName("ViewHost");
    AM_Object::setHost(&host_);
    registerGlobalColours();
}

AM_ViewMan::~AM_ViewMan() {
    // The preset lists the editor's panes registered belong to this view manager; an adapter
    // releases them when it closes the editor, anything else when the view manager goes.
    if (viewInterface_ != nullptr && viewInterface_->getViewMan() == this)
        viewInterface_->releasePresetListeners();
    unfollowViewPreferences();  // the preferences outlive the editor
    drag_.reset();  // the archive receiver may still talk to the view manager
    stopRuntime();
    deleteTree();
    for (AM_Colour* c : skinColours_)
        delete c;
    for (AM_Colour* c : globalColours_)
        delete c;
    for (AM_Graphic* g : skinGraphics_)
        delete g;
    for (AM_Graphic* g : globalGraphics_)
        delete g;
    AM_Object::setHost(nullptr);  // before the host, a member, goes
    AM_ViewInstanceRecord::release(instanceRecord_);
}

void AM_ViewMan::deleteTree() {
    if (root_ == nullptr)
        return;
    tearingDown_ = true;
    AM_ViewControl* root = root_;
    root_ = nullptr;
    editorRoot_ = nullptr;
    root->unlink();
    delete root;
    tearingDown_ = false;
}

#if VEXA_GUI_THREAD_CHECKS
void AM_ViewMan::assertGuiThread(const char* operation) const {
    if (std::this_thread::get_id() == guiThread_)
        return;
    AM_STD::log("FATAL: AM_ViewMan::%s called off the GUI thread", operation);
    std::abort();
}
#endif

void AM_ViewMan::setRootControl(AM_ViewControl* root) {
    assertGuiThread("setRootControl");
    if (root == root_)
        return;
    deleteTree();
    root_ = root;
    if (root_ != nullptr)
        root_->setHost(&host_);
}

AM_Object* AM_ViewMan::findObject(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (int32_t i = 0; i < host_.getNumObjects(); ++i)
        if (AM_Object* object = host_.getObject(i); object != nullptr && std::strcmp(object->getName(), name) == 0)
            return object;
    return nullptr;
}

// ---- the product

void AM_ViewMan::setProcessDescription(const ProcessDescription& description) {
    processDescription_ = std::make_unique<ProcessDescription>(description);
    // Another product: its own record on the next request.
    if (instanceRecord_ != nullptr && !instanceRecord_->describes(description)) {
        AM_ViewInstanceRecord::release(instanceRecord_);
        instanceRecord_ = nullptr;
    }
}

bool AM_ViewMan::isInstrument() const { return processDescription_ != nullptr && processDescription_->isInstrument != 0; }

AM_ViewInstanceRecord* AM_ViewMan::getInstanceRecord() {
    if (instanceRecord_ == nullptr) {
        if (processDescription_ == nullptr) {
            AM_STD::log("ViewMan can't set up Instance record - processdesc not ready yet");
            return nullptr;
        }
        instanceRecord_ = AM_ViewInstanceRecord::acquire(*processDescription_);
    }
    return instanceRecord_;
}

AM_PreferencesView* AM_ViewMan::getPreferencesView() {
    AM_ViewInstanceRecord* record = getInstanceRecord();
    return record != nullptr ? record->preferences.get() : nullptr;
}

void AM_ViewMan::storePreference(const char* group, const char* key, const char* value, int32_t id, int32_t type, bool save) {
    if (AM_PreferencesView* preferences = getPreferencesView())
        preferences->setPreference(group, key, value, id, type, instanceRecord_->productNames(), save, false);
}

void AM_ViewMan::setPreference(const char* group, const char* key, const char* value, int32_t id, int32_t type, bool save) {
    if (AM_PreferencesView* preferences = getPreferencesView())
        preferences->setPreference(group, key, value, id, type, instanceRecord_->productNames(), save, true);
}

const char* AM_ViewMan::getPreferenceValue(const char* group, const char* key, int32_t id) {
    if (processDescription_ == nullptr && instanceRecord_ == nullptr) {
        AM_STD::log("no Inst rec to provide for prefs");
        return nullptr;
    }
    AM_PreferencesView* preferences = getPreferencesView();
    const AM_PreferenceEntry* entry = preferences != nullptr ? preferences->getSetupPreferences(group, key, id) : nullptr;
    return entry != nullptr ? entry->value : nullptr;
}

void AM_ViewMan::setAuthor(const char* author) {
    if (AM_PreferencesView* preferences = getPreferencesView())
        preferences->setAuthor(author);
}

const char* AM_ViewMan::getAuthorName() {
    AM_PreferencesView* preferences = instanceRecord_ != nullptr || processDescription_ != nullptr ? getPreferencesView() : nullptr;
    return preferences != nullptr ? preferences->getAuthor() : "";
}

const AM_ValueList* AM_ViewMan::findValueList(const char* name) {
    if (name == nullptr)
        return nullptr;
    const AM_ViewInstanceRecord* record = processDescription_ != nullptr ? getInstanceRecord() : nullptr;
    return AM_ValueList::find(name, record != nullptr ? record->name : "");
}

// ---- paths

void AM_ViewMan::setPath(int32_t kind, const std::filesystem::path& path) { paths_[kind] = path; }

std::optional<std::filesystem::path> AM_ViewMan::getFolderPath(int32_t index) const {
    const auto it = paths_.find(index);
    if (it == paths_.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::filesystem::path> AM_ViewMan::getImageSubFolder(int32_t index) const {
    std::optional<std::filesystem::path> images = getImageFolder();
    if (!images || index == 0)
        return images;
    const auto it = imageSubFolders_.find(index);
    if (it == imageSubFolders_.end())
        return std::nullopt;
    return *images / it->second;
}

void AM_ViewMan::setImageSubFolder(int32_t index, const std::string& name) { imageSubFolders_[index] = name; }

// ---- fonts

AM_FontRegistry& AM_ViewMan::getFontRegistry() {
    if (fontRegistry_ == nullptr) {
        fontRegistry_ = std::make_unique<AM_FontRegistry>();
        if (const auto fonts = getFolderPath(kFontsFolder))
            fontRegistry_->setFontFolder(*fonts);
    }
    return *fontRegistry_;
}

// ---- formatters

AM_ValueToStringObject* AM_ViewMan::findValueToString(const char* name) const {
    return AM_View_ControlsRegistrar::get().findValueToString(name);
}

// ---- selection

void AM_ViewMan::selectControl(AM_ViewControl* control, bool selected) {
    if (control == nullptr) {
        if (!selected) {
            for (AM_ViewControl* c : selection_)
                c->setEditFlags(c->getEditFlags() & ~AM_ViewControl::kSelected);
            selection_.clear();
        }
        return;
    }
    const auto it = std::find(selection_.begin(), selection_.end(), control);
    if (selected) {
        control->setEditFlags(control->getEditFlags() | AM_ViewControl::kSelected);
        if (it == selection_.end())
            selection_.push_back(control);
    } else {
        control->setEditFlags(control->getEditFlags() & ~AM_ViewControl::kSelected);
        if (it != selection_.end())
            selection_.erase(it);
    }
    control->invalidate();
}

void AM_ViewMan::selectionMessage(AM_ViewControl* starter, int32_t message, int32_t integer) {
    const std::vector<AM_ViewControl*> selection = selection_;  // a visit may change the selection
    int32_t argument = integer;
    for (AM_ViewControl* control : selection)
        if (std::find(selection_.begin(), selection_.end(), control) != selection_.end())
            control->receiveMessage(starter, AM_ViewMessage::kSelectionVisit, message, &argument);
}

void AM_ViewMan::setSelectionName(const char* name) {
    const std::string text = name != nullptr ? name : "";
    if (!hasSelectionName_ || text != selectionName_) {
        if (hasSelectionName_) {
            const std::string old = selectionName_;
            sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kSelectionName, 0, const_cast<char*>(old.c_str()));
        }
        selectionName_ = text;
        hasSelectionName_ = true;
    }
    sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kSelectionName, 1, const_cast<char*>(selectionName_.c_str()));
}

// ---- display chain and info lines

void AM_ViewMan::addDisplayListener(AM_ViewControl* control) {
    if (control != nullptr && std::find(displayListeners_.begin(), displayListeners_.end(), control) == displayListeners_.end())
        displayListeners_.push_back(control);
}

void AM_ViewMan::removeDisplayListener(AM_ViewControl* control) { std::erase(displayListeners_, control); }

AM_ViewControl* AM_ViewMan::getNextDisplayListener(AM_ViewControl* control) const {
    if (control == nullptr)
        return displayListeners_.empty() ? nullptr : displayListeners_.front();
    const auto it = std::find(displayListeners_.begin(), displayListeners_.end(), control);
    if (it == displayListeners_.end() || it + 1 == displayListeners_.end())
        return nullptr;
    return *(it + 1);
}

void AM_ViewMan::setInfoValue(int32_t index, uint8_t flag) {
    AM_InfoLine& line = getInfoLine(index);
    line.flag = flag;
    if (AM_ViewControl* first = getNextDisplayListener(nullptr))
        first->receiveMessage(this, AM_ViewMessage::kInfoLine, index == 1 ? 1 : 0, &line);
}

// ---- timer clients and chain

void AM_ViewMan::registerClient(AM_TimerClient* client) {
    if (client == nullptr)
        return;
    // An entry marked during a pass stays marked: the client registered again (or a new one at
    // the same address) gets an entry of its own, first called in the next pass.
    if (isTimerClient(client))
        return;
    clients_.push_back(ClientEntry{client, false});
}

void AM_ViewMan::unregisterClient(AM_TimerClient* client) {
    const auto it =
        std::find_if(clients_.begin(), clients_.end(), [&](const ClientEntry& e) { return e.client == client && !e.removed; });
    if (it == clients_.end())
        return;
    if (inTimerPass_) {
        it->removed = true;
        return;
    }
    clients_.erase(it);
}

bool AM_ViewMan::isTimerClient(const AM_TimerClient* client) const {
    return std::any_of(clients_.begin(), clients_.end(), [&](const ClientEntry& e) { return e.client == client && !e.removed; });
}

void AM_ViewMan::runTimerClients() {
    if (inTimerPass_)
        return;
    inTimerPass_ = true;
    // Clients registered during the pass are appended behind the count and wait for the next.
    const size_t count = clients_.size();
    for (size_t i = 0; i < count && i < clients_.size(); ++i) {
        if (clients_[i].removed)
            continue;
        AM_TimerClient* client = clients_[i].client;
        if (!client->onTimer())
            unregisterClient(client);  // marked: removed after the pass
    }
    inTimerPass_ = false;
    std::erase_if(clients_, [](const ClientEntry& e) { return e.removed; });
    deleteReleasedReceivers();
}

void AM_ViewMan::addToTimerChain(AM_ViewControl* control) {
    if (control != nullptr && std::find(timerChain_.begin(), timerChain_.end(), control) == timerChain_.end())
        timerChain_.push_back(control);
}

void AM_ViewMan::removeFromTimerChain(AM_ViewControl* control) { std::erase(timerChain_, control); }

// ---- lifecycle

void AM_ViewMan::controlDestroyed(AM_ViewControl* control) {
    if (control == trackedControl_) {
        trackedControl_ = nullptr;
        trackedEntered_ = false;
    }
    if (control == captured_)
        captured_ = nullptr;
    if (control == lastPressed_)
        lastPressed_ = nullptr;
    if (control == pressControl_)
        pressControl_ = nullptr;
    if (control == wheelTarget_) {
        wheelTarget_ = nullptr;
        wheelTicks_ = 0;
    }
    if (control == pendingHover_)
        pendingHover_ = nullptr;
    std::erase(overlays_, control);
    if (textEntry_ != nullptr && textEntry_->target == control) {
        // The buffer may belong to the control: put nothing back into it.
        AM_STD::log("AM_ViewMan: text input target deleted, input closed");
        textEntry_.reset();
    }
    if (control == editorRoot_)
        editorRoot_ = nullptr;
    if (control == root_)
        root_ = nullptr;
    std::erase(selection_, control);
    std::erase(displayListeners_, control);
    std::erase(timerChain_, control);
    if (menuBuilder_.getOwner() == control)
        menuBuilder_.clear();
    dragControlDestroyed(control);
    if (!tearingDown_)
        sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kControlDestroyed, 0, control);
}

// ---- formatter host

AM_IParameterProvider* AM_ViewMan::getParameterProvider() { return viewInterface_; }

void AM_ViewMan::setTrackedControl(AM_ViewControl* control) {
    if (control != trackedControl_)
        trackedEntered_ = false;
    trackedControl_ = control;
}

uint32_t AM_ViewMan::getTrackedMouseDownFlags() {
    return trackedControl_ != nullptr ? trackedControl_->getMouseDownFlags() : 0;
}
