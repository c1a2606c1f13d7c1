// Editing the presets' metadata and tags: texts set for selections, banks and authors renamed or
// merged, tags added and removed with the rules of their groups, the changed values written back
// into the files' metadata blocks, and the current preset's values republished to the engine.
#include <deque>
#include <limits>
#include <system_error>

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "presetdb/AM_PresetFileKinds.h"
#include "presetdb/AM_SearchQueries.h"
#include "presets/AM_PresetRewrite.h"
#include "presets/ModulePresetList.h"
#include "presets/ModulePresetListEdits.h"

namespace fs = std::filesystem;
using AM_PresetEdits::MetaDataEdit;
using AM_Presets::Database;

namespace {

// addTagToPreset reports on one preset and uses the singular text. addTagToPaths picks by its
// number of failures: 1 gives the singular, 2 the plural.
constexpr const char* kTagNotSet = "Tag could not be set.";
constexpr const char* kOneExceeded = "Preset exceeded maximum number of category tags.";
constexpr const char* kSomeExceeded = "Some presets exceeded maximum number of category tags.";

// Valid UTF-8 without overlong forms or surrogates.
bool isUtf8(const std::string& text) {
    // The bytes are read as unsigned, since a plain char may be signed and the comparisons below
    // would then fail above 0x7F. Empty text skips the loop and is valid.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        // extra is the number of continuation bytes the lead byte announces, code collects the
        // payload bits. E2 82 AC gives extra 2 and code 2, then 2 * 64 + 2 = 130, then 130 * 64 +
        // 44 = 8364, which is U+20AC.
        size_t extra = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            // A stray continuation byte (80 to BF) or a byte from F8 upwards ends here, as neither
            // can start a character.
            return false;
        }
        // A character cut off by the end of the text is refused before p[i] is read, so the loop
        // below stays inside the buffer. With extra 2, three bytes must remain.
        if (size_t(end - p) <= extra)
            return false;
        for (size_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Indexed by extra: the smallest code that needs that many continuation bytes. C0 80
        // decodes to 0, which is below 0x80, and is refused as overlong.
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

// Doubles as the test for the kinds that can be renamed or changed: both callers give up on null.
// renameMetaDataValue also compares the label with a folder name, so changing the wording here
// changes which selected paths follow a rename.
const char* labelOfKind(int32_t kind) {
    return kind == AM_Presets::kMetaAuthor ? "Author" : kind == AM_Presets::kMetaBank ? "Bank" : nullptr;
}

// Any kind but the author gives the bank condition, so callers check labelOfKind first. The value
// itself is bound to the "?", so quotes in a name need no escaping.
const char* conditionOfKind(int32_t kind) { return kind == AM_Presets::kMetaAuthor ? "p.author=?" : "p.bank=?"; }

// The library folder of a browser folder path: without the root's "\", none for the root (the
// whole library).
std::optional<std::string> libraryFolderOf(const std::optional<PresetTreePath>& path) {
    if (!path)
        return std::nullopt;
    std::string folder = *path;
    // "\Bank\Factory" becomes "Bank\Factory", while "\" becomes empty and so gives no folder.
    while (!folder.empty() && folder.front() == '\\')
        folder.erase(0, 1);
    if (folder.empty())
        return std::nullopt;
    return folder;
}

// The last component of a tree path ("\Bank\Factory" gives "Factory").
size_t lastComponentStart(const PresetTreePath& path) {
    // In "\Bank\Factory" the last backslash is at index 5, so the result is 6. A result of 0 means
    // there is no backslash, and renameMetaDataValue skips such a path because it has no parent.
    const size_t at = path.find_last_of('\\');
    return at == std::string::npos ? 0 : at + 1;
}

}  // namespace

// Returns the reason as a clause that callers put behind "is refused:" in the log, or nothing if
// the text is acceptable. Empty text passes, so a caller that needs a name has to test for that
// itself.
std::optional<std::string> ModulePresetList::metaDataTextProblem(const std::string& text, bool multiLine) {
    // The limit counts bytes, not characters: a letter that takes two bytes in UTF-8 counts twice.
    if (text.size() > kMaximumMetaDataLength)
        return "it is " + std::to_string(text.size()) + " bytes long, more than " + std::to_string(kMaximumMetaDataLength);
    if (!isUtf8(text))
        return std::string("it is not UTF-8 text");
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Line feed and tab pass in multi-line texts, but a carriage return (13) is refused even
        // there. Bytes from 0x80 upwards belong to multi-byte characters that isUtf8 has already
        // checked.
        if ((u < 0x20 || u == 0x7F) && !(multiLine && (c == '\n' || c == '\t')))
            return "it holds the control character " + std::to_string(u);
    }
    return std::nullopt;
}

