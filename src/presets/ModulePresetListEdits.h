#pragma once
// What the list's metadata, tag, consolidation and export code shares: a scope that gathers the
// library edits of one user command into one transaction and one undo step, the questions with
// a cancelling answer, and the boxes. GUI thread only; internal to the preset lists.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presetdb/AM_PresetDatabase.h"

class AM_ViewMan;
class ModulePresetList;

namespace AM_PresetEdits {

// The preset's texts and vocabulary tags as the library holds them; none when it is not there.
std::optional<AM_Presets::PresetMetaData> readMetaData(AM_Presets::Database& database, int64_t presetID);
bool sameMetaData(const AM_Presets::PresetMetaData& a, const AM_Presets::PresetMetaData& b);
// The library's values written into the metadata blocks of those presets that are ".h2p" files,
// together (one flush for many files); the number of ".h2p" presets that were not rewritten.
size_t rewriteFiles(AM_Presets::Database& database, const std::vector<int64_t>& presetIDs);

// One user command's edits of the library: one transaction (a savepoint inside a caller's), the
// presets it touches remembered with their values before it, and at the end the changed ".h2p"
// files rewritten and one undo step pushed that puts back values and files. An edit scope made
// while another is open joins it. Edits not finished are rolled back. A library that another
// connection holds past the short wait refuses the command (with a log line) before anything is
// changed: its edits would otherwise wait in the library's queue, to be applied later without
// their files and without an undo step.
//
// A command asks refused() after making its scope and changes nothing when it is.
class MetaDataEdit {
public:
    MetaDataEdit(ModulePresetList& list, std::string undoName, bool rewriteFiles, int32_t metaDataKind = 0);
    ~MetaDataEdit();
    MetaDataEdit(const MetaDataEdit&) = delete;
    MetaDataEdit& operator=(const MetaDataEdit&) = delete;

    // Whether the command must not run: its library could not be taken for it (logged once).
    bool refused() const { return outer_ != nullptr ? outer_->refused() : refused_; }
    // Call before the preset's rows change.
    void touch(int64_t presetID);
    void setRewriteFiles(bool rewrite);
    // Commits; for the outermost scope also rewrites the files of the presets whose values
    // changed (when asked to) and pushes the undo step. The ids whose values changed.
    std::vector<int64_t> finish();

    // A savepoint around one preset's edits: rolled back unless kept.
    class Step {
    public:
        explicit Step(AM_Presets::Database& database);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        void keep();

    private:
        std::unique_ptr<AM_Presets::Database::Impl::WriteUnit> unit_;
    };

private:
    struct Touched {
        int64_t id;
        AM_Presets::PresetMetaData before;
    };
    ModulePresetList& list_;
    std::shared_ptr<AM_Presets::Database> database_;
    std::string undoName_;
    bool rewriteFiles_;
    int32_t kind_;
    MetaDataEdit* outer_;
    std::unique_ptr<AM_Presets::Database::Impl::WriteUnit> unit_;
    std::vector<Touched> touched_;
    bool finished_ = false;
    bool refused_ = false;
};

// A labelled question that answers cancelLabel when it ends without a choice or cannot be shown.
std::string ask(const std::string& title, const std::string& text, const std::vector<std::string>& labels,
                const std::string& cancelLabel);
// A modal box queued on the view manager (a log line without one).
void showBox(AM_ViewMan* owner, const std::string& headline, const std::string& message);

}  // namespace AM_PresetEdits
