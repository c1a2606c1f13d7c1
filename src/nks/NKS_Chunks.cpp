#include "nks/NKS_Chunks.h"

#include "engine/objects/ParamInfo.h"
#include "foundation/AM_Log.h"

namespace {

using Type = NKS_PropertyType;

template <typename Property>
void registerAll(std::vector<const SmartEnum*>& values, std::initializer_list<const Property*> keys) {
    values.assign(keys.begin(), keys.end());
}

// The section a slot carries, or null.
const std::string* sectionOf(const ParameterAssignmetChunk& slot) {
    const MsgPackKeyValuePair* pair = slot.findPair(&ParameterAssignmetChunkProperty::section);
    return pair != nullptr ? &pair->stringValue : nullptr;
}

}  // namespace

// ---- schemas ----

const SoundInfoChunkProperty SoundInfoChunkProperty::author("author", Type::kString, false);
const SoundInfoChunkProperty SoundInfoChunkProperty::name("name", Type::kString, true);
const SoundInfoChunkProperty SoundInfoChunkProperty::comment("comment", Type::kString, false);
const SoundInfoChunkProperty SoundInfoChunkProperty::vendor("vendor", Type::kString, true);
const SoundInfoChunkProperty SoundInfoChunkProperty::deviceType("deviceType", Type::kString, true);
const SoundInfoChunkProperty SoundInfoChunkProperty::UUID("UUID", Type::kString, false);
const SoundInfoChunkProperty SoundInfoChunkProperty::uuid("uuid", Type::kString, false);
const SoundInfoChunkProperty SoundInfoChunkProperty::bankchain("bankchain", Type::kArray, true);
const SoundInfoChunkProperty SoundInfoChunkProperty::types("types", Type::kArray, false);
const SoundInfoChunkProperty SoundInfoChunkProperty::modes("modes", Type::kArray, false);

void SoundInfoChunkProperty::registerValues() const {
    registerAll<SoundInfoChunkProperty>(values_, {&author, &name, &comment, &vendor, &deviceType, &UUID, &uuid,
                                                  &bankchain, &types, &modes});
}

const ParameterAssignmetChunkProperty ParameterAssignmetChunkProperty::id("id", Type::kInteger, false);
const ParameterAssignmetChunkProperty ParameterAssignmetChunkProperty::name("name", Type::kString, true);
const ParameterAssignmetChunkProperty ParameterAssignmetChunkProperty::section("section", Type::kString, false);
const ParameterAssignmetChunkProperty ParameterAssignmetChunkProperty::autoname("autoname", Type::kBoolean, false);
const ParameterAssignmetChunkProperty ParameterAssignmetChunkProperty::vflag("vflag", Type::kBoolean, false);

void ParameterAssignmetChunkProperty::registerValues() const {
    registerAll<ParameterAssignmetChunkProperty>(values_, {&id, &name, &section, &autoname, &vflag});
}

const ControllerAssignmetChunkProperty ControllerAssignmetChunkProperty::ni8("ni8", Type::kArray, true);

void ControllerAssignmetChunkProperty::registerValues() const {
    registerAll<ControllerAssignmetChunkProperty>(values_, {&ni8});
}

// Not required by the schema: the plug-in information chunk's own check asks for it.
const PluginInfoChunkProperty PluginInfoChunkProperty::vstMagic("VST.magic", Type::kInteger, false);

void PluginInfoChunkProperty::registerValues() const { registerAll<PluginInfoChunkProperty>(values_, {&vstMagic}); }

// ---- sound information ----