// ---- which paths are presets ---------------------------------------------------------------------------

namespace {

// The library ids of the paths that are ".h2p" presets it knows, in order, each once.
std::vector<int64_t> presetIDsOf(Database& database, const std::vector<fs::path>& paths) {
    // Other files and presets the library does not know drop out silently, so the result can be
    // shorter than the paths. Duplicates have to go because callers return the size as a count of
    // presets. The search is linear, so the cost grows with the square of the selection.
    std::vector<int64_t> ids;
    for (const fs::path& path : paths) {
        if (!AM_Presets::isH2pPresetFile(path))
            continue;
        const std::optional<int64_t> id = database.impl()->findPresetID(path);
        if (id && std::find(ids.begin(), ids.end(), *id) == ids.end())
            ids.push_back(*id);
    }
    return ids;
}

}  // namespace

// ---- files -----------------------------------------------------------------------------------------------

bool ModulePresetList::rewriteMetaDataOfPreset(int64_t presetID) {
    if (database_ == nullptr)
        return false;
    // A missing preset, another extension, missing metadata and an exception all end in the same
    // false. Path and values both come from the library, so the id is enough to find the file.
    try {
        const std::unique_ptr<AM_Presets::PresetListItemData> preset = database_->getPreset(presetID);
        if (preset == nullptr || preset->extension != ".h2p")
            return false;
        const std::unique_ptr<AM_Presets::PresetMetaData> meta = database_->getMetaData(presetID);
        return meta != nullptr && AM_Presets::rewriteMetaDataBlock(preset->getPath(), *meta, *database_);
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return false;
    }
}

void ModulePresetList::writeMetaDataToFiles(const std::vector<const PresetListItem*>& rows) {
    if (database_ == nullptr)
        return;
    // The row supplies the id, the extension and the path, but the values are read from the
    // library. A row loaded before an edit therefore still leads to the current values being
    // written.
    for (const PresetListItem* row : rows) {
        if (row == nullptr || row->data() == nullptr || row->data()->extension != ".h2p")
            continue;
        const std::unique_ptr<AM_Presets::PresetMetaData> meta = database_->getMetaData(row->data()->id);
        if (meta != nullptr)
            AM_Presets::rewriteMetaDataBlock(row->getPath(), *meta, *database_);
    }
}

void ModulePresetList::writeMetaDataForPaths(const std::vector<fs::path>& paths) {
    if (database_ == nullptr)
        return;
    for (const fs::path& path : paths) {
        if (!AM_Presets::isH2pPresetFile(path))
            continue;
        if (const std::optional<int64_t> id = database_->impl()->findPresetID(path))
            if (const std::unique_ptr<AM_Presets::PresetMetaData> meta = database_->getMetaData(*id))
                AM_Presets::rewriteMetaDataBlock(path, *meta, *database_);
    }
}

// ---- texts -----------------------------------------------------------------------------------------------

