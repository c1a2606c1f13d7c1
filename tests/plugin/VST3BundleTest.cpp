// Loads the built VST 3 bundle the way a Linux host does: dlopen, ModuleEntry, GetPluginFactory,
// the factory's answers, ModuleExit, dlclose; and reads the library's dynamic symbol table and
// the libraries it needs, which a machine with only a host installed must have.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <cstring>
#include <filesystem>
#include <regex>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/AM_FolderResolver.h"
#include "platform/AM_Library.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "VST3TestHost.h"
#include "instrument/AM_OfflineRender.h"
#include "support/OtherUser.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using namespace Steinberg;

namespace {

// The built library for the layout checks; a host session loads the test copy (VEXA_VST3_LIBRARY).
const char* const kLibraryPath = VEXA_VST3_BUILT_LIBRARY;

// The instrument's class ID as hosts have stored it: it must never change.
constexpr unsigned char kClassId[16] = {0xFC, 0x87, 0xA2, 0xC7, 0x46, 0x33, 0x4E, 0x31,
                                        0x87, 0xD4, 0x69, 0xD9, 0x0D, 0xD4, 0xF8, 0x45};

// The names the library defines in its dynamic symbol table with default visibility.
std::set<std::string> exportedSymbols(const fs::path& library) {
    std::ifstream in(library, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr) > image.size())
        return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& table : sections) {
        if (table.sh_type != SHT_DYNSYM || table.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& strings = sections[table.sh_link];
        if (table.sh_offset + table.sh_size > image.size() || strings.sh_offset + strings.sh_size > image.size())
            return names;
        for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= table.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + table.sh_offset + offset, sizeof(symbol));
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size ||
                ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT ||
                (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE))
                continue;
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

struct DynamicSection {
    std::vector<std::string> needed;
    std::string runPath;
};

// The needed libraries and the run path of an ELF library, from its dynamic section.
DynamicSection dynamicSection(const fs::path& library) {
    std::ifstream in(library, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DynamicSection result;
    if (image.size() < sizeof(Elf64_Ehdr))
        return result;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr) > image.size())
        return result;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& table : sections) {
        if (table.sh_type != SHT_DYNAMIC || table.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& strings = sections[table.sh_link];
        if (table.sh_offset + table.sh_size > image.size() || strings.sh_offset + strings.sh_size > image.size())
            return result;
        auto text = [&](uint64_t offset) {
            return offset < strings.sh_size ? std::string(image.data() + strings.sh_offset + offset) : std::string();
        };
        for (size_t offset = 0; offset + sizeof(Elf64_Dyn) <= table.sh_size; offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + table.sh_offset + offset, sizeof(entry));
            if (entry.d_tag == DT_NEEDED)
                result.needed.push_back(text(entry.d_un.d_val));
            else if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH)
                result.runPath = text(entry.d_un.d_val);
        }
    }
    return result;
}

// What every Linux desktop with a host has: the C library family, the loader and X11's clients.
bool isSystemLibrary(const std::string& name) {
    static const std::regex system(
        "(ld-linux-x86-64|libc|libm|libdl|libpthread|librt|libresolv|libmvec)\\.so\\..*|lib(X11|xcb|Xau|Xdmcp|Xext)"
        "[-.a-z0-9]*\\.so\\..*");
    return std::regex_match(name, system);
}

