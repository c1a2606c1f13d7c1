#pragma once
// The common part of the msgpack chunks of an NKS file: a chunk's key schema, its scalar
// key-value pairs with typed setters, the reader that turns one msgpack map into pairs (arrays
// and nested maps go to the concrete chunk) and the writer of the pairs in the byte forms NKS
// hosts read.
//
// Schemas are static key definitions, one class per chunk kind; a schema's list of keys is built
// on first use, once, whichever thread comes first. Chunks are plain values owned by one thread
// at a time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <msgpack.hpp>

#include "engine/messages/AM_PreferencesAudio.h"
#include "nks/NKS_Exceptions.h"

// The type of a key's value.
enum class NKS_PropertyType : int32_t { kInteger = 0, kBoolean = 1, kFloat = 2, kString = 3, kArray = 4 };

// One key of a chunk schema. The name is the msgpack map key (compared byte for byte). Every key
// is one static instance; keys are compared by identity. Any key of a schema class stands for the
// whole schema: its registered values are all keys of that class, in schema order.
class MsgPackKeyValuePairDefinition : public SmartEnum {
public:
    MsgPackKeyValuePairDefinition(const char* name, NKS_PropertyType type, bool required)
        : SmartEnum(name), type_(type), required_(required) {}
    NKS_PropertyType type() const { return type_; }
    bool required() const { return required_; }
    // The keys of this definition's schema, in schema order.
    std::span<const SmartEnum* const> schema() const { return getValues(); }
    // The key of this schema with that name, or null.
    const MsgPackKeyValuePairDefinition* findKey(std::string_view name) const;

private:
    NKS_PropertyType type_;
    bool required_;
};

struct MsgPackKeyValuePair {
    const MsgPackKeyValuePairDefinition* definition = nullptr;
    float floatValue = 0.0f;
    int32_t intValue = 0;
    bool boolValue = false;
    std::string stringValue;
};

// Writes msgpack values into a byte string in the forms NKS hosts read: strings take the 16-bit
// length header from 32 bytes on (never the 8-bit one), integers their shortest form.
class NKS_MsgPackWriter {
public:
    explicit NKS_MsgPackWriter(std::string& out) : out_(out), packer_(buffer_) { buffer_.out = &out; }
    void string(std::string_view text);
    void integer(int32_t value) { packer_.pack_int32(value); }
    void boolean(bool value) { value ? packer_.pack_true() : packer_.pack_false(); }
    void real(float value) { packer_.pack_float(value); }
    void array(uint32_t count) { packer_.pack_array(count); }
    void map(uint32_t count) { packer_.pack_map(count); }
    size_t size() const { return out_.size(); }

private:
    struct Buffer {
        std::string* out = nullptr;
        void write(const char* bytes, size_t count) { out->append(bytes, count); }
    };
    std::string& out_;
    Buffer buffer_;
    msgpack::packer<Buffer> packer_;
};

class MsgPackChunk {
public:
    explicit MsgPackChunk(const MsgPackKeyValuePairDefinition& schema) : schema_(&schema) {}
    virtual ~MsgPackChunk() = default;
    MsgPackChunk(const MsgPackChunk&) = default;
    MsgPackChunk& operator=(const MsgPackChunk&) = default;

    // Appends the chunk's msgpack map to out; answers the bytes written.
    virtual size_t pack(std::string& out) const = 0;
    // The chunk's own consistency rules, checked after the required keys.
    virtual bool isValid() const { return true; }
    // The chunk that takes a nested map under the key, or null.
    virtual MsgPackChunk* parseSubChunk(const std::string& key);
    // Takes an array value.
    virtual bool parseArray(const std::string& key, const msgpack::object& value) = 0;

    // Setters throw ValueTypeException for a null key, a key outside the schema or a value of
    // another type than the key's; a setter that throws changes nothing.
    void setIntValue(const MsgPackKeyValuePairDefinition* def, int32_t value);
    void setFloatValue(const MsgPackKeyValuePairDefinition* def, float value);
    void setBoolValue(const MsgPackKeyValuePairDefinition* def, bool value);
    void setStringValue(const MsgPackKeyValuePairDefinition* def, std::string value);
    const std::string& getStringValue(const MsgPackKeyValuePairDefinition* def) const;
    const MsgPackKeyValuePair* findPair(const MsgPackKeyValuePairDefinition* def) const;
    const std::vector<MsgPackKeyValuePair>& pairs() const { return pairs_; }

    // Reads one chunk payload: the first msgpack object of the bytes, which must be a map, then
    // the validation. Malformed data and values out of range raise msgpack's exceptions; sizes
    // of strings, arrays and maps are bounded by the payload's length, nesting by a fixed depth.
    bool parse(std::span<const char> payload);
    // Fills the chunk from a map (a non-map raises msgpack's type error).
    bool parseMap(const msgpack::object& object);
    // Required keys present, then isValid.
    bool doValidateState() const;
    // Writes the scalar pairs in schema order; answers the bytes written.
    size_t packPairs(NKS_MsgPackWriter& writer) const;

protected:
    const MsgPackKeyValuePairDefinition* schema_;
    std::vector<MsgPackKeyValuePair> pairs_;

private:
    MsgPackKeyValuePair& pairFor(const MsgPackKeyValuePairDefinition* def, NKS_PropertyType type, const char* setter,
                                 const char* typeName);
};

// The elements of a msgpack array as texts; raises msgpack's type error for anything else.
std::vector<std::string> NKS_stringsOf(const msgpack::object& array);