size_t SoundInfoChunk::pack(std::string& out) const {
    doValidateState();
    NKS_MsgPackWriter writer(out);
    const size_t start = writer.size();
    const size_t arrays = (bankChain_.empty() ? 0 : 1) + (types_.empty() ? 0 : 1) + (modes_.empty() ? 0 : 1);
    writer.map(static_cast<uint32_t>(pairs_.size() + arrays));
    packPairs(writer);
    writer.string("bankchain");
    writer.array(static_cast<uint32_t>(bankChain_.size()));
    for (const std::string& bank : bankChain_)
        writer.string(bank);
    if (!types_.empty()) {
        writer.string("types");
        writer.array(static_cast<uint32_t>(types_.size()));
        for (const std::vector<std::string>& entry : types_) {
            writer.array(static_cast<uint32_t>(entry.size()));
            for (const std::string& part : entry)
                writer.string(part);
        }
    }
    if (!modes_.empty()) {
        writer.string("modes");
        writer.array(static_cast<uint32_t>(modes_.size()));
        for (const std::string& mode : modes_)
            writer.string(mode);
    }
    return writer.size() - start;
}

bool SoundInfoChunk::isValid() const {
    if (bankChain_.empty() || bankChain_.front().empty())
        throw ValueNotSetException("bankChain has to have at least one entry\n");
    return true;
}

bool SoundInfoChunk::parseArray(const std::string& key, const msgpack::object& value) {
    if (key == "bankchain" || key == "modes") {
        std::vector<std::string> items = NKS_stringsOf(value);
        std::vector<std::string>& to = key == "bankchain" ? bankChain_ : modes_;
        to.insert(to.end(), items.begin(), items.end());
        return true;
    }
    if (key == "types") {
        if (value.type != msgpack::type::ARRAY)
            throw msgpack::type_error();
        for (uint32_t i = 0; i < value.via.array.size; ++i) {
            std::vector<std::string> entry = NKS_stringsOf(value.via.array.ptr[i]);
            if (entry.size() > 2)
                entry.resize(2);
            types_.push_back(std::move(entry));
        }
        return true;
    }
    AM_STD::log("Error: unexpected array, key %s", key.c_str());
    return false;
}

// ---- one controller slot ----

ParameterAssignmetChunk ParameterAssignmetChunk::unassigned() {
    ParameterAssignmetChunk slot;
    slot.setStringValue(&ParameterAssignmetChunkProperty::name, "unassigned");
    return slot;
}

size_t ParameterAssignmetChunk::pack(std::string& out) const {
    NKS_MsgPackWriter writer(out);
    const size_t start = writer.size();
    writer.map(static_cast<uint32_t>(pairs_.size()));
    packPairs(writer);
    return writer.size() - start;
}

bool ParameterAssignmetChunk::parseArray(const std::string&, const msgpack::object&) { return true; }

// ---- controller pages ----

ControllerAssignmentChunk ControllerAssignmentChunk::buildFromLayout(const std::vector<AM_ControllerLayoutPage>& pages) {
    using Key = ParameterAssignmetChunkProperty;
    ControllerAssignmentChunk chunk;
    for (size_t p = 0; p < pages.size(); ++p) {
        const AM_ControllerLayoutPage& page = pages[p];
        chunk.pages_.emplace_back(kSlotsPerPage, ParameterAssignmetChunk::unassigned());
        int32_t slot = 0;
        for (const AM_ControllerLayoutPageSection& section : page.sections) {
            bool firstOfSection = true;
            for (const AM_ControllerLayoutParameter& parameter : section.parameters) {
                ParameterAssignmetChunk& assignment = chunk.getAssignment(static_cast<int32_t>(p), slot);
                if (parameter.record != nullptr) {
                    assignment.setIntValue(&Key::id, parameter.record->publishedIndex);
                    assignment.setStringValue(&Key::name, parameter.name);
                    if (firstOfSection) {
                        assignment.setStringValue(&Key::section, section.name);
                        firstOfSection = false;
                    }
                    assignment.setBoolValue(&Key::autoname, false);
                    assignment.setBoolValue(&Key::vflag, false);
                    AM_STD::log("added %s to section %s on page %s", parameter.name.c_str(), section.name.c_str(),
                                page.name.c_str());
                } else {
                    assignment.setStringValue(&Key::name, "unset");
                    assignment.setBoolValue(&Key::autoname, false);
                    assignment.setBoolValue(&Key::vflag, false);
                    AM_STD::log("added empty controller slot section %s on page %s", section.name.c_str(),
                                page.name.c_str());
                }
                ++slot;
            }
        }
    }
    return chunk;
}

