// The view manager's skins (the skin list, switching, the built-in fallback), the GUI scale,
// the graphics gamma and text antialiasing.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "foundation/AM_Log.h"
#include "foundation/AM_Preferences.h"
#include "foundation/AM_StringHelpers.h"
#include "gui/AM_BuiltInSkin.h"
#include "gui/AM_GuiScale.h"
#include "gui/AM_LayoutScript.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewMan.h"

namespace fs = std::filesystem;

namespace {

// The name of the THEME line that is the script's first statement, or nothing.
std::optional<std::string> themeName(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string line;
    bool inComment = false;
    while (std::getline(in, line)) {
        std::string_view text(line);
        // Stripping the carriage return as well turns a blank line of a CRLF file into an empty
        // one, which is skipped below.
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
            text.remove_prefix(1);
        if (inComment) {
            const size_t end = text.find("*/");
            if (end == std::string_view::npos)
                continue;
            inComment = false;
            // What follows the end of a block comment on the same line is still read as script.
            text.remove_prefix(end + 2);
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                text.remove_prefix(1);
        }
        if (text.empty() || text.front() == '\r' || text.starts_with("//"))
            continue;
        if (text.starts_with("/*")) {
            inComment = text.find("*/", 2) == std::string_view::npos;
            continue;
        }
        // The word must stand alone, so "THEMES" is refused. Any other first statement ends the
        // search, which keeps text files that are not themes out of the skin list.
        if (!text.starts_with("THEME") || (text.size() > 5 && text[5] != ' ' && text[5] != '\t'))
            return std::nullopt;
        const size_t at = text.find("name='");
        if (at == std::string_view::npos)
            return std::nullopt;
        const size_t end = text.find('\'', at + 6);
        if (end == std::string_view::npos)
            return std::nullopt;
        // The 6 is the length of name=' with its quote. In THEME name='Dark' the match is at 6 and
        // the closing quote at 16, so 4 characters are taken from position 12. An empty name is
        // returned as an empty string, not as nothing.
        return std::string(text.substr(at + 6, end - at - 6));
    }
    return std::nullopt;
}

}  // namespace

// ---- the skin list

