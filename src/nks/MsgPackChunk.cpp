#include "nks/MsgPackChunk.h"

#include <algorithm>
#include <limits>
#include <map>

#include "foundation/AM_Log.h"

namespace {

// Deeper than any NKS chunk nests (map, array of pages, page, slot map).
constexpr size_t kMaxDepth = 16;

int32_t toInt32(const msgpack::object& value) {
    if (value.type == msgpack::type::POSITIVE_INTEGER) {
        if (value.via.u64 > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            throw msgpack::type_error();
        return static_cast<int32_t>(value.via.u64);
    }
    if (value.via.i64 < std::numeric_limits<int32_t>::min())
        throw msgpack::type_error();
    return static_cast<int32_t>(value.via.i64);
}

std::string textOf(const msgpack::object& value) {
    if (value.type != msgpack::type::STR)
        throw msgpack::type_error();
    return std::string(value.via.str.ptr, value.via.str.size);
}

}  // namespace

// ---- writer ----

void NKS_MsgPackWriter::string(std::string_view text) {
    const size_t n = text.size();
    if (n < 32) {
        out_.push_back(static_cast<char>(0xA0 | n));
    } else if (n < 65536) {
        const char header[3] = {static_cast<char>(0xDA), static_cast<char>(n >> 8), static_cast<char>(n)};
        out_.append(header, 3);
    } else {
        const char header[5] = {static_cast<char>(0xDB), static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                static_cast<char>(n >> 8), static_cast<char>(n)};
        out_.append(header, 5);
    }
    out_.append(text.data(), n);
}

// ---- schema ----

const MsgPackKeyValuePairDefinition* MsgPackKeyValuePairDefinition::findKey(std::string_view name) const {
    for (const SmartEnum* key : schema())
        if (key->getName() == name)
            return dynamic_cast<const MsgPackKeyValuePairDefinition*>(key);
    return nullptr;
}

std::vector<std::string> NKS_stringsOf(const msgpack::object& array) {
    if (array.type != msgpack::type::ARRAY)
        throw msgpack::type_error();
    std::vector<std::string> out;
    out.reserve(array.via.array.size);
    for (uint32_t i = 0; i < array.via.array.size; ++i)
        out.push_back(textOf(array.via.array.ptr[i]));
    return out;
}

// ---- pairs ----

const MsgPackKeyValuePair* MsgPackChunk::findPair(const MsgPackKeyValuePairDefinition* def) const {
    for (const MsgPackKeyValuePair& pair : pairs_)
        if (pair.definition == def)
            return &pair;
    return nullptr;
}

MsgPackKeyValuePair& MsgPackChunk::pairFor(const MsgPackKeyValuePairDefinition* def, NKS_PropertyType type,
                                           const char* setter, const char* typeName) {
    if (def == nullptr)
        throw ValueTypeException("def = NULL");
    auto existing = std::find_if(pairs_.begin(), pairs_.end(), [def](const MsgPackKeyValuePair& p) { return p.definition == def; });
    if (existing == pairs_.end()) {
        const auto keys = schema_->schema();
        if (std::find(keys.begin(), keys.end(), def) == keys.end())
            throw ValueTypeException(NKS_message("def key \"%s\" not known", def->getName()));
    }
    if (def->type() != type)
        throw ValueTypeException(
            NKS_message("Error: %s \"%s\" is not a %s property ", setter, def->getName(), typeName));
    if (existing != pairs_.end())
        return *existing;
    MsgPackKeyValuePair& pair = pairs_.emplace_back();
    pair.definition = def;
    return pair;
}

void MsgPackChunk::setIntValue(const MsgPackKeyValuePairDefinition* def, int32_t value) {
    pairFor(def, NKS_PropertyType::kInteger, "setIntValue", "int").intValue = value;
}

void MsgPackChunk::setFloatValue(const MsgPackKeyValuePairDefinition* def, float value) {
    pairFor(def, NKS_PropertyType::kFloat, "setFloatValue", "float").floatValue = value;
}

void MsgPackChunk::setBoolValue(const MsgPackKeyValuePairDefinition* def, bool value) {
    pairFor(def, NKS_PropertyType::kBoolean, "setBoolValue", "bool").boolValue = value;
}

void MsgPackChunk::setStringValue(const MsgPackKeyValuePairDefinition* def, std::string value) {
    pairFor(def, NKS_PropertyType::kString, "setStringValue", "string").stringValue = std::move(value);
}

const std::string& MsgPackChunk::getStringValue(const MsgPackKeyValuePairDefinition* def) const {
    if (def == nullptr || def->type() != NKS_PropertyType::kString)
        throw ValueTypeException(NKS_message("Error: getStringValue \"%s\" is not a string property ",
                                                      def != nullptr ? def->getName() : std::string()));
    static const std::string empty;
    const MsgPackKeyValuePair* pair = findPair(def);
    return pair != nullptr ? pair->stringValue : empty;
}

// ---- reading ----

MsgPackChunk* MsgPackChunk::parseSubChunk(const std::string&) { return nullptr; }

bool MsgPackChunk::parse(std::span<const char> payload) {
    // A count can never exceed the bytes that would hold its elements: bounding every size by
    // the payload keeps a forged header from reserving memory the data cannot fill.
    const size_t bound = std::max<size_t>(payload.size(), 1);
    const msgpack::unpack_limit limit(bound, bound, bound, bound, bound, kMaxDepth);
    size_t offset = 0;
    const msgpack::object_handle handle =
        msgpack::unpack(payload.data(), payload.size(), offset, nullptr, nullptr, limit);
    parseMap(handle.get());
    return doValidateState();
}

bool MsgPackChunk::parseMap(const msgpack::object& object) {
    if (object.type != msgpack::type::MAP)
        throw msgpack::type_error();
    // Keys are visited in ascending byte order; a repeated key keeps its last value.
    std::map<std::string, const msgpack::object*> entries;
    for (uint32_t i = 0; i < object.via.map.size; ++i) {
        const msgpack::object_kv& kv = object.via.map.ptr[i];
        entries[textOf(kv.key)] = &kv.val;
    }
    for (const auto& [key, valuePointer] : entries) {
        const msgpack::object& value = *valuePointer;
        const MsgPackKeyValuePairDefinition* def = schema_->findKey(key);
        if (def == nullptr) {
            AM_STD::log("Error! MsgPackChunk::parseMap couldn't find definition for key \"%s\"\n", key.c_str());
            continue;
        }
        switch (value.type) {
            case msgpack::type::BOOLEAN:
                if (def->type() == NKS_PropertyType::kBoolean)
                    setBoolValue(def, value.via.boolean);
                break;
            case msgpack::type::POSITIVE_INTEGER:
            case msgpack::type::NEGATIVE_INTEGER: {
                const int32_t number = toInt32(value);
                if (def->type() == NKS_PropertyType::kInteger)
                    setIntValue(def, number);
                break;
            }
            // Floats are written as 32-bit values: both widths are read back.
            case msgpack::type::FLOAT32:
            case msgpack::type::FLOAT64:
                if (def->type() == NKS_PropertyType::kFloat)
                    setFloatValue(def, static_cast<float>(value.via.f64));
                break;
            case msgpack::type::STR:
                if (def->type() == NKS_PropertyType::kString)
                    setStringValue(def, textOf(value));
                break;
            case msgpack::type::ARRAY:
                parseArray(key, value);
                break;
            case msgpack::type::MAP:
                if (MsgPackChunk* sub = parseSubChunk(key)) {
                    sub->parseMap(value);
                    break;
                }
                AM_STD::log("Error! no subchunk defined for key %s", key.c_str());
                return false;
            default:
                AM_STD::log("can't find property with matching type for name %s\n", key.c_str());
                break;
        }
    }
    return true;
}

bool MsgPackChunk::doValidateState() const {
    for (const SmartEnum* key : schema_->schema()) {
        const auto* def = static_cast<const MsgPackKeyValuePairDefinition*>(key);
        if (def->required() && def->type() != NKS_PropertyType::kArray && findPair(def) == nullptr)
            throw ValueNotSetException(
                NKS_message("Error! doValidateState missing required property \"%s\"\n\n", def->getName()));
    }
    return isValid();
}

// ---- writing ----

size_t MsgPackChunk::packPairs(NKS_MsgPackWriter& writer) const {
    const size_t start = writer.size();
    for (const SmartEnum* key : schema_->schema()) {
        const auto* def = static_cast<const MsgPackKeyValuePairDefinition*>(key);
        const MsgPackKeyValuePair* pair = findPair(def);
        if (pair == nullptr || def->type() == NKS_PropertyType::kArray)
            continue;
        writer.string(def->getName());
        switch (def->type()) {
            case NKS_PropertyType::kInteger: writer.integer(pair->intValue); break;
            case NKS_PropertyType::kBoolean: writer.boolean(pair->boolValue); break;
            case NKS_PropertyType::kFloat: writer.real(pair->floatValue); break;
            case NKS_PropertyType::kString: writer.string(pair->stringValue); break;
            case NKS_PropertyType::kArray: break;
        }
    }
    return writer.size() - start;
}
