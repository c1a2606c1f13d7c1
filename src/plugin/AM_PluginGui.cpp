/*
 * Registers the control types of the GUI libraries once per process and points each new editor's
 * view manager at its data folders. One mutex-guarded state holds the done flag and the
 * registrations that came in early; prepare runs those after the built-in ones, and a registration
 * that comes later runs at once. setUpViewMan uses none of that state and works on one editor at a
 * time.
 */
#include "plugin/AM_PluginGui.h"

#include <mutex>
#include <vector>

#include "browser/AM_Browser.h"
#include "controls/AM_Controls.h"
#include "editors/AM_Editors.h"
#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "presets/AM_PresetViews.h"
#include "soundsets/AM_SoundSets.h"
#include "views/AM_Views.h"

namespace AM_PluginGui {

namespace {

struct State {
    std::mutex lock;
    bool prepared = false;
    std::vector<Registration> extra;
};

// A function-local static is made on first use, so a static initializer elsewhere can already call
// addRegistration.
State& state() {
    static State s;
    return s;
}

}  // namespace

void prepare() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.prepared)
        return;
    // The lock stays held while the registrations run, so a registration must not call prepare or
    // addRegistration itself: std::mutex is not recursive.
    s.prepared = true;
    AM_View_ControlsRegistrar& registrar = AM_View_ControlsRegistrar::get();
    AM_Gui::registerControlTypes(registrar);
    AM_Controls::registerControlTypes(registrar);
    AM_Views::registerControlTypes(registrar);
    AM_Editors::registerControlTypes(registrar);
    AM_PresetViews::registerControlTypes(registrar);
    AM_SoundSets::registerControlTypes();
    AM_Browser::registerControlTypes(registrar);
    for (const Registration& registration : s.extra)
        registration(registrar);
}

void addRegistration(Registration registration) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.prepared)
        registration(AM_View_ControlsRegistrar::get());
    else
        s.extra.push_back(std::move(registration));
}

void setUpViewMan(AM_ViewMan& viewMan, AM_View_Interface& view) {
    ProcessDescription description;
    if (!view.copyProcessDescription(&description))
        return;
    viewMan.setProcessDescription(description);
    const SPath data = SFindDirectory(kDirData, kDomainShared, "Ovra", description.productName, description.folderName, 0);
    // The processing description is already set at this point; without a data folder the themes
    // folder stays unset too.
    if (!data)
        return;
    viewMan.setPath(AM_ViewMan::kScriptsFolder, *data / "Scripts");
    viewMan.setPath(AM_ViewMan::kImagesFolder, *data / "Images");
    viewMan.setPath(AM_ViewMan::kFontsFolder, *data / "Fonts");
    // THEME scripts the user added; the folder is not made by opening an editor.
    viewMan.setThemesFolder(SFindDirectory(kDirThemes, kDomainUser, description.makerName, description.productName,
                                           description.folderName, kOnlyIfExisting));
}

}  // namespace AM_PluginGui