int32_t ModulePresetList::setMetaDataForPaths(const std::vector<fs::path>& paths, int32_t columnCode, const std::string& text) {
    if (getDatabaseState() != AM_Presets::kStateReady)
        return 0;
    // The name is the file's: renaming goes through the files, never through the library alone.
    if (columnCode != AM_Presets::kMetaAuthor && columnCode != AM_Presets::kMetaDescription && columnCode != AM_Presets::kMetaUsage &&
        columnCode != AM_Presets::kMetaBank) {
        AM_STD::log("ERROR: metadata column %d cannot be set for presets.", columnCode);
        return 0;
    }
    // Description and usage may hold line breaks and tabs; author and bank have to be a single
    // line.
    const bool multiLine = columnCode == AM_Presets::kMetaDescription || columnCode == AM_Presets::kMetaUsage;
    if (const std::optional<std::string> problem = metaDataTextProblem(text, multiLine)) {
        AM_STD::log("ERROR: the %s text is refused: %s.", AM_Presets::presetColumnName(columnCode).c_str(), problem->c_str());
        return 0;
    }
    // The ids are resolved before the edit is opened, so a selection without a known preset ends
    // here and leaves no edit behind.
    const std::vector<int64_t> ids = presetIDsOf(*database_, paths);
    if (ids.empty())
        return 0;
    {
        // Each id is touched before its field is set, while the library still holds the old value.
        // The braces close the edit before the engine and the delegates are told.
        MetaDataEdit edit(*this, "Set Preset Info", true, columnCode);
        if (edit.refused())
            return 0;
        for (const int64_t id : ids) {
            edit.touch(id);
            database_->setPresetField(columnCode, id, text);
        }
        edit.finish();
    }
    // Runs whichever column was set; if the bank did not change, the engine just receives the same
    // text again.
    sendBankToAudioMan();
    forEachDelegate([columnCode](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.metaDataChanged(owner, columnCode); });
    // Counts distinct known presets, not paths: three paths to known presets, two of them equal,
    // return 2.
    return static_cast<int32_t>(ids.size());
}

// Works on the value itself and so reaches every preset that carries it, while
// changeMetaDataOfPresets works on chosen paths. False covers a refused text, a database error and
// the user's Cancel alike.
bool ModulePresetList::renameMetaDataValue(int32_t kind, const std::string& oldText, const std::string& newText) {
    const char* label = labelOfKind(kind);
    if (getDatabaseState() != AM_Presets::kStateReady || label == nullptr)
        return false;
    // An empty old name passes this loop, so presets without an author or bank can be given one;
    // an empty new name is refused below.
    for (const std::string* text : {&oldText, &newText})
        if (const std::optional<std::string> problem = metaDataTextProblem(*text, false)) {
            AM_STD::log("ERROR: the %s name is refused: %s.", label, problem->c_str());
            return false;
        }
    if (newText.empty()) {
        AM_STD::log("ERROR: a %s cannot be renamed to an empty name.", label);
        return false;
    }
    // Without this exit, a value renamed to itself would be found as existing and the user asked
    // to merge it with itself.
    if (oldText == newText)
        return true;
    const std::string condition = conditionOfKind(kind);
    const std::optional<std::string> folder = libraryFolderOf(getDirectoryFolderPath());
    const bool showJunk = preferences_->isOn(AM_PresetBrowserPrefs::kShowJunk);
    AM_Presets::PresetRows presets;
    try {
        const int32_t existing =
            database_->queryCountBound(AM_Presets::makeFolderPresetsCountQuery(showJunk, condition, folder), {newText});
        if (existing > 0) {
            const std::string answer = AM_PresetEdits::ask(
                std::string("Same ") + label, std::string("There is already a ") + label + " named '" + newText + "'.\nWhat to do?",
                {"Cancel", "Merge"}, "Cancel");
            // Any answer but "Merge" leaves before something has changed. Merging needs no step of
            // its own: once the old presets carry the new text, both sets share one value.
            if (answer != "Merge")
                return false;
        }
        // Every preset of the old value, wherever it lies: the value is renamed library-wide.
        presets = database_->queryPresetsBound(AM_Presets::makeFolderPresetsQuery(true, condition, std::nullopt, false), {oldText});
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return false;
    }
    {
        MetaDataEdit edit(*this, std::string("Rename ") + label, true, kind);
        if (edit.refused())
            return false;
        // updateBankName replaces the value in a single call, so the presets are touched one by
        // one beforehand. Their ids had to be queried earlier too, since afterwards the old value
        // no longer finds them.
        for (const auto& preset : presets)
            edit.touch(preset->id);
        database_->impl()->updateBankName(kind, oldText, newText);
        edit.finish();
    }
    // A selected folder of the old value shows the new one. Only the value folders below "Bank"
    // (or "Author") follow: a directory that happens to carry the old name stays what it is.
    for (PresetTreePath* path : {&directoryFolderPath_, &selectedFolderPath_, &currentPresetFolder_}) {
        // For "\Bank\Factory" start is 6 and the parent is "\Bank", whose last component equals
        // the label, so renaming "Factory" to "Mine" gives "\Bank\Mine". "\Music\Factory" fails
        // the parent test and stays.
        const size_t start = lastComponentStart(*path);
        if (start == 0 || path->compare(start, std::string::npos, oldText) != 0)
            continue;
        const PresetTreePath parent = path->substr(0, start - 1);
        if (parent.compare(lastComponentStart(parent), std::string::npos, label) == 0)
            path->replace(start, std::string::npos, newText);
    }
    sendBankToAudioMan();
    database_->notifyDelegates(kind);
    return true;
}

