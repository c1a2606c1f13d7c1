#pragma once
// The translation of the program's own preset tags (categories, features, characters) into NKS
// types and modes. NKS_Mapping is the interface the NKS export queries; NKS_DefaultMapping keeps
// the tables that the tags database's NKS mapping text fills. A mapping is filled once, while the
// tag vocabulary loads, and only read afterwards; fill and read it on one thread at a time.
//
// The tag vocabulary itself lives with the preset library, above this folder: the lookups the
// mapping needs of it are the two small interfaces below, which the vocabulary implements.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One tag group of the vocabulary, as the mapping sees it.
class NKS_TagGroupLookup {
public:
    virtual ~NKS_TagGroupLookup() = default;
    // The own name of the group's tag whose name or one of whose alternate names equals the text
    // (case-sensitive), or none.
    virtual std::optional<std::string> canonicalTagName(std::string_view name) const = 0;
    virtual const std::string& groupName() const = 0;
};

// The tag vocabulary, as the mapping sees it.
class NKS_TagDescriptionLookup {
public:
    virtual ~NKS_TagDescriptionLookup() = default;
    // The first group whose stored name equals the text exactly, or null.
    virtual const NKS_TagGroupLookup* groupNamed(std::string_view name) const = 0;
    // The first group that lists the text exactly among its alternate names, or null.
    virtual const NKS_TagGroupLookup* groupWithAlternateName(std::string_view name) const = 0;
};

// (type, sub-type); an empty sub-type stands for the type alone.
using NKS_TypePair = std::pair<std::string, std::string>;
// (category, sub-category) as the preset's metadata names them.
using NKS_CategoryPair = std::pair<std::string, std::string>;
using NKS_TypeList = std::vector<NKS_TypePair>;
using NKS_ModeList = std::vector<std::string>;
using NKS_NameList = std::vector<std::string>;

// Replaces the name by the own name of the group's tag it names (by name or alternate name,
// case-sensitive) and answers true; a missing group or tag answers false and leaves the name.
bool NKS_canonicalTagName(std::string& name, const NKS_TagGroupLookup* group);
// The category names a group (by name, else by alternate name) and is replaced by the group's
// name; then the sub-category is made canonical in that group. False when either step fails (the
// category may already have been replaced).
bool NKS_canonicalCategory(std::string& category, std::string& subCategory, const NKS_TagDescriptionLookup* description);

class NKS_Mapping {
public:
    virtual ~NKS_Mapping() = default;

    virtual NKS_TypeList typesForCategory(const NKS_CategoryPair& category, const NKS_NameList& features,
                                          const NKS_NameList& characters,
                                          const NKS_TagDescriptionLookup* description) const = 0;
    virtual NKS_ModeList modesForCategory(const NKS_CategoryPair& category, const NKS_NameList& features,
                                          const NKS_NameList& characters,
                                          const NKS_TagDescriptionLookup* description) const = 0;
    virtual NKS_ModeList modesForFeature(const std::string& feature, const NKS_NameList& categories,
                                         const NKS_NameList& characters,
                                         const NKS_TagDescriptionLookup* description) const = 0;
    virtual NKS_ModeList modesForCharacter(const std::string& character, const NKS_NameList& firstTags,
                                           const NKS_NameList& secondTags,
                                           const NKS_TagDescriptionLookup* description) const = 0;
    virtual NKS_TypeList defaultTypes() const = 0;
    virtual NKS_ModeList defaultModes() const = 0;

    // kind: 0 category types, 1 mono category types, 2 poly category types.
    virtual void addCategoryTypes(int kind, const std::string& category, const std::string& subCategory,
                                  const std::string& type, const std::string& subType,
                                  const NKS_TagDescriptionLookup* description) = 0;
    virtual void addFeatureMode(const std::string& feature, const std::string& mode, const NKS_TagGroupLookup* group) = 0;
    virtual void addCharacterMode(const std::string& character, const std::string& mode, const NKS_TagGroupLookup* group) = 0;
    virtual void addCategoryMode(const std::string& category, const std::string& subCategory, const std::string& mode,
                                 const NKS_TagDescriptionLookup* description) = 0;
    virtual void addDefaultType(const std::string& type, const std::string& subType) = 0;
    virtual void addDefaultMode(const std::string& mode) = 0;
};

// The table-driven mapping. Keys are ordered by byte comparison; lists keep insertion order and
// may hold duplicates (the export removes them).
class NKS_DefaultMapping : public NKS_Mapping {
public:
    NKS_DefaultMapping() = default;
    ~NKS_DefaultMapping() override = default;

    NKS_TypeList typesForCategory(const NKS_CategoryPair& category, const NKS_NameList& features,
                                  const NKS_NameList& characters,
                                  const NKS_TagDescriptionLookup* description) const override;
    NKS_ModeList modesForCategory(const NKS_CategoryPair& category, const NKS_NameList& features,
                                  const NKS_NameList& characters,
                                  const NKS_TagDescriptionLookup* description) const override;
    NKS_ModeList modesForFeature(const std::string& feature, const NKS_NameList& categories,
                                 const NKS_NameList& characters,
                                 const NKS_TagDescriptionLookup* description) const override;
    NKS_ModeList modesForCharacter(const std::string& character, const NKS_NameList& firstTags,
                                   const NKS_NameList& secondTags,
                                   const NKS_TagDescriptionLookup* description) const override;
    NKS_TypeList defaultTypes() const override { return defaultTypes_; }
    NKS_ModeList defaultModes() const override { return defaultModes_; }

    void addCategoryTypes(int kind, const std::string& category, const std::string& subCategory,
                          const std::string& type, const std::string& subType,
                          const NKS_TagDescriptionLookup* description) override;
    void addFeatureMode(const std::string& feature, const std::string& mode, const NKS_TagGroupLookup* group) override;
    void addCharacterMode(const std::string& character, const std::string& mode, const NKS_TagGroupLookup* group) override;
    void addCategoryMode(const std::string& category, const std::string& subCategory, const std::string& mode,
                         const NKS_TagDescriptionLookup* description) override;
    void addDefaultType(const std::string& type, const std::string& subType) override;
    void addDefaultMode(const std::string& mode) override;

private:
    using PairTable = std::map<NKS_CategoryPair, NKS_TypeList>;

    static const NKS_TypeList* find(const PairTable& table, const NKS_CategoryPair& key);

    PairTable categoryTypes_;
    PairTable monoCategoryTypes_;
    PairTable polyCategoryTypes_;
    std::map<std::string, NKS_ModeList> featureModes_;
    std::map<std::string, NKS_ModeList> characterModes_;
    std::map<NKS_CategoryPair, NKS_ModeList> categoryModes_;
    NKS_TypeList defaultTypes_;
    NKS_ModeList defaultModes_;
};