// One load of the bundle's library for a test. The image stays mapped after dlclose: the
// library's log keeps its state on the heap for the life of the process, and once the image that
// points to it is gone the leak checker would report that state.
class LoadedModule {
public:
    LoadedModule() : handle_(::dlopen(VEXA_VST3_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
    ~LoadedModule() {
        if (handle_ != nullptr)
            ::dlclose(handle_);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    void* handle() const { return handle_; }
    template <typename Function>
    Function* entry(const char* name) const {
        return reinterpret_cast<Function*>(::dlsym(handle_, name));
    }

private:
    void* handle_;
};

using ModuleEntryProc = bool(void*);
using ModuleExitProc = bool();

std::string text(const char16* wide) {
    std::string out;
    for (; *wide != 0; ++wide)
        out += *wide < 0x80 ? static_cast<char>(*wide) : '?';
    return out;
}

}  // namespace

TEST(VST3Bundle, IsLaidOutWithTheDataFolderBesideTheLibrary) {
    const fs::path library(kLibraryPath);
    const fs::path bundle(VEXA_VST3_BUNDLE);
    EXPECT_EQ(bundle.filename(), "VexaKT.vst3");
    EXPECT_EQ(library, bundle / "Contents" / "x86_64-linux" / "VexaKT.so");
    ASSERT_TRUE(fs::is_regular_file(library));

    const fs::path source = fs::path(VEXA_SOURCE_DIR) / "data";
    const fs::path copy = library.parent_path() / "VexaKT.data" / "Data";
    ASSERT_TRUE(fs::is_directory(copy));
    auto contents = [](const fs::path& root) {
        std::set<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                files.emplace(fs::relative(entry.path(), root).string(),
                              std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
            }
        return files;
    };
    const auto shipped = contents(source);
    EXPECT_FALSE(shipped.empty());
    // The plug-in adds its own files (preferences, assignments) once a host has run it.
    const auto bundled = contents(copy);
    for (const auto& file : shipped)
        EXPECT_TRUE(bundled.contains(file)) << file.first << " is not in the bundle's data folder as data/ has it";
    // The editors read their skins from the data folder's Data/Scripts.
    EXPECT_TRUE(fs::is_directory(copy / "Scripts"));
}

// Wherever the bundle is put, its data folder is the one the resolver finds: the shipped plug-in
// reads its preferences, assignments and presets from beside itself.
TEST(VST3Bundle, ItsDataFolderIsFoundBesideTheLibrary) {
    vexa_test::TempFolder root("bundle");
    const fs::path bundle = fs::canonical(root.path()) / "VexaKT.vst3";
    fs::copy(VEXA_VST3_BUNDLE, bundle, fs::copy_options::recursive);
    const fs::path binaries = bundle / "Contents" / "x86_64-linux";
    AM_Platform::setLibraryPathOverride(binaries / "VexaKT.so");
    EXPECT_EQ(SFindDataFolder("VexaKT"), binaries / "VexaKT.data");
    struct Case { int32_t type, domain; fs::path expected; };
    for (const Case& c : {Case{kDirSupport, kDomainUser, "Support"}, Case{kDirPresets, kDomainShared, fs::path("Presets") / "VexaKT"},
                          Case{kDirPresets, kDomainUser, fs::path("UserPresets") / "VexaKT"},
                          Case{kDirTunefiles, kDomainUser, "Tunefiles"}}) {
        const SPath found = SFindDirectory(c.type, c.domain, "OVRA", "VexaKT", "VexaKT", kCreateIfMissing);
        ASSERT_TRUE(found.has_value()) << c.expected;
        EXPECT_EQ(*found, binaries / "VexaKT.data" / c.expected);
        EXPECT_TRUE(fs::is_directory(*found)) << c.expected;
    }
    AM_Platform::setLibraryPathOverride({});
}

namespace {

// Every file and folder below the folder with its size and time of change.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> listing(const fs::path& folder) {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] = {
            entry.is_regular_file() ? entry.file_size() : 0, fs::last_write_time(entry.path())};
    return files;
}

}  // namespace