// Gives the listed files, and those found below listed folders, a new author or bank. Unlike a
// rename it accepts empty text, which clears the value. It returns true even if no known preset
// was among the files.
bool ModulePresetList::changeMetaDataOfPresets(int32_t kind, const std::vector<fs::path>& paths, const std::string& text,
                                               bool withoutQuestion) {
    const char* label = labelOfKind(kind);
    if (getDatabaseState() != AM_Presets::kStateReady || label == nullptr)
        return false;
    if (const std::optional<std::string> problem = metaDataTextProblem(text, false)) {
        AM_STD::log("ERROR: the %s name is refused: %s.", label, problem->c_str());
        return false;
    }
    // The question comes before the walk through the folders, so a Cancel costs no disk access and
    // changes nothing.
    if (!withoutQuestion) {
        try {
            const int32_t existing = database_->queryCountBound(
                AM_Presets::makeFolderPresetsCountQuery(preferences_->isOn(AM_PresetBrowserPrefs::kShowJunk), conditionOfKind(kind),
                                                        libraryFolderOf(getDirectoryFolderPath())),
                {text});
            if (existing > 0 &&
                AM_PresetEdits::ask(std::string(label) + " Already Exists",
                                    std::string("A ") + label + " named '" + text + "' already exists.\nWhat to do?", {"Cancel", "Add"},
                                    "Cancel") != "Add")
                return false;
        } catch (const std::exception& e) {
            AM_STD::log("sqlite error:%s\n", e.what());
            return false;
        }
    }
    // Breadth first through the folders; linked folders are not entered, so a link into its own
    // subtree cannot loop.
    std::deque<fs::path> queue(paths.begin(), paths.end());
    std::vector<fs::path> files;
    while (!queue.empty()) {
        const fs::path path = queue.front();
        queue.pop_front();
        std::error_code error;
        // symlink_status describes the link itself, so a link is neither a directory nor a regular
        // file here. It drops out whether it points to a folder or a file, even if it was listed
        // in paths. A missing path drops out the same way.
        const fs::file_status status = fs::symlink_status(path, error);
        if (fs::is_directory(status)) {
            // A folder that cannot be read sets error and ends its own loop; entries already
            // queued and the other folders are still handled.
            for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
                queue.push_back(it->path());
        } else if (fs::is_regular_file(status)) {
            files.push_back(path);
        }
    }
    {
        MetaDataEdit edit(*this, std::string("Change ") + label, true, kind);
        if (edit.refused())
            return false;
        // A file listed both directly and through its folder is in files twice; presetIDsOf
        // reduces it to one id and drops whatever is not a known preset.
        for (const int64_t id : presetIDsOf(*database_, files)) {
            edit.touch(id);
            database_->setPresetField(kind, id, text);
        }
        edit.finish();
    }
    sendBankToAudioMan();
    database_->notifyDelegates(kind);
    return true;
}

// ---- tags ------------------------------------------------------------------------------------------------

std::optional<int64_t> ModulePresetList::findTagID(const std::string& name) {
    if (!isDatabaseUsable())
        return std::nullopt;
    if (const std::optional<std::string> problem = metaDataTextProblem(name, false); problem || name.empty()) {
        // The condition is also true for an empty name without a problem, hence the choice of the
        // message.
        AM_STD::log("ERROR: the tag name is refused: %s.", problem ? problem->c_str() : "it is empty");
        return std::nullopt;
    }
    const std::vector<int64_t> ids = database_->impl()->tagDescription().findTagsByPath(name);
    // A path can match several ids. Those below kFirstVocabularyTag are marks and are passed over;
    // the first vocabulary tag wins.
    for (const int64_t id : ids)
        if (id >= AM_Presets::kFirstVocabularyTag)
            return id;
    AM_STD::log("ERROR: there is no tag named '%s'.", name.c_str());
    return std::nullopt;
}

