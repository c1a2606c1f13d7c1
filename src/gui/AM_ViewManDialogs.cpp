/*
 * Puts the preset questions to the user through native dialogs: a save first gives the view its
 * target list, then asks for a name and passes both to the preset list hooks, whose result it
 * returns.
 */
#include "gui/AM_ViewMan.h"

#include "foundation/AM_Log.h"
#include "foundation/AM_Native.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_View_Interface.h"

int32_t AM_ViewMan::askOverwritePreset(const char*) {
    const std::string answer = AM_Native::messageBox("Preset exists", nullptr, "A preset with that filename already exists!\nWhat do you want me to do?",
                                                     {"Backup + Save", "Overwrite", "Cancel"}, 0);
    // The answer is the button's label, so a label changed in the list above must change here too;
    // everything but these two gives 0.
    if (answer == "Backup + Save")
        return 1;
    if (answer == "Overwrite")
        return 2;
    return 0;
}

AM_Platform::TextClipboard& AM_ViewMan::getTextClipboard() { return AM_Platform::memoryClipboard(); }

bool AM_ViewMan::openSaveDialog(const char* target, const char* suggestedName, int32_t limit) {
    const std::string list = target != nullptr ? target : "";
    if (AM_View_Interface* view = getViewInterface())
        view->setSaveTarget(list, limit);
    const std::string suggested = suggestedName != nullptr && *suggestedName != 0 ? suggestedName : "untitled";
    const std::optional<std::string> name = AM_Native::askText("Save Preset", "Name", suggested, limit);
    // A dismissed dialog and an empty name both end here, after the view has already received its
    // save target.
    if (!name || name->empty())
        return false;
    AM_PresetListHooks* hooks = AM_ViewHooks::get().presetLists;
    if (hooks == nullptr) {
        AM_STD::logString("AM_ViewMan::openSaveDialog: no preset lists - nothing saved");
        return false;
    }
    ModulePresetList* presets = getViewInterface() != nullptr ? getViewInterface()->findPresetListener(list.c_str()) : nullptr;
    return hooks->savePreset(presets, name->c_str());
}