// A system-wide install: the bundle belongs to another user, who alone may write it. Opened
// through an absolute and through a relative path (each in a process of its own, as the loader
// keeps the first name of a library), the plug-in finds its data folder and its MIDI Programs
// beside the library, writes what it writes to the user's data folder, and nothing into the
// bundle.
TEST(VST3Bundle, AReadOnlyInstallWorksForAUserWhoCannotWriteIt) {
    vexa_test::TempFolder root("system");
    const fs::path top = fs::canonical(root.path());
    const fs::path bundle = top / "VexaKT.vst3";
    fs::copy(VEXA_VST3_BUNDLE, bundle, fs::copy_options::recursive);
    const fs::path binaries = bundle / "Contents" / "x86_64-linux";
    {
        // Two programs made by the engine, the second with its own cut-off.
        AM_OfflineRender offline;
        offline.engine().initPluginState();
        for (const char* name : {"Soft", "Bright"}) {
            offline.setParameter("VCF1", "Cut", name[0] == 'S' ? 20.0f : 120.0f);
            int32_t size = 0;
            const char* state = offline.engine().getStateInfo(&size, 1, nullptr);
            ASSERT_NE(state, nullptr);
            fs::create_directories(binaries / "VexaKT.data/Presets/VexaKT/MIDI Programs");
            std::ofstream(binaries / "VexaKT.data/Presets/VexaKT/MIDI Programs" / (std::string(name) + ".h2p"),
                          std::ios::binary)
                .write(state, size);
        }
    }
    vexa_test::TempFolder home("user");
    vexa_test::giveToOtherUser(home.path());
    vexa_test::openPathToEveryone(home.path());
    vexa_test::openPathToEveryone(binaries);
    vexa_test::makeReadOnly(bundle);
    const auto before = listing(bundle);
    const fs::path share = home.path() / "share";
    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "through a relative path" : "through an absolute path");
        const auto session = [&] {
            ::setenv("HOME", home.path().c_str(), 1);
            ::setenv("XDG_DATA_HOME", share.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
            std::string library = (binaries / "VexaKT.so").string();
            if (relative) {
                ASSERT_EQ(::chdir(top.c_str()), 0);
                library = "./VexaKT.vst3/Contents/x86_64-linux/VexaKT.so";
            }
            vexa_vst3_test::Bundle loaded(library.c_str());
            ASSERT_NE(loaded.factory(), nullptr) << ::dlerror();
            vexa_vst3_test::TestHostApplication host;
            vexa_vst3_test::Instance instance(loaded.factory());
            ASSERT_TRUE(instance.complete());
            ASSERT_EQ(instance.initialize(&host), kResultOk);
            Vst::String128 name{};
            ASSERT_EQ(instance.units->getProgramName(0, 1, name), kResultOk);
            EXPECT_EQ(vexa_vst3_test::narrow(name), "0:1 Soft") << "the MIDI Programs beside the library";
        };
        EXPECT_TRUE(vexa_test::runAsOtherUser(session));
    }
    // MIDI learn of one instance is there for the next one.
    const auto twoInstances = [&] {
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", share.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        AM_Platform::setLibraryPathOverride(binaries / "VexaKT.so");
        const uint8_t low[] = {0xB0, 20, 0}, high[] = {0xB0, 20, 127};
        {
            AM_OfflineRender first;
            VexaKT& e = first.engine();
            e.initPluginState();
            e.setMidiLearnTarget(first.parameterIndex("VCF1", "Cut"));
            e.receiveMidiBytes(low, 0);
            EXPECT_EQ(e.getMidiLearnState().midiLearnTargets.count(), 0) << "controller 20 learned";
            e.takeDeferredNotifications();  // the main thread writes the assignments
        }
        AM_OfflineRender second;
        VexaKT& e = second.engine();
        e.initPluginState();
        const int32_t cut = second.parameterIndex("VCF1", "Cut");
        e.receiveMidiBytes(low, 0);
        const float lowCut = e.getParameterValue(cut);
        e.receiveMidiBytes(high, 0);
        EXPECT_GT(e.getParameterValue(cut), lowCut) << "controller 20 moves the cut-off in the next instance";
        AM_Platform::setLibraryPathOverride({});
    };
    EXPECT_TRUE(vexa_test::runAsOtherUser(twoInstances));
    EXPECT_EQ(listing(bundle), before) << "nothing written into the bundle";
    EXPECT_TRUE(fs::is_directory(share / "VexaKT" / "Support")) << "what the plug-in writes is the user's";
    vexa_test::makeWritable(bundle);
}