namespace {

// The group of a vocabulary tag; null (after a log line) for a mark or an unknown id.
const AM_Tags::TagGroup* vocabularyGroup(const AM_Tags::Description& description, int64_t tagID) {
    // Ids below the vocabulary skip the lookup. The group must also list the tag itself, so a
    // non-null result tells callers that the id names an existing tag.
    const AM_Tags::TagGroup* group = tagID >= AM_Presets::kFirstVocabularyTag ? description.findGroupByTagID(tagID) : nullptr;
    if (group == nullptr || group->findTag(tagID) == nullptr) {
        AM_STD::log("ERROR: tag %lld is not a tag of the vocabulary.", static_cast<long long>(tagID));
        return nullptr;
    }
    return group;
}

// A database error counts as "not a preset", so addTagToPreset refuses the tag instead of passing
// the exception on.
bool isH2pPreset(Database& database, int64_t presetID) {
    try {
        const std::unique_ptr<AM_Presets::PresetListItemData> preset = database.getPreset(presetID);
        return preset != nullptr && preset->extension == ".h2p";
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return false;
    }
}

}  // namespace

// Adds the tag without the group rules of addTagToPreset. Level 0 passes false to the edit and
// level 1 passes true; level 2 also refreshes the engine's text and tells the delegates.
bool ModulePresetList::addTag(int64_t presetID, int64_t tagID, int32_t updateLevel) {
    if (database_ == nullptr || vocabularyGroup(database_->impl()->tagDescription(), tagID) == nullptr)
        return false;
    {
        MetaDataEdit edit(*this, "Add Tag", updateLevel >= 1);
        if (edit.refused())
            return false;
        edit.touch(presetID);
        if (!database_->impl()->addTag(presetID, tagID))
            return false;
        edit.finish();
    }
    if (updateLevel >= 2) {
        updateTagDisplay(tagID);
        forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.tagsChanged(owner); });
    }
    return true;
}

// Adds a tag under the rules of its group: tags that conflict with it are removed first. The
// levels are those of addTag, and level 2 also shows a box when the library refuses the tag.
bool ModulePresetList::addTagToPreset(int64_t presetID, int64_t tagID, int32_t updateLevel) {
    if (getDatabaseState() != AM_Presets::kStateReady)
        return false;
    const AM_Tags::Description& description = database_->impl()->tagDescription();
    const AM_Tags::TagGroup* group = vocabularyGroup(description, tagID);
    if (group == nullptr || !isH2pPreset(*database_, presetID))
        return false;
    Database::Impl& library = *database_->impl();
    bool added = false;
    {
        MetaDataEdit edit(*this, "Add Tag", updateLevel >= 1);
        if (edit.refused())
            return false;
        edit.touch(presetID);
        // The tags the rules remove come back when the new one is refused.
        MetaDataEdit::Step step(*database_);
        // The two ids of a pair differ in the lowest bit: 140 ^ 1 is 141 and 141 ^ 1 is 140. This
        // needs pairs that start at an even id; contains() keeps a partner id outside the group
        // from being removed.
        if (group->mode == AM_Tags::kGroupOppositePairs) {
            const int64_t partner = tagID ^ 1;
            if (group->contains(partner) && library.hasTag(presetID, partner))
                library.removeTag(presetID, partner);
        } else if (group->parent && description.displaysGroups() && !group->tags.empty()) {
            // The first tag of a subgroup and its other tags exclude each other. With the ids 200,
            // 201 and 202, adding 200 removes 201 and 202, while adding 201 removes 200 and leaves
            // 202.
            const int64_t first = group->tags.front().id;
            if (tagID == first) {
                for (const AM_Tags::Tag& tag : group->tags)
                    if (tag.id != first && library.hasTag(presetID, tag.id))
                        library.removeTag(presetID, tag.id);
            } else if (library.hasTag(presetID, first)) {
                library.removeTag(presetID, first);
            }
        }
        // The library judges the new tag after the conflicting ones are gone, so a tag that
        // replaces another is not refused because of the one it replaces.
        added = library.addTag(presetID, tagID);
        if (added) {
            step.keep();
            edit.finish();
        }
    }
    // The box waits until the block has ended, so neither the step nor the edit is still open
    // while the user reads it.
    if (!added) {
        if (updateLevel >= 2)
            AM_PresetEdits::showBox(owner_, kTagNotSet, kOneExceeded);
        return false;
    }
    if (updateLevel >= 2) {
        updateTagDisplay(tagID);
        forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.tagsChanged(owner); });
    }
    return true;
}

