#pragma once
// The one process-wide preset manager: it makes the preset lists that editors ask for and owns
// the preset libraries they share, one library object per library file for the whole process.
// For the main list "Presets" it finds, migrates and opens the product's library and builds the
// list's browser tree; every other list gets the module's (or the tunings') folder. Lists and
// libraries are made and used on the asking editor's GUI thread; the construction of the manager
// and the module preset type table are safe from any thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "presetdb/AM_PresetDatabase.h"

class AM_ViewMan;
class ModulePresetList;
class PresetFolder;
class PresetFileFolder;
class PresetRootFolder;
struct ProcessDescription;

class AM_PresetManagerImpl;

class AM_PresetManager {
public:
    // List kinds: 0 and 1 the instrument's presets, 2 module presets, 4 tunings.
    virtual ModulePresetList* createModulePresetList(AM_ViewMan* owner, const std::string& moduleLongName,
                                                     const std::string& moduleShortName, int32_t kind, int32_t maximumNameLength) = 0;
    virtual ~AM_PresetManager() = default;

    // The process-wide manager, made on first use (the SQLite log is installed then).
    static AM_PresetManagerImpl& instance();

    // The text before the first "/", without trailing digits and white space; "Amp Envelope" and
    // "Mod Envelope" become "Envelope".
    static std::string modulePresetTypeName(const std::string& longName);
    // The same for short names; "AmpEnv" and "ModEnv" become "Env".
    static std::string modulePresetTypeShortName(const std::string& shortName);
    static std::string cutAtSlash(const std::string& text);
    // The module preset types made so far (type name to short type name); the first
    // registration of a type name wins.
    static std::map<std::string, std::string> modulePresetTypes();
    static std::optional<std::string> findModulePresetType(const std::string& typeName);

    // SQLite's log: the notices of a replayed write-ahead log (283) and of automatic indexes
    // (284) are left out, every other message is logged.
    static void sqliteLogCallback(void* context, int resultCode, const char* message);
};

class AM_PresetManagerImpl : public AM_PresetManager {
public:
    AM_PresetManagerImpl();
    // Tells every library's delegates that it closes, then lets go of the libraries.
    ~AM_PresetManagerImpl() override;

    ModulePresetList* createModulePresetList(AM_ViewMan* owner, const std::string& moduleLongName, const std::string& moduleShortName,
                                             int32_t kind, int32_t maximumNameLength) override;

    // The open library of that file, or a new one; a file that cannot be opened gives (after a
    // log line and a message box) an in-memory library. Never null.
    std::shared_ptr<AM_Presets::Database> openDatabase(const std::filesystem::path& libraryPath);
    // The road of the main list: roots, library file, tag list, opening, browser tree.
    void setUpLibrary(ModulePresetList& list, int32_t kind, const std::string& typeName, const ProcessDescription& description,
                      const std::filesystem::path& scriptFolder);
    // The road of every other list: the module's or the tunings' folder.
    void setUpFileFolders(ModulePresetList& list, int32_t kind, const std::string& typeName, const ProcessDescription& description);

    // The browser tree of the main list below the library roots, in the browser's order.
    void buildBrowserTree(ModulePresetList& list, const std::shared_ptr<AM_Presets::Database>& database);
    std::unique_ptr<PresetFolder> makeFavouritesFolder(const AM_Presets::Database& database);
    std::unique_ptr<PresetFolder> makeTagGroupFolder(const AM_Presets::Database& database, const std::string& groupName);
    std::unique_ptr<PresetFolder> makeCategoriesFolder(const AM_Presets::Database& database, const std::string& groupName);
    void addLocalFolder(PresetRootFolder& root, const std::filesystem::path& folder, ModulePresetList& list);

    // A library root folder of the folder kind and scope (1 local, 0 user), or null (logged).
    static std::unique_ptr<PresetFileFolder> scanPresetFolders(int32_t folderKind, int32_t scope, const std::string& name,
                                                               const ProcessDescription& description, const std::string& typeName);
    // The folder kind of a list's preset folders: module lists 2 (or 1 for a type name with an
    // inner "/"), tuning lists 5, others 1.
    static int32_t presetFolderKind(int32_t kind, const std::string& typeName);

    const std::vector<std::shared_ptr<AM_Presets::Database>>& libraries() const { return libraries_; }
    // Tells the delegates of every library that it closes and lets go of the libraries (the
    // destructor does this; tests use it between cases).
    void closeLibraries();

private:
    std::vector<std::shared_ptr<AM_Presets::Database>> libraries_;
};