// The window functions check themselves when the library loads: their check, with its alert
// texts, is part of the library (a static library's object that nothing refers to is dropped).
TEST(VST3Bundle, CarriesTheWindowSelfCheckOfTheLoad) {
    std::ifstream in(kLibraryPath, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());
    for (const char* alert : {"ALERT: AM_math::window_hann window broken", "ALERT: AM_math::window_flatTop window broken"})
        EXPECT_NE(image.find(alert), std::string::npos) << alert;
}

TEST(VST3Bundle, ExportsOnlyTheHostAndInstallerEntries) {
    const std::set<std::string> expected = {
        "GetPluginFactory", "ModuleEntry", "ModuleExit",
        "VSTPluginMain", "main",
        "ACFRegisterPlugin", "ACFRegisterComponent", "ACFGetClassFactory", "ACFCanUnloadNow", "ACFStartup",
        "ACFShutdown",
        "InitDll", "ExitDll", "postInstall", "getPlugName", "getBuildNo", "checkWritePermissions",
        "resolveShortcut", "Function1", "Function2"};
    EXPECT_EQ(exportedSymbols(kLibraryPath), expected);

    LoadedModule module;
    ASSERT_NE(module.handle(), nullptr) << ::dlerror();
    for (const std::string& name : expected)
        EXPECT_NE(::dlsym(module.handle(), name.c_str()), nullptr) << name;
    EXPECT_EQ(module.entry<int32_t()>("getBuildNo")(), 12001);
}

TEST(VST3Bundle, HostSessionReadsTheInstrumentClass) {
    LoadedModule module;
    ASSERT_NE(module.handle(), nullptr) << ::dlerror();
    auto* moduleEntry = module.entry<ModuleEntryProc>("ModuleEntry");
    auto* moduleExit = module.entry<ModuleExitProc>("ModuleExit");
    auto* getFactory = module.entry<IPluginFactory*()>("GetPluginFactory");
    ASSERT_TRUE(moduleEntry && moduleExit && getFactory);

    ASSERT_TRUE(moduleEntry(module.handle()));
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    IPluginFactory* again = getFactory();
    EXPECT_EQ(again, factory) << "one factory per process while it is referenced";
    again->release();

    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Ovra");
    EXPECT_EQ(std::string(info.url).rfind("https://", 0), 0u) << info.url;
    EXPECT_EQ(std::string(info.email).rfind("mailto:", 0), 0u) << info.email;
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);

    ASSERT_EQ(factory->countClasses(), 1);
    PClassInfo classInfo;
    ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);
    EXPECT_EQ(std::memcmp(classInfo.cid, kClassId, 16), 0);
    EXPECT_EQ(classInfo.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(classInfo.category, "Audio Module Class");
    EXPECT_STREQ(classInfo.name, "VexaKT");
    EXPECT_EQ(factory->getClassInfo(1, &classInfo), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &classInfo), kInvalidArgument);

    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)), kResultOk);
    PClassInfo2 info2;
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    EXPECT_EQ(std::memcmp(info2.cid, kClassId, 16), 0);
    EXPECT_STREQ(info2.name, "VexaKT");
    EXPECT_EQ(info2.classFlags, 2u) << "simple mode supported";
    EXPECT_STREQ(info2.subCategories, "Instrument|Ovra");
    EXPECT_STREQ(info2.vendor, "Ovra") << "not every host falls back to the factory's vendor";
    EXPECT_STREQ(info2.version, "1.1.1");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.7.0");
    factory2->release();

    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&factory3)), kResultOk);
    PClassInfoW infoW;
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(text(infoW.name), "VexaKT");
    EXPECT_EQ(text(infoW.version), "1.1.1");
    EXPECT_EQ(text(infoW.sdkVersion), "VST 3.7.0");
    EXPECT_STREQ(infoW.subCategories, "Instrument|Ovra");
    factory3->release();

    void* instance = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kClassId), Vst::IComponent::iid, &instance),
              kResultOk);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(static_cast<Vst::IComponent*>(instance)->release(), 0u) << "the host holds the only reference";

    EXPECT_EQ(factory->release(), 0u) << "the host held the last reference";
    IPluginFactory* later = getFactory();
    ASSERT_NE(later, nullptr) << "a released factory is built anew";
    EXPECT_EQ(later->countClasses(), 1);
    later->release();

    EXPECT_TRUE(moduleExit());
}