int32_t ModulePresetList::addTagToPaths(const std::vector<fs::path>& paths, int64_t tagID) {
    if (getDatabaseState() != AM_Presets::kStateReady || vocabularyGroup(database_->impl()->tagDescription(), tagID) == nullptr)
        return 0;
    const std::vector<int64_t> ids = presetIDsOf(*database_, paths);
    int32_t failures = 0;
    bool current = false;
    {
        // This edit spans the whole loop. Level 1 keeps the calls inside from showing a box or
        // telling the delegates for each preset; both happen once, after the loop.
        MetaDataEdit edit(*this, "Add Tag", true);
        if (edit.refused())
            return 0;
        for (const int64_t id : ids) {
            // A refused preset is counted and the rest still get their tag. The returned number
            // includes the refused ones: 5 presets with 2 refusals return 5.
            if (!addTagToPreset(id, tagID, 1))
                ++failures;
            current = current || (currentID_ && *currentID_ == id);
        }
        edit.finish();
    }
    if (current)
        updateTagDisplay(tagID);
    forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.tagsChanged(owner); });
    if (failures > 0)
        AM_PresetEdits::showBox(owner_, kTagNotSet, failures == 1 ? kOneExceeded : kSomeExceeded);
    return static_cast<int32_t>(ids.size());
}

// Has no vocabulary test, unlike the methods that add, so it also accepts the id of a mark.
// Without update, neither the engine nor the delegates are told.
void ModulePresetList::removeTag(int64_t presetID, int64_t tagID, bool update) {
    if (database_ == nullptr)
        return;
    {
        MetaDataEdit edit(*this, "Remove Tag", update);
        if (edit.refused())
            return;
        edit.touch(presetID);
        database_->impl()->removeTag(presetID, tagID);
        edit.finish();
    }
    if (update) {
        updateTagDisplay(tagID);
        forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.tagsChanged(owner); });
    }
}

int32_t ModulePresetList::removeTagRangeForPaths(const std::vector<fs::path>& paths, int64_t firstTagID, int64_t lastTagID,
                                                 bool update) {
    if (getDatabaseState() != AM_Presets::kStateReady)
        return 0;
    // Only vocabulary tags: the marks have their own commands.
    if (firstTagID < AM_Presets::kFirstVocabularyTag || lastTagID < firstTagID) {
        AM_STD::log("ERROR: the tags %lld to %lld are not a range of vocabulary tags.", static_cast<long long>(firstTagID),
                    static_cast<long long>(lastTagID));
        return 0;
    }
    const std::vector<int64_t> ids = presetIDsOf(*database_, paths);
    bool current = false;
    {
        MetaDataEdit edit(*this, "Remove Tags", update);
        if (edit.refused())
            return 0;
        for (const int64_t id : ids) {
            edit.touch(id);
            database_->impl()->removeTagRange(id, firstTagID, lastTagID);
            current = current || (currentID_ && *currentID_ == id);
        }
        edit.finish();
    }
    if (update) {
        // A range can cross the borders of groups, so all three texts are sent instead of the one
        // that updateTagDisplay would choose for a single tag.
        if (current) {
            sendCategoriesToAudioMan();
            sendFeaturesToAudioMan();
            sendCharacterToAudioMan();
        }
        forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.tagsChanged(owner); });
    }
    return static_cast<int32_t>(ids.size());
}

int32_t ModulePresetList::countPathsWithTag(const std::vector<fs::path>& paths, int64_t tagID) {
    if (getDatabaseState() != AM_Presets::kStateReady)
        return 0;
    int32_t count = 0;
    // A preset listed twice counts once. The tag id is not checked here, so marks can be counted
    // as well.
    for (const int64_t id : presetIDsOf(*database_, paths))
        count += database_->impl()->hasTag(id, tagID) ? 1 : 0;
    return count;
}

