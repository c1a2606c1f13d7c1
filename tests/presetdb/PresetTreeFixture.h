#pragma once
// A generated preset folder for scan tests and benchmarks: text presets with metadata blocks in
// three levels of folders, and, on request, the odd files a real folder holds (a folder linked
// into its own subtree, AppleDouble companions, an empty preset, "default.h2p", NKS files, a
// program file, a text file, files named as presets that hold something else). Also the small vocabulary the presets' tags come from. No test
// framework in here, so that benchmarks can use it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "presetdb/AM_Sqlite.h"
#include "presetdb/AM_TagsDatabase.h"

namespace preset_tree {

namespace fs = std::filesystem;

// Tag ids of the vocabulary:
//   0 Favourites: 0 Junk, 1..3 Favourite n
//   1 Categories, sub-groups 2 Bass (20000 Bass, 20001..20003), 3 Pad (30000 Pad, 30001..30003),
//     4 Lead (40000 Lead, 40001..40003)
//   5 Features: 50000 Glide, 50001 Unison
inline constexpr int64_t kGlide = 50000, kUnison = 50001;

inline void writeVocabulary(const fs::path& file) {
    AM_Sqlite::Connection db(AM_Sqlite::pathToUtf8(file));
    AM_Sqlite::execute(db, "PRAGMA synchronous=OFF;");
    AM_Tags::createTables(db, "P_Presets");
    AM_Tags::DatabaseCreationDelegate d(db);
    d.beginGroup("Favourites");
    d.setFavouritesCount(4);
    d.beginGroup("Categories");
    for (const char* sub : {"Bass", "Pad", "Lead"}) {
        d.beginSubGroup("Categories", sub, std::nullopt);
        for (const char* tag : {"One", "Two", "Three"})
            d.addTag("Categories", sub, tag, std::nullopt, 0);
    }
    d.beginGroup("Features");
    d.addTag("Features", std::nullopt, "Glide", std::nullopt, 0);
    d.addTag("Features", std::nullopt, "Unison", std::nullopt, 0);
}

// What preset i carries.
inline int64_t categoryTag(int i) { return (2 + i % 3) * 10000 + 1 + (i / 3) % 3; }
inline bool hasGlide(int i) { return i % 2 == 0; }
inline bool hasUnison(int i) { return i % 5 == 0; }
inline bool hasUnknownTag(int i) { return i % 7 == 0; }  // "Features:Wobble", not in the vocabulary
inline std::string author(int i) { return "Author " + std::to_string(i % 10); }

// The folder of preset i below the root, and its database path below the root "Local".
inline std::string folderOf(int i) {
    const int f = i / 50;
    return "Bank " + std::to_string(f % 8) + "/Set " + std::to_string((f / 8) % 5) + "/Group " + std::to_string(f / 40);
}
inline std::string databaseFolderOf(int i) {
    std::string db = "Local\\" + folderOf(i);
    for (char& c : db)
        if (c == '/')
            c = '\\';
    return db;
}
inline std::string nameOf(int i) { return "Preset " + std::to_string(i); }

inline std::string presetText(int i) {
    static const char* const subs[] = {"Bass", "Pad", "Lead"};
    static const char* const tags[] = {"One", "Two", "Three"};
    std::string features;
    auto add = [&features](const char* tag) { features += features.empty() ? tag : std::string(", ") + tag; };
    if (hasGlide(i))
        add("Glide");
    if (hasUnison(i))
        add("Unison");
    if (hasUnknownTag(i))
        add("Wobble");
    std::string text = "/*@Meta\n\nBank:\n'Bank " + std::to_string(i % 4) + "'\n\nAuthor:\n'" + author(i) + "'\n\nCategories:\n'" +
                       subs[i % 3] + ":" + tags[(i / 3) % 3] + "'\n\n";
    if (!features.empty())
        text += "Features:\n'" + features + "'\n\n";
    text += "*/\n\n#AM=VexaKT\n#cm=main\n";
    // A body of about the size of a real preset's sections.
    for (int line = 0; line < 24; ++line)
        text += "#mv=" + std::to_string(line) + " 0.5000000000 0.2500000000 0.1250000000 0.0625000000\n";
    return text;
}

struct Expectation {
    int h2p = 0;       // text presets indexed
    int others = 0;    // presets of other kinds indexed
    int64_t tagRows = 0;
    int unknownTags = 0;
};

inline void writeFile(const fs::path& file, const std::string& content) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return;
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
}

// Writes presets 0 .. count-1 (and the odd files) below root; answers what a scan must find.
inline Expectation writePresetTree(const fs::path& root, int count, bool oddFiles, int first = 0) {
    Expectation e;
    std::string lastFolder;
    for (int i = first; i < first + count; ++i) {
        const std::string folder = folderOf(i);
        if (folder != lastFolder) {
            fs::create_directories(root / folder);
            lastFolder = folder;
        }
        writeFile(root / folder / (nameOf(i) + ".h2p"), presetText(i));
        ++e.h2p;
        e.tagRows += 1 + (hasGlide(i) ? 1 : 0) + (hasUnison(i) ? 1 : 0);
        e.unknownTags += hasUnknownTag(i) ? 1 : 0;
    }
    if (oddFiles) {
        fs::create_directories(root / "Bank 0");
        fs::create_directories(root / "Other");
        std::error_code ignored;
        fs::create_directory_symlink(root / "Bank 0", root / "Bank 0" / "loop", ignored);
        writeFile(root / "Bank 0" / "._Preset 0.h2p", presetText(0));
        writeFile(root / "Other" / "Empty.h2p", "");
        writeFile(root / "Other" / "default.h2p", presetText(1));
        writeFile(root / "Other" / "Kit.nksf", "RIFF....NIKS");
        writeFile(root / "Other" / "Kit.nksfx", "RIFF....NIKS");
        writeFile(root / "Other" / "notes.txt", "not a preset");
        writeFile(root / "Other" / "Program.fxp", "CcnK" + std::string(4, '\0') + "FPCh" + std::string(52, '\x01'));
        ++e.others;
        // Named as presets, holding something else: not listed.
        std::string noise;
        for (int i = 0; i < 512; ++i)
            noise += static_cast<char>((i * 37 + 11) % 256);
        writeFile(root / "Other" / "Noise.h2p", noise);
        writeFile(root / "Other" / "Letter.fxp", "Dear user, this is not a program file at all.....................");
    }
    return e;
}

}  // namespace preset_tree