TEST(VST3Bundle, ModuleEntriesNest) {
    LoadedModule module;
    ASSERT_NE(module.handle(), nullptr) << ::dlerror();
    auto* moduleEntry = module.entry<ModuleEntryProc>("ModuleEntry");
    auto* moduleExit = module.entry<ModuleExitProc>("ModuleExit");
    ASSERT_TRUE(moduleEntry && moduleExit);
    EXPECT_FALSE(moduleExit()) << "an exit without an entry";
    EXPECT_TRUE(moduleEntry(module.handle()));
    EXPECT_TRUE(moduleEntry(module.handle()));
    EXPECT_TRUE(moduleExit());
    EXPECT_TRUE(moduleExit());
    EXPECT_FALSE(moduleExit()) << "one exit more than entries";
}

TEST(VST3Bundle, NeedsOnlySystemLibrariesAndWhatItCarriesInItsFolder) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer builds link the shared C++ runtime and the sanitizer's own";
#endif
    const fs::path library(kLibraryPath);
    const fs::path folder = library.parent_path();
    std::vector<fs::path> pending = {library};
    std::set<std::string> seen;
    bool carriesLibraries = false;
    while (!pending.empty()) {
        const fs::path current = pending.back();
        pending.pop_back();
        const DynamicSection dynamic = dynamicSection(current);
        EXPECT_FALSE(dynamic.needed.empty()) << current << " has no dynamic section";
        for (const std::string& name : dynamic.needed) {
            if (isSystemLibrary(name))
                continue;
            // VexaKT.so carries its own C++ runtime; a C++ library it carries uses the system's,
            // which every host built with the GNU tool chain has loaded already.
            if (current != library && (name == "libstdc++.so.6" || name == "libgcc_s.so.1"))
                continue;
            EXPECT_TRUE(fs::is_regular_file(folder / name))
                << current.filename() << " needs " << name << ", which is neither a system library nor in the bundle";
            if (fs::is_regular_file(folder / name) && seen.insert(name).second) {
                carriesLibraries = true;
                pending.push_back(folder / name);
            }
        }
    }
    if (carriesLibraries) {
        EXPECT_EQ(dynamicSection(library).runPath, "$ORIGIN") << "the loader would not look beside the library";
    }
}

TEST(VST3Bundle, ResolvesEveryLibraryInAnEmptyEnvironment) {
    // The loader lists what it would map, with no LD_LIBRARY_PATH or anything else set: every
    // library the bundle carries must come from the bundle, the rest from the system.
    const fs::path library(kLibraryPath);
    const std::string command = "env -i /lib64/ld-linux-x86-64.so.2 --list '" + library.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe) != nullptr)
        listing += line;
    EXPECT_EQ(::pclose(pipe), 0) << listing;
    EXPECT_EQ(listing.find("not found"), std::string::npos) << listing;
    const std::regex mapping("\\s*(\\S+) => (\\S+) \\(0x[0-9a-f]+\\)");
    int mapped = 0;
    std::istringstream lines(listing);
    for (std::string entry; std::getline(lines, entry);) {
        std::smatch m;
        if (!std::regex_match(entry, m, mapping))
            continue;
        ++mapped;
        const fs::path resolved(m[2].str());
        const fs::path carried = library.parent_path() / m[1].str();
        if (fs::is_regular_file(carried)) {
            EXPECT_EQ(fs::weakly_canonical(resolved), fs::weakly_canonical(carried)) << entry;
        }
    }
    EXPECT_GT(mapped, 0) << listing;
}
