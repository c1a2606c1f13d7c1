/*
 * Translates preset tags into NKS types and modes through tables keyed by the vocabulary's own
 * names. Both the add methods and the queries first pass their tags through NKS_canonicalTagName
 * or NKS_canonicalCategory, so an alternate name reaches the same entry as the own name. That
 * works as long as filling and querying use the same vocabulary. Tags that the vocabulary does not
 * know are skipped when filling and give an empty list when querying; the default lists are kept
 * apart and are not mixed into those answers.
 */
#include "nks/NKS_Mapping.h"

#include <algorithm>

namespace {

// Passes a missing vocabulary on as a missing group, which NKS_canonicalTagName answers with
// false.
const NKS_TagGroupLookup* groupNamed(const NKS_TagDescriptionLookup* description, std::string_view name) {
    return description ? description->groupNamed(name) : nullptr;
}

template <typename List>
void appendAll(List& to, const List& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

bool NKS_canonicalTagName(std::string& name, const NKS_TagGroupLookup* group) {
    if (!group)
        return false;
    std::optional<std::string> own = group->canonicalTagName(name);
    if (!own)
        return false;
    name = std::move(*own);
    return true;
}

// A group's own name wins over another group's alternate name, because alternate names are tried
// second. A sub-category that names no tag of the group fails the whole pair. Since the category
// may be changed by then, the callers in this file pass copies.
bool NKS_canonicalCategory(std::string& category, std::string& subCategory, const NKS_TagDescriptionLookup* description) {
    if (!description)
        return false;
    const NKS_TagGroupLookup* group = description->groupNamed(category);
    if (!group)
        group = description->groupWithAlternateName(category);
    if (!group)
        return false;
    category = group->groupName();
    return NKS_canonicalTagName(subCategory, group);
}

// Looks up without inserting, as operator[] would. The pointer refers to the list inside the
// table, so it is to be used at once and not kept.
const NKS_TypeList* NKS_DefaultMapping::find(const PairTable& table, const NKS_CategoryPair& key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

// Joins the general types with either the mono or the poly types, in that order. If a pair has 2
// general, 1 mono and 3 poly types, a mono preset gets 3 types and any other preset gets 5.
NKS_TypeList NKS_DefaultMapping::typesForCategory(const NKS_CategoryPair& category, const NKS_NameList& features,
                                                  const NKS_NameList&, const NKS_TagDescriptionLookup* description) const {
    NKS_CategoryPair pair = category;
    NKS_TypeList types;
    if (!NKS_canonicalCategory(pair.first, pair.second, description))
        return types;
    if (const NKS_TypeList* list = find(categoryTypes_, pair))
        appendAll(types, *list);

    // A preset counts as mono only when it carries the vocabulary's own "Mono" feature; every
    // other preset gets the poly types.
    std::string mono = "Mono";
    // The vocabulary's own name for "Mono" is compared with the features exactly as given; the
    // features themselves are not made canonical, so one listed under an alternate name does not
    // count.
    const bool isMono = NKS_canonicalTagName(mono, groupNamed(description, "Features")) &&
                        std::find(features.begin(), features.end(), mono) != features.end();
    // There is no fallback between the two tables: a mono preset whose pair has no mono entry gets
    // the general types alone.
    if (const NKS_TypeList* list = find(isMono ? monoCategoryTypes_ : polyCategoryTypes_, pair))
        appendAll(types, *list);
    return types;
}

// An unknown pair and a pair without modes both give an empty list; a caller that wants the
// defaults asks defaultModes itself.
NKS_ModeList NKS_DefaultMapping::modesForCategory(const NKS_CategoryPair& category, const NKS_NameList&,
                                                  const NKS_NameList&, const NKS_TagDescriptionLookup* description) const {
    NKS_CategoryPair pair = category;
    if (!NKS_canonicalCategory(pair.first, pair.second, description))
        return {};
    auto it = categoryModes_.find(pair);
    return it == categoryModes_.end() ? NKS_ModeList{} : it->second;
}

NKS_ModeList NKS_DefaultMapping::modesForFeature(const std::string& feature, const NKS_NameList&, const NKS_NameList&,
                                                 const NKS_TagDescriptionLookup* description) const {
    std::string name = feature;
    if (!NKS_canonicalTagName(name, groupNamed(description, "Features")))
        return {};
    auto it = featureModes_.find(name);
    return it == featureModes_.end() ? NKS_ModeList{} : it->second;
}

// Takes the same path as modesForFeature but resolves in the group "Character" and uses a separate
// table, so one text can have different modes as a feature and as a character.
NKS_ModeList NKS_DefaultMapping::modesForCharacter(const std::string& character, const NKS_NameList&,
                                                   const NKS_NameList&, const NKS_TagDescriptionLookup* description) const {
    std::string name = character;
    if (!NKS_canonicalTagName(name, groupNamed(description, "Character")))
        return {};
    auto it = characterModes_.find(name);
    return it == characterModes_.end() ? NKS_ModeList{} : it->second;
}

void NKS_DefaultMapping::addCategoryTypes(int kind, const std::string& category, const std::string& subCategory,
                                          const std::string& type, const std::string& subType,
                                          const NKS_TagDescriptionLookup* description) {
    // A kind outside 0 to 2 selects no table, and the entry is dropped without notice, as is a
    // pair that the vocabulary cannot resolve.
    PairTable* table = kind == 0 ? &categoryTypes_ : kind == 1 ? &monoCategoryTypes_ : kind == 2 ? &polyCategoryTypes_ : nullptr;
    NKS_CategoryPair pair{category, subCategory};
    if (!table || !NKS_canonicalCategory(pair.first, pair.second, description))
        return;
    (*table)[pair].emplace_back(type, subType);
}

// The caller chooses the group, while modesForFeature resolves in "Features". Resolving in another
// group here could store the mode under a key that the query does not reach.
void NKS_DefaultMapping::addFeatureMode(const std::string& feature, const std::string& mode, const NKS_TagGroupLookup* group) {
    std::string name = feature;
    if (NKS_canonicalTagName(name, group))
        featureModes_[name].push_back(mode);
}

// The group has to match the query here too: modesForCharacter resolves in "Character".
void NKS_DefaultMapping::addCharacterMode(const std::string& character, const std::string& mode, const NKS_TagGroupLookup* group) {
    std::string name = character;
    if (NKS_canonicalTagName(name, group))
        characterModes_[name].push_back(mode);
}

void NKS_DefaultMapping::addCategoryMode(const std::string& category, const std::string& subCategory, const std::string& mode,
                                         const NKS_TagDescriptionLookup* description) {
    NKS_CategoryPair pair{category, subCategory};
    // The first mode for a pair creates its list, and later ones are appended, including those
    // given under an alternate name of the same category.
    if (NKS_canonicalCategory(pair.first, pair.second, description))
        categoryModes_[pair].push_back(mode);
}

// Stored as given, without a vocabulary check: these are NKS types, not tags of the program.
void NKS_DefaultMapping::addDefaultType(const std::string& type, const std::string& subType) {
    defaultTypes_.emplace_back(type, subType);
}

void NKS_DefaultMapping::addDefaultMode(const std::string& mode) { defaultModes_.push_back(mode); }
