#pragma once
// The public parameter list of a product: an optional text file
// "com.<maker>.<product>.publicparams.txt" in the Support folder that chooses which parameter
// the host sees in each published slot and under which name. Made once per product by the first
// engine (the table is shared by all instances of the product) and applied to each engine's
// parameter manager with AM_ParaMan::getInternalIDFromPublished. Without the file every slot
// keeps its own parameter. Built and applied on the thread that engages an engine; read-only
// afterwards.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AM_Object.h"

class AM_ParaMan;
class AM_ParaManServices;

class AM_CustomParamTable : public AM_Object {
public:
    static constexpr int32_t kMaxLine = 63;

    struct Entry {
        int32_t slot = -1;           // the published slot given by the list, -1 while unassigned
        int32_t published = 0;       // the entry's own index
        char displayName[24] = {};   // at most 23 characters
        char path[24] = {};          // module short name ":" parameter short name
        int32_t publishedAgain = 0;
        int32_t internal = -1;       // the parameter's internal index
    };

    // One entry per published parameter of the manager, named by its long name.
    explicit AM_CustomParamTable(const AM_ParaMan& paraMan);
    ~AM_CustomParamTable() override;
    const char* getName() const override { return "CustomParamTable"; }

    // Finds the product's list in its Support folder and fills the table from it.
    void createCrossReference(AM_ParaManServices& audioMan, const AM_ParaMan& paraMan);
    // The same with the folder already resolved (nothing: the folder could not be found).
    void createCrossReference(AM_ParaManServices& audioMan, const AM_ParaMan& paraMan,
                              const std::optional<std::filesystem::path>& supportFolder);
    // Fills the table from the text of a list.
    void applyList(AM_ParaManServices& audioMan, const AM_ParaMan& paraMan, std::string_view text);

    int32_t getSlotCount() const { return count_; }
    const Entry* getEntry(int32_t index) const;
    // The entry (published index) and the internal index assigned to a slot, -1 when none.
    int32_t entryOfSlot(int32_t slot) const;
    int32_t internalOfSlot(int32_t slot) const;
    int32_t getChangeCount() const { return changes_; }
    static std::string fileName(std::string_view maker, std::string_view product);

private:
    void assign(int32_t entry, int32_t slot, const AM_ParaMan& paraMan, AM_ParaManServices& audioMan);
    void fillGaps(AM_ParaManServices& audioMan, const AM_ParaMan& paraMan);

    int32_t count_ = 0;
    std::vector<Entry> entries_;
    std::vector<int32_t> slotMap_;
    std::vector<int32_t> identifierMap_;
    int32_t changes_ = 0;
};