ParameterAssignmetChunk& ControllerAssignmentChunk::getAssignment(int32_t page, int32_t slot) {
    if (page < 0 || page >= static_cast<int32_t>(pages_.size()))
        throw IndexOutOfBoundsException(NKS_message("Error: index %d out of bounds, only %d pages exist", page,
                                                             static_cast<int32_t>(pages_.size())));
    Page& slots = pages_[static_cast<size_t>(page)];
    if (slot < 0 || slot >= kSlotsPerPage || slot >= static_cast<int32_t>(slots.size())) {
        AM_STD::log("Too many param on page %d, param %d", page, slot);
        throw IndexOutOfBoundsException(NKS_message("Error: index %d out of bounds, only 8 params exist", slot));
    }
    return slots[static_cast<size_t>(slot)];
}

size_t ControllerAssignmentChunk::pack(std::string& out) const {
    doValidateState();
    NKS_MsgPackWriter writer(out);
    const size_t start = writer.size();
    writer.map(1);
    writer.string("ni8");
    writer.array(static_cast<uint32_t>(pages_.size()));
    static const ParameterAssignmetChunk padding = ParameterAssignmetChunk::unassigned();
    for (const Page& page : pages_) {
        writer.array(kSlotsPerPage);
        for (int32_t slot = 0; slot < kSlotsPerPage; ++slot)
            (slot < static_cast<int32_t>(page.size()) ? page[static_cast<size_t>(slot)] : padding).pack(out);
    }
    return writer.size() - start;
}

bool ControllerAssignmentChunk::isValid() const {
    if (pages_.empty())
        throw ValueNotSetException("no pages!");
    for (const Page& page : pages_) {
        std::string previous;
        for (const ParameterAssignmetChunk& slot : page) {
            slot.doValidateState();
            const std::string* section = sectionOf(slot);
            if (section == nullptr)
                continue;
            if (!previous.empty() && *section == previous)
                throw NotStandardConformException(NKS_message(
                    "Two controllers with same section name \"%s\" next to each other, on the same page. NI really "
                    "doesn't like that.. Death by snu snu!!",
                    *section));
            previous = *section;
        }
    }
    return true;
}

bool ControllerAssignmentChunk::parseArray(const std::string& key, const msgpack::object& value) {
    if (key != "ni8")
        return true;
    if (value.type != msgpack::type::ARRAY)
        throw msgpack::type_error();
    for (uint32_t p = 0; p < value.via.array.size; ++p) {
        const msgpack::object& page = value.via.array.ptr[p];
        if (page.type != msgpack::type::ARRAY)
            throw msgpack::type_error();
        Page& slots = pages_.emplace_back();
        const uint32_t count = std::min<uint32_t>(page.via.array.size, kSlotsPerPage);
        for (uint32_t s = 0; s < count; ++s) {
            ParameterAssignmetChunk slot = ParameterAssignmetChunk::unassigned();
            slot.parseMap(page.via.array.ptr[s]);
            slots.push_back(std::move(slot));
        }
    }
    return true;
}

// ---- plug-in information ----

size_t PluginInfoChunk::pack(std::string& out) const {
    NKS_MsgPackWriter writer(out);
    const size_t start = writer.size();
    writer.map(static_cast<uint32_t>(pairs_.size()));
    packPairs(writer);
    return writer.size() - start;
}

bool PluginInfoChunk::isValid() const { return findPair(&PluginInfoChunkProperty::vstMagic) != nullptr; }

bool PluginInfoChunk::parseArray(const std::string&, const msgpack::object&) { return false; }