void AM_ViewMan::collectSkins(const std::vector<std::pair<std::string, std::string>>& alternatives,
                              const std::optional<fs::path>& themesFolder) {
    // Rebuilds the list that skin indices refer to: first the set-up script's alternatives in
    // their order, then the theme scripts by path. Indices and getSkin pointers from before the
    // call no longer hold.
    skins_.clear();
    // An alternative without a name is listed under its file name. The false marks its path as one
    // that selectSkin must complete with the scripts folder.
    for (const auto& [file, name] : alternatives)
        if (!file.empty())
            skins_.push_back(AM_SkinListEntry{fs::path(file), name.empty() ? file : name, false});
    if (!themesFolder)
        return;
    std::error_code error;
    std::vector<fs::path> scripts;
    // With the error code passed in, a missing or unreadable folder ends the loop instead of
    // throwing, and the alternatives alone remain.
    for (fs::directory_iterator it(*themesFolder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::string extension = path.extension().string();
        // The unsigned char parameter keeps tolower defined for bytes above 127.
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
        if (extension == ".txt" && it->is_regular_file(error))
            scripts.push_back(path);
    }
    // Directory order is unspecified; sorting gives the same files the same indices each time.
    std::sort(scripts.begin(), scripts.end());
    for (const fs::path& path : scripts)
        if (const std::optional<std::string> name = themeName(path))
            skins_.push_back(AM_SkinListEntry{path, name->empty() ? path.stem().string() : *name, true});
}

const AM_SkinListEntry* AM_ViewMan::getSkin(int32_t index) const {
    if (index < 0 || index >= getNumSkins())
        return nullptr;
    return &skins_[static_cast<size_t>(index)];
}

// The match is case-sensitive. When two skins share a name, the first in the list is found and the
// other can be reached only by its index.
int32_t AM_ViewMan::findSkin(const std::string& name) const {
    for (size_t i = 0; i < skins_.size(); ++i)
        if (skins_[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

// ---- switching

namespace {

// Empties what the skin's script filled, keeping what the set-up script said.
void resetSkinRecord(AM_SkinRecord& record) {
    // The alternatives are moved aside because the fresh record would wipe them.
    std::vector<std::pair<std::string, std::string>> alternatives = std::move(record.alternatives);
    record = AM_SkinRecord{};
    record.alternatives = std::move(alternatives);
}

}  // namespace

// Switches to a listed skin. False means only that the index is invalid; if the script fails, the
// built-in skin takes over and the result is still true.
bool AM_ViewMan::selectSkin(int32_t index) {
    const AM_SkinListEntry* entry = getSkin(index);
    if (entry == nullptr) {
        AM_STD::log("ERROR: selectSkin: there is no skin %d", index);
        return false;
    }
    // Taken as a copy, so its path and name stay valid through the whole switch, whatever happens
    // to the list.
    const AM_SkinListEntry skin = *entry;
    // Announced while the old skin still exists. Drag, tracking and selection are then released
    // before clearSkin deletes the controls they refer to.
    skinWillChange();
    cancelDrag();
    setTrackedControl(nullptr);
    selectControl(nullptr, false);
    clearSkin();
    resetSkinRecord(skinRecord_);
    fs::path path = skin.path;
    if (!skin.completePath) {
        const std::optional<fs::path> scripts = getFolderPath(kScriptsFolder);
        path = scripts ? *scripts / skin.path : skin.path;
    }
    currentSkin_ = index;
    onBuiltInSkin_ = false;
    // A script that was read but left no root control counts as a failure too, since there would
    // be nothing to show.
    if (!readLayoutScript(path) || getRootControl() == nullptr) {
        AM_STD::log("ERROR: the skin '%s' could not be read from '%s'", skin.name, path.string());
        currentSkin_ = -1;
        // This call clears what the failed script left behind, and it sends skinChanged and the
        // editor size itself.
        loadBuiltInSkin();
        return true;
    }
    skinChanged();
    announceEditorSize();
    return true;
}

void AM_ViewMan::openInitialSkin(const std::string& gFile) {
    // Tries the skin named in gFile, then the "DefaultSkin" preference, then the first in the
    // list, and the built-in skin last. A name that is not in the list falls through to the next
    // step.
    int32_t index = gFile.empty() ? -1 : findSkin(gFile);
    if (index < 0 && getPreferencesView() != nullptr)
        if (const char* preferred = getPreferenceValue("AllViews", "DefaultSkin", 0))
            index = findSkin(preferred);
    if (index < 0 && getNumSkins() > 0)
        index = 0;
    if (index < 0) {
        loadBuiltInSkin();
        return;
    }
    selectSkin(index);
}

void AM_ViewMan::loadBuiltInSkin() {
    // Logged once per view manager, however often the fallback is used.
    if (!builtInWarned_) {
        AM_STD::logString(AM_BuiltInSkin::kWarning);
        builtInWarned_ = true;
    }
    cancelDrag();
    setTrackedControl(nullptr);
    selectControl(nullptr, false);
    clearSkin();
    resetSkinRecord(skinRecord_);
    AM_LayoutReader reader(*this);
    reader.readText(AM_BuiltInSkin::layoutText(), "built-in skin");
    onBuiltInSkin_ = true;
    sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kLayoutLoaded, 0, nullptr);
    skinChanged();
    announceEditorSize();
}

void AM_ViewMan::makeDefaultTheme() {
    // After a failed script currentSkin_ is -1 and getSkin gives null, so the stored default is
    // left as it was.
    const AM_SkinListEntry* skin = getSkin(currentSkin_);
    if (skin != nullptr)
        storePreference("AllViews", "DefaultSkin", skin->name.c_str(), 0, AM_PreferenceType::kGui, true);
}

const AM_PreferenceDefinition* AM_ViewMan::offerSkinPreference() {
    std::vector<std::string> names;
    for (const AM_SkinListEntry& skin : skins_)
        names.push_back(skin.name);
    const AM_PreferenceDefinition* definition = AM_PreferenceDefinitions::offerDefaultSkin(names);
    // Once a definition has been offered the flag stays set, even if a later call offers none.
    skinPreferenceOffered_ = skinPreferenceOffered_ || definition != nullptr;
    return definition;
}

// Applies a changed preference. True means that the key is one of the four handled here, even if
// the value was unknown or changed nothing; false is for a null or foreign key.
bool AM_ViewMan::viewPreferenceChanged(const char* key, const char* value) {
    if (key == nullptr)
        return false;
    const std::string text = value != nullptr ? value : "";
    if (std::strcmp(key, "DefaultSkin") == 0) {
        // Until the skin choice has been offered, the key is accepted but not acted on.
        if (!skinPreferenceOffered_)
            return true;
        const int32_t index = findSkin(text);
        // Skips the full teardown and reload when the named skin is already showing.
        if (index >= 0 && index != currentSkin_)
            selectSkin(index);
        return true;
    }
    if (std::strcmp(key, "DefaultUISize") == 0) {
        if (const std::optional<int32_t> index = AM_GuiScale::indexFromPreference(text))
            setGuiScale(AM_GuiScale::kScales[static_cast<size_t>(*index)]);
        else
            AM_STD::log("ERROR: unknown GUI size '%s'", text);
        return true;
    }
    if (std::strcmp(key, "Graphics Gamma") == 0) {
        const std::optional<int32_t> index = AM_GraphicsGamma::indexOf(text);
        if (index && *index != gammaIndex_)
            setGraphicsGamma(*index);
        return true;
    }
    if (std::strcmp(key, "Text Antialiasing") == 0) {
        // Only "NO" turns antialiasing off; a null value becomes an empty text and so turns it on.
        const bool on = text != "NO";
        if (on != textAntialiasing_) {
            textAntialiasing_ = on;
            textAntialiasingChanged();
            addDirtyArea(AM_Rect{0, 0, getEditorSize().x, getEditorSize().y});
        }
        return true;
    }
    return false;
}

namespace {
struct FollowedPreference {
    const char* key;
    const char* fallback;
};
// A fallback is stored only for a key that has neither an entry nor a definition.
constexpr FollowedPreference kFollowed[] = {
    {"DefaultSkin", ""}, {"DefaultUISize", "100%"}, {"Graphics Gamma", "neutral"}, {"Text Antialiasing", "YES"}};
}  // namespace

void AM_ViewMan::followViewPreferences() {
    AM_PreferencesView* preferences = getPreferencesView();
    // The flag keeps a second call from registering this listener twice.
    if (preferences == nullptr || followingPreferences_)
        return;
    for (const FollowedPreference& p : kFollowed) {
        AM_PreferenceEntry* entry = preferences->getSetupPreferences("AllViews", p.key, 0);
        if (entry == nullptr) {
            const AM_PreferenceDefinition* definition = AM_PreferenceDefinitions::find("AllViews", p.key);
            // A preference that does not exist yet is stored first, with its default, because a
            // listener needs an entry to attach to; the entry is then looked up again.
            storePreference("AllViews", p.key, definition != nullptr ? definition->defaultValue : p.fallback, 0,
                            AM_PreferenceType::kGui, false);
            entry = preferences->getSetupPreferences("AllViews", p.key, 0);
        }
        if (entry != nullptr)
            preferences->registerListenerToPreference(entry, this);
    }
    followingPreferences_ = true;
}

void AM_ViewMan::unfollowViewPreferences() {
    if (!followingPreferences_)
        return;
    // Cleared even if the preferences view is already gone, so following can begin again later.
    followingPreferences_ = false;
    if (AM_PreferencesView* preferences = getPreferencesView())
        for (const FollowedPreference& p : kFollowed)
            if (AM_PreferenceEntry* entry = preferences->getSetupPreferences("AllViews", p.key, 0))
                preferences->unregisterListenerToPreference(entry, this);
}

void AM_ViewMan::preferenceChanged(const char* key, const char* value) { viewPreferenceChanged(key, value); }

// ---- GUI scale and gamma

vec2 AM_ViewMan::getEditorSize() const {
    // The size is unscaled. What the skin script states comes before the root's bounds, and the
    // built-in skin's size serves while there is no root.
    if (skinRecord_.editorSize)
        return *skinRecord_.editorSize;
    if (AM_ViewControl* root = getRootControl())
        return vec2{root->getBounds().width, root->getBounds().height};
    return vec2{static_cast<float>(AM_BuiltInSkin::kWidth), static_cast<float>(AM_BuiltInSkin::kHeight)};
}

std::pair<int32_t, int32_t> AM_ViewMan::getScaledEditorSize() const {
    const vec2 size = getEditorSize();
    const float scale = getGuiScale();
    // Fractions are cut off, not rounded: a width of 801 at scale 1.25 is 1001.25 and becomes
    // 1001.
    return {static_cast<int32_t>(size.x * scale), static_cast<int32_t>(size.y * scale)};
}

float AM_ViewMan::getGuiScale() const { return AM_GuiScale::kScales[static_cast<size_t>(guiScaleIndex_)]; }

void AM_ViewMan::setGuiScale(float scale) {
    const std::optional<int32_t> index = AM_GuiScale::indexOf(scale);
    if (!index) {
        AM_STD::log("ERROR: setGuiScale: %f is none of the GUI sizes", static_cast<double>(scale));
        return;
    }
    // Setting the size already in use causes no announcement and no redraw.
    if (*index == guiScaleIndex_)
        return;
    guiScaleIndex_ = *index;
    guiScaleChanged();
    announceEditorSize();
    addDirtyArea(AM_Rect{0, 0, getEditorSize().x, getEditorSize().y});
}

void AM_ViewMan::announceEditorSize() {
    const std::pair<int32_t, int32_t> size = getScaledEditorSize();
    const bool first = !announcedSize_.has_value();
    if (!first && *announcedSize_ == size)
        return;
    announcedSize_ = size;
    // The first size is only recorded; later ones are passed on if they differ. With 800 by 600
    // recorded, a change to scale 1.5 sends 1200 by 900, and announcing that pair again sends
    // nothing.
    if (!first && getViewInterface() != nullptr)
        getViewInterface()->setEditorSize(size.first, size.second);
}

float AM_ViewMan::getGammaExponent() const { return AM_GraphicsGamma::kExponents[static_cast<size_t>(gammaIndex_)]; }

void AM_ViewMan::setGraphicsGamma(int32_t index) {
    // An index out of range is logged and replaced by the neutral setting, which is then stored
    // and applied like any other.
    if (index < 0 || index >= static_cast<int32_t>(AM_GraphicsGamma::kNames.size())) {
        AM_STD::log("inGamma %d", index);
        index = AM_GraphicsGamma::kNeutral;
    }
    // Set before the preference is stored: should the store notify viewPreferenceChanged, the
    // index there already equals gammaIndex_ and no second reload starts.
    gammaIndex_ = index;
    const std::string name(AM_GraphicsGamma::kNames[static_cast<size_t>(index)]);
    storePreference("AllViews", "Graphics Gamma", name.c_str(), 0, AM_PreferenceType::kGui, true);
    AM_STD::logString("RELOAD INITIATED");
    reloadGraphics(getGammaExponent());
    addDirtyArea(AM_Rect{0, 0, getEditorSize().x, getEditorSize().y});
}