// ---- the current preset's values in the engine -----------------------------------------------------------

void ModulePresetList::updateTagDisplay(int64_t tagID) {
    if (!isDatabaseUsable() || !currentID_)
        return;
    const AM_Tags::Description& description = database_->impl()->tagDescription();
    const AM_Tags::TagGroup* group = description.findGroupByTagID(tagID);
    if (group != nullptr && group->parent)
        for (const AM_Tags::TagGroup& g : description.groups())
            if (g.id == *group->parent)
                group = &g;
    if (group == nullptr)
        return;
    // These three names have a text in the engine; for a group with any other name nothing is
    // sent.
    if (group->name == "Categories")
        sendCategoriesToAudioMan();
    else if (group->name == "Features")
        sendFeaturesToAudioMan();
    else if (group->name == "Character")
        sendCharacterToAudioMan();
}

namespace {

void setCoreText(AM_ViewMan* owner, const char* name, const std::string& text) {
    // A missing owner, view or parameter turns the call into a no-op.
    AM_View_Interface* view = owner != nullptr ? owner->getViewInterface() : nullptr;
    if (const ParamInfo* info = view != nullptr ? view->findParameter("PCore", name) : nullptr)
        view->setStringParameter(info, text.c_str());
}

// The send methods ask this first, so the metadata is not read from the library when the engine
// has no parameter to receive it.
bool hasCoreParameter(AM_ViewMan* owner, const char* name) {
    AM_View_Interface* view = owner != nullptr ? owner->getViewInterface() : nullptr;
    return view != nullptr && view->findParameter("PCore", name) != nullptr;
}

}  // namespace

namespace {

// The current preset's tags of a top-level group in the text form of the metadata block.
std::optional<std::string> groupText(Database& database, int64_t presetID, const char* groupName) {
    // No value means that the group or the metadata is missing, and the engine keeps its text. A
    // preset without tags in the group gives an empty string, which is sent and replaces the text
    // of the preset before it.
    const AM_Tags::Description& description = database.impl()->tagDescription();
    const AM_Tags::TagGroup* group = description.findGroupByName(groupName);
    if (group == nullptr)
        return std::nullopt;
    const std::optional<AM_Presets::PresetMetaData> meta = AM_PresetEdits::readMetaData(database, presetID);
    if (!meta)
        return std::nullopt;
    std::string text;
    for (const AM_Tags::Tag& tag : description.groupTagsByCategory(group->id, meta->tagsByGroup))
        text += (text.empty() ? "" : ", ") + tag.name;
    return text;
}

}  // namespace

// Like the other send methods it acts on the current preset, whichever presets were edited, so
// callers need not compare ids first.
void ModulePresetList::sendCategoriesToAudioMan() {
    if (!isDatabaseUsable() || !currentID_ || !hasCoreParameter(owner_, "MetaCat"))
        return;
    if (const std::optional<std::string> text = groupText(*database_, *currentID_, "Categories"))
        setCoreText(owner_, "MetaCat", *text);
}

void ModulePresetList::sendFeaturesToAudioMan() {
    if (!isDatabaseUsable() || !currentID_ || !hasCoreParameter(owner_, "MetaF"))
        return;
    if (const std::optional<std::string> text = groupText(*database_, *currentID_, "Features"))
        setCoreText(owner_, "MetaF", *text);
}

void ModulePresetList::sendCharacterToAudioMan() {
    if (!isDatabaseUsable() || !currentID_ || !hasCoreParameter(owner_, "MetaCha"))
        return;
    if (const std::optional<std::string> text = groupText(*database_, *currentID_, "Character"))
        setCoreText(owner_, "MetaCha", *text);
}

void ModulePresetList::sendBankToAudioMan() {
    if (!isDatabaseUsable() || !currentID_ || !hasCoreParameter(owner_, "MetaB"))
        return;
    // The bank is read back from the library, so the edits above call this after their write;
    // called earlier, it would send the old bank.
    if (const std::optional<AM_Presets::PresetMetaData> meta = AM_PresetEdits::readMetaData(*database_, *currentID_))
        setCoreText(owner_, "MetaB", meta->bank);
}
