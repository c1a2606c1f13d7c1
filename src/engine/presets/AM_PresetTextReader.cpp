// The reader of text presets and host states (see AM_PresetText.h).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/AM_AudioObject.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "engine/presets/AM_BinaryCodec.h"
#include "engine/presets/AM_PresetText.h"
#include "foundation/AM_Format.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_ReadLog.h"
#include "foundation/AM_TextEncoding.h"

namespace {

// markAll sets this bit, parameterLine clears it for a parameter that a line names, and
// resetToDefaults returns the parameters that still carry it to their defaults.
constexpr uint32_t kPendingMark = 0x4000000u;
// A big-endian payload is swapped as 32-bit words unless its parameter has this flag; then its
// bytes keep their order.
constexpr uint32_t kBytePayload = 0x8000000u;
// Sends a selector's stored number through viaMap instead of sourceMap.
constexpr uint32_t kViaSelector = 0x400000u;
// A parameter with one of these bits keeps its value in resetToDefaults, although its pending mark
// is cleared.
constexpr uint32_t kKeepOnDefaults = 0x8D00u;
// The complex type whose default is an empty text. Its record may be shorter than the parameter
// when the text comes from another product.
constexpr uint32_t kTextBlock = 1540u;
// The characters kept of one line; the line buffer has one byte more for the closing NUL.
constexpr int32_t kLineLimit = 251;
constexpr int32_t kDefaultRevision = 12001;

// Undecided lasts until the first section or a "#defaults" line. Apply goes with pending marks on
// the parameters; None leaves unmentioned parameters as they are.
enum class Defaults { Undecided, Apply, None };

std::string withoutBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ')
            out.push_back(c);
    return out;
}

// The name sits in a fixed array that it may fill completely, so its length is bounded by the
// array and not by a NUL.
std::string_view nameOf(const ModSourceName& s) { return {s.name, strnlen(s.name, sizeof(s.name))}; }

// Putting the value together byte by byte makes the result independent of the pointer's alignment
// and of the machine's byte order.
uint32_t readLE32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint32_t readBE32(const uint8_t* p) {
    return uint32_t{p[3]} | (uint32_t{p[2]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[0]} << 24);
}
void writeLE32(uint8_t* p, uint32_t v) {
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// The metadata keys in the order the reader looks for them, with the text each one fills.
struct MetaKey {
    const char* key;
    // The number that fixedText turns into the destination buffer and its capacity.
    int32_t fixed;
    bool converted;  // converted from Windows-1252 in "/*@meta" texts
};
// The position matters: readMetadata takes entry 5, the features, for featuresFound, and its local
// arrays are sized to these seven entries.
const MetaKey kMetaKeys[7] = {{"Bank:", AM_ParaMan::kMetaB, true},          {"Author:", AM_ParaMan::kMetaA, true},
                              {"Description:", AM_ParaMan::kMetaD, true},   {"Usage:", AM_ParaMan::kMetaH, true},
                              {"Categories:", AM_ParaMan::kMetaCat, false}, {"Features:", AM_ParaMan::kMetaF, false},
                              {"Character:", AM_ParaMan::kMetaCha, false}};

// The escapes of the metadata texts undone, each to the one character it stands for.
std::string unescapeMeta(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is copied as it stands.
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        const char n = raw[++i];
        switch (n) {
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case '"':
        case '\'':
        case '\\': out.push_back(n); break;
        // An unknown escape keeps both characters, so "\q" stays "\q" and no text is lost.
        default:
            out.push_back('\\');
            out.push_back(n);
            break;
        }
    }
    return out;
}

// A Windows-1252 text converted to UTF-8 and cut to fewer than capacity bytes, at a character
// boundary. Each source byte becomes one character, so the longest source prefix that fits is
// found by walking the converted text once.
std::string windows1252Within(const std::string& source, size_t capacity) {
    std::string value = AM_STD::toUTF8(AM_STD::kCodePageWindows1252, source);
    if (value.size() < capacity)
        return value;
    // Example: "ab" and an accented letter take 4 bytes. With capacity 4, characters start at 0, 1
    // and 2 while byte 3 is a continuation byte, so fits ends at 2 and "ab" remains, with room for
    // the NUL.
    size_t fits = 0;
    for (size_t at = 0; at < value.size() && at < capacity; ++at)
        if ((static_cast<unsigned char>(value[at]) & 0xC0) != 0x80)
            fits = at;  // a character starts here; everything before it fits
    value.resize(fits);
    return value;
}

// Alternative names of modulation sources of older presets and sibling products.
const char* const kSourceAliases[][2] = {{"ArpModulator", "ArpMod"}, {"Pressure", "ATouch"},   {"KeyFollow", "KeyFol"},
                                         {"Voice", "StackVoice"},    {"ADSR1", "Env1"},        {"ADSR2", "Env2"},
                                         {"ADSR3", "Env3"},          {"ADSR4", "Env4"},        {"BreathCtrl", "Control A"},
                                         {"Expression", "Control B"}, {"Breath", "CtrlA"},     {"Xpress", "CtrlB"}};

}  // namespace

// The state of one read, which runs in two passes over the same object. check() indexes the binary
// section and goes through the lines with checking set, afterCheck() takes back what those lines
// changed, and readSetting then runs readLines again to apply them. The record index and the start
// and end of the lines are kept between the passes, so the binary section is decoded once.
struct AM_PresetText::Reader {
    struct Record {
        size_t offset = 0;  // of the payload
        // Payload bytes, without the 16 header bytes before them.
        int32_t size = 0;
        // True until record() has converted the record in place.
        bool bigEndian = false;
    };

    AM_PresetText& self;
    AM_ParaMan& para;
    AM_ParaManServices& services;
    const char* text;
    size_t length;
    int32_t mode;
    // The object index this read is confined to; 0 stands for no restriction.
    int32_t selected = 0;
    AM_AudioObject* selectedObject = nullptr;
    std::string product;

    Defaults defaults = Defaults::Undecided;
    AM_PresetAdapter* adapter = nullptr;
    // Set once an adapter was looked for, so that a later "#AM" line neither searches again nor
    // replaces the adapter.
    bool adapterLooked = false;
    bool adapterSection = false;
    // The section name as the adapter gets it in mapKey, after the renaming in startSection.
    std::string section;

    bool haveSourceMap = false;
    // Indexed by the preset's source number, holding the engine's. If the third "#ms" line names
    // the source that the engine lists at 7, sourceMap[2] is 7 and a stored selector value of 2
    // becomes 7.
    std::vector<int32_t> sourceMap;
    size_t nextSource = 0;
    bool haveViaMap = false;
    std::vector<int32_t> viaMap;
    size_t nextVia = 0;

    // The caller owns this buffer and must set it before check(). The records hold offsets into
    // it, so it has to stay unchanged as long as they are used.
    std::vector<uint8_t>* binary = nullptr;
    std::vector<Record> records;

    int32_t current = -1;  // object index of the section's module
    // The index within the module of the parameter found last; findInModule goes on searching
    // behind it. -1 makes the search begin at the first parameter.
    int32_t lastMatched = -1;
    int32_t line = 1;
    int32_t version = 0;
    int32_t revision = kDefaultRevision;
    bool featuresFound = false;
    bool scriptUsed = false;
    size_t start = 0;      // where the lines begin
    size_t linesEnd = 0;   // where they end

    // The checking pass reads every line as the load would, changes nothing and logs nothing but
    // its verdict: a text is loaded whole or not at all.
    bool checking = false;
    int32_t sections = 0;
    int32_t scripts = 0;
    bool reachedBinary = false;
    bool foreign = false;  // the text names another product
    std::string damage;  // why the text cannot be loaded, empty while it can

    AM_ReadLog readLog;
    template <typename... Args>
    void note(const char* format, const Args&... args) {
        // Set at each call because checking changes between the passes. prepareBinary runs before
        // checking is set, so its messages are not muted.
        readLog.muted = checking;
        readLog.log(format, args...);
    }
    // The first reason is kept, since later ones may merely follow from it.
    void damaged(std::string why) {
        if (damage.empty())
            damage = std::move(why);
    }

    // text holds size bytes and ends at its first NUL.
    Reader(AM_PresetText& owner, const char* t, int32_t size, int32_t m)
        : self(owner), para(owner.para_), services(owner.services_), text(t),
          length(strnlen(t, static_cast<size_t>(size))), mode(m), selected(owner.selectedModule()),
          selectedObject(selected != 0 ? owner.objectOf(selected) : nullptr),
          product(owner.services_.getProductNames().product), rawSize(static_cast<size_t>(size)) {}

    int32_t count() const { return para.getNumAllParameters(); }

    void markAll(bool on) {
        // The checking pass must leave the engine untouched, and the marks are bits in the
        // parameters' own flag words.
        if (checking)
            return;
        for (int32_t i = 0; i < count(); ++i)
            if (ParamInfo* info = para.paramInfoForSetup(i)) {
                // The flag words are shared with the rest of the engine, which may be rendering,
                // so the bit is changed atomically and the other bits survive.
                std::atomic_ref<uint32_t> f(info->flags);
                on ? f.fetch_or(kPendingMark) : f.fetch_and(~kPendingMark);
            }
    }

    // ---- metadata ----

    // Finds the metadata comment and copies its texts; answers where the lines begin.
    size_t readMetadata(bool copy) {
        // Works on the raw text without splitting it into lines, since a value may contain
        // characters that mean something to readLines. With copy false it merely finds the values
        // and the position behind the comment; the second call, with copy true, fills the engine's
        // texts.
        const std::string_view all(text, length);
        size_t marker = all.find("@Meta");
        const size_t old = all.find("@meta");
        bool windows1252 = false;
        // Whichever spelling comes first counts. The lower-case one means Windows-1252 only when
        // the comment opens the text; further down it is read without conversion.
        if (old != std::string_view::npos && (marker == std::string_view::npos || old < marker)) {
            marker = old;
            windows1252 = all.substr(0, 7) == "/*@meta";
        }
        std::string values[7];
        bool found[7] = {};
        size_t metaEnd = std::string_view::npos;
        if (marker != std::string_view::npos) {
            const size_t from = marker + 5;
            for (int k = 0; k < 7; ++k) {
                // A key inside another text is followed by an escaped apostrophe, not by one.
                for (size_t at = all.find(kMetaKeys[k].key, from); at != std::string_view::npos;
                     at = all.find(kMetaKeys[k].key, at + 1)) {
                    size_t p = at + std::strlen(kMetaKeys[k].key);
                    // Blanks, tabs and line ends between the key and its opening apostrophe are
                    // skipped.
                    while (p < length && static_cast<unsigned char>(text[p]) < 33)
                        ++p;
                    // Without an apostrophe this is the same word inside some other text, so the
                    // search goes on at the next occurrence.
                    if (p >= length || text[p] != '\'')
                        continue;
                    const size_t valueStart = ++p;
                    // A backslash takes the following character with it, so an escaped apostrophe
                    // does not end the value. The step of two may land one past the end, which the
                    // test below covers by using >=.
                    while (p < length && text[p] != '\'')
                        p += text[p] == '\\' ? 2 : 1;
                    if (p >= length)
                        break;  // no closing apostrophe: the key counts as missing
                    values[k] = std::string(all.substr(valueStart, p - valueStart));
                    found[k] = true;
                    // The keys may stand in another order than the table, so the end is the
                    // furthest one and not that of the last key found.
                    metaEnd = metaEnd == std::string_view::npos ? p + 1 : std::max(metaEnd, p + 1);
                    break;
                }
            }
        }
        featuresFound = found[5];
        if (copy) {
            for (int k = 0; k < 7; ++k) {
                int32_t capacity = 0;
                char* target = self.fixedText(kMetaKeys[k].fixed, &capacity);
                if (target == nullptr || capacity <= 0)
                    continue;
                // Cleared before found[k] is looked at: a key missing from this preset must not
                // leave the previous preset's text in place.
                std::memset(target, 0, static_cast<size_t>(capacity));
                if (!found[k])
                    continue;
                // The value is unescaped first and converted afterwards, so the conversion's limit
                // applies to the final characters and cannot cut an escape in half.
                std::string value = unescapeMeta(values[k]);
                if (windows1252 && kMetaKeys[k].converted)
                    value = windows1252Within(value, static_cast<size_t>(capacity));
                // One byte is left for the NUL that the memset above has already put there.
                const size_t n = std::min(value.size(), static_cast<size_t>(capacity - 1));
                std::memcpy(target, value.data(), n);
            }
        }
        // Without a value there is nothing to step over, and readLines skips the comment like any
        // other.
        if (metaEnd == std::string_view::npos)
            return 0;
        const size_t close = all.find("*/", metaEnd);
        return close == std::string_view::npos ? length : close + 2;
    }

    // ---- adapters ----

    void lookForAdapter(const std::string& name) {
        // The checking pass must not start an import, a read confined to one module is not
        // adapted, and a preset of this product needs no adapter.
        if (checking || adapterLooked || selected != 0 || name == product)
            return;
        adapterLooked = true;
        note("seeking for a PresetAdapter for '%s'", name.c_str());
        beginAdapter(self.hooks().findAdoptedObject(name.c_str()));
    }
    void beginAdapter(AM_PresetAdapter* found) {
        if (found == nullptr || checking)
            return;
        note("FOUND IT");
        adapter = found;
        adapter->beginImport();
        // An adapter may refuse defaults. Marks set by an earlier "#defaults=yes" are then
        // removed, and None keeps startSection from setting them at the first section.
        if (!adapter->defaultsApply()) {
            note("no defaults");
            if (defaults == Defaults::Apply)
                markAll(false);
            defaults = Defaults::None;
        }
    }

    // ---- binary section ----

    // False: the text has a binary section that cannot be used (logged).
    bool prepareBinary() {
        binary->clear();
        records.clear();
        // The marker is looked for in front of the last 50 characters, so a text shorter than 51
        // cannot have an encoded section. The inner condition keeps the unsigned subtraction from
        // wrapping when the lines start near the end.
        if (length >= 51) {
            const std::string_view head(text + start, start < length - 50 ? length - 50 - start : 0);
            const size_t at = head.find("$$$$");
            if (at != std::string_view::npos) {
                // Ten digits reach 9999999999 at most, which fits 64 bits but not 32, so the
                // number cannot overflow before it is compared with the limit.
                int64_t n = 0;
                size_t p = start + at + 4;
                int digits = 0;
                for (; p < length && text[p] >= '0' && text[p] <= '9' && digits < 10; ++p, ++digits)
                    n = n * 10 + (text[p] - '0');
                // Also the outcome when no digit follows the marker.
                if (n == 0) {
                    note("couldn't determine max size of compressed binary chunk.../n");
                    return false;
                }
                if (n > kMaxBinaryBytes || digits >= 10) {
                    note("Horribly big number for binary chunk: %d/n", static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)));
                    return false;
                }
                // Allocated after the limit was checked, so a text cannot ask for more than
                // kMaxBinaryBytes. The size is also the capacity given to the decoder.
                binary->assign(static_cast<size_t>(n), 0);
                size_t produced = 0;
                if (!AM_BinaryCodec::decode(binary->data(), std::string_view(text + p, length - p), binary->size(), &produced)) {
                    binary->clear();
                    return false;
                }
                // The writer gives the exact byte count: fewer bytes are a cut section.
                if (produced != binary->size()) {
                    note("ERROR reading preset: the binary section holds %d of its %d bytes", static_cast<int64_t>(produced),
                         static_cast<int64_t>(binary->size()));
                    binary->clear();
                    return false;
                }
                return indexRecords(false);
            }
        }
        // States that carry raw records after the text's NUL, at the next multiple of 4.
        const size_t raw = (length + 1 + 3) & ~size_t{3};
        // The position is rounded up past the NUL: a text of 5 characters has its NUL at 5 and
        // records from 8, and one of 7 characters has its NUL at 7 and records from 8 as well.
        if (raw < rawSize)
            binary->assign(reinterpret_cast<const uint8_t*>(text) + raw, reinterpret_cast<const uint8_t*>(text) + rawSize);
        // Zero bytes after the text are padding, not records.
        if (std::all_of(binary->begin(), binary->end(), [](uint8_t b) { return b == 0; })) {
            // An empty buffer passes the test above too, so a text without a binary section ends
            // here, successfully and with no records. A line that needs a record is then refused
            // in checkLine.
            binary->clear();
            return true;
        }
        return indexRecords(true);
    }
    // The size given by the caller, which may reach beyond the NUL where length ends. The
    // difference is where raw records are found.
    size_t rawSize = 0;

    // Walks the records by their sizes, each checked against what is left; the records fill the
    // data exactly (raw data may end in zero padding).
    bool indexRecords(bool padded) {
        // Records follow each other without an index: a header of 16 bytes with a mark and the
        // payload size, then the payload. A payload of 24 bytes at position 0 gives offset 16 and
        // the next header at 40. A record's place in this order is the number that parameter lines
        // refer to.
        const std::vector<uint8_t>& b = *binary;
        size_t at = 0;
        while (at < b.size()) {
            if (padded && std::all_of(b.begin() + static_cast<std::ptrdiff_t>(at), b.end(), [](uint8_t v) { return v == 0; }))
                break;
            // The header must be complete before its fields are read, and the size test below
            // relies on this: subtracting 16 cannot wrap.
            if (b.size() - at < 16) {
                note("FOUND INVALID BINARY CHUNK #%d\n", static_cast<int32_t>(records.size()));
                return false;
            }
            Record r;
            // The order of the mark's letters tells the byte order of the words behind it.
            if (std::memcmp(b.data() + at, "cbMA", 4) == 0) {
                r.size = static_cast<int32_t>(readLE32(b.data() + at + 4));
            } else if (std::memcmp(b.data() + at, "AMbc", 4) == 0) {
                r.size = static_cast<int32_t>(readBE32(b.data() + at + 4));
                r.bigEndian = true;
            } else {
                note("FOUND INVALID BINARY CHUNK #%d\n", static_cast<int32_t>(records.size()));
                return false;
            }
            // A size above the signed range turns negative in the cast and is refused here, before
            // it could be taken for a huge length.
            if (r.size < 0 || static_cast<size_t>(r.size) > b.size() - at - 16) {
                note("FOUND INVALID BINARY CHUNK #%d\n", static_cast<int32_t>(records.size()));
                return false;
            }
            r.offset = at + 16;
            records.push_back(r);
            at += 16 + static_cast<size_t>(r.size);
        }
        return true;
    }

    // The payload of record k in this machine's order, or null.
    const uint8_t* record(int32_t k, const ParamInfo& info, int32_t* size) {
        // Answers a pointer into the binary buffer, valid until that buffer is cleared or assigned
        // again. The loading pass alone gets here; the checking pass looks at the record sizes
        // directly.
        if (binary->empty()) {
            note("Binary Chunks are NULL!\n");
            return nullptr;
        }
        if (k < 0 || static_cast<size_t>(k) >= records.size())
            return nullptr;
        Record& r = records[static_cast<size_t>(k)];
        uint8_t* base = binary->data() + r.offset;
        // The conversion happens in place at the first use, and the cleared flag keeps a second
        // line with the same number from swapping the bytes back.
        if (r.bigEndian) {
            uint8_t* header = base - 16;
            std::memcpy(header, "cbMA", 4);
            for (int w = 1; w < 4; ++w)
                writeLE32(header + 4 * w, readBE32(header + 4 * w));
            // Whole words are swapped; one to three bytes left over at the end stay as they are.
            if ((info.flags & kBytePayload) == 0)
                for (int32_t w = 0; w + 4 <= r.size; w += 4)
                    writeLE32(base + w, readBE32(base + w));
            r.bigEndian = false;
        }
        *size = r.size;
        return base;
    }

    // ---- source maps ----

    int32_t findSource(std::string_view name) {
        // The exact name has priority over any alias, so an engine that still uses an older name
        // finds it directly.
        const auto sources = para.getModulationSourceNames();
        for (size_t s = 0; s < sources.size(); ++s)
            if (nameOf(sources[s]) == name)
                return static_cast<int32_t>(s);
        auto compare = [&](const std::string& candidate) -> int32_t {
            // Blanks are ignored on the engine's side as well, because readLines drops them from
            // names outside apostrophes. The plain comparison is still needed for aliases that
            // contain a blank themselves.
            for (size_t s = 0; s < sources.size(); ++s)
                if (nameOf(sources[s]) == candidate || withoutBlanks(nameOf(sources[s])) == candidate)
                    return static_cast<int32_t>(s);
            return -1;
        };
        std::string alias = withoutBlanks(name);
        for (const auto& pair : kSourceAliases) {
            // The pairs work in both directions, as either name may be the one this engine knows:
            // "Env1" is tried as "ADSR1" and the other way round.
            if (alias == pair[0])
                alias = pair[1];
            else if (alias == pair[1])
                alias = pair[0];
        }
        if (const int32_t s = compare(alias); s >= 0)
            return s;
        // A second key follow source falls back to the single one, under either of its two names.
        if (withoutBlanks(name) == "KeyFollow2") {
            if (const int32_t s = compare("KeyFollow"); s >= 0)
                return s;
            if (const int32_t s = compare("KeyFol"); s >= 0)
                return s;
        }
        note("Can't find '%s'", std::string(name).c_str());
        // An unknown source becomes index 0, so the "#ms" line still fills its place and the
        // following ones keep their positions.
        return 0;
    }

    int32_t findVia(std::string_view name) {
        // Three passes from strict to loose: the exact name, the name without blanks, then the
        // ADSR and Env names exchanged, such as "ADSR2" for "Env2". An earlier pass goes through
        // the complete list before a looser one may match.
        const auto vias = para.getViaSourceNames();
        const std::string bare = withoutBlanks(name);
        for (int pass = 0; pass < 3; ++pass) {
            std::string wanted = pass == 0 ? std::string(name) : bare;
            if (pass == 2) {
                bool changed = false;
                for (int e = 0; e < 4 && !changed; ++e) {
                    const std::string adsr = "ADSR" + std::to_string(e + 1), env = "Env" + std::to_string(e + 1);
                    if (wanted == adsr)
                        wanted = env, changed = true;
                    else if (wanted == env)
                        wanted = adsr, changed = true;
                }
                // No envelope name, so the third pass would repeat the second.
                if (!changed)
                    break;
            }
            for (size_t v = 0; v < vias.size(); ++v)
                if ((pass == 0 ? std::string(nameOf(vias[v])) : withoutBlanks(nameOf(vias[v]))) == wanted)
                    return static_cast<int32_t>(v);
        }
        // As for the modulation sources, an unknown name becomes index 0, here without a message.
        return 0;
    }

    // A count of a "#nm"/"#nv" line, checked.
    bool mapSize(const char* key, const char* value, std::vector<int32_t>& map, bool& have) {
        // The count is limited before memory is allocated for it. When it is refused, the map and
        // have keep their earlier state.
        int32_t n = 0;
        if (AM_STD::SScanf(value, "%d", &n) != 1 || n < 0 || n > kMaxSources) {
            note("ERROR reading preset: %s=%s is no usable count, line %d ignored", key, value, line);
            return false;
        }
        // Entries that no later line fills remain 0, so a list shorter than its count maps the
        // rest to the first source.
        map.assign(static_cast<size_t>(n), 0);
        have = true;
        return true;
    }

    // ---- sections ----

    AM_AudioObject* moduleByShortName(const std::string& name, int32_t* index) {
        const int32_t modules = services.getNumModules();
        for (int32_t m = 0; m < modules; ++m) {
            const AM_ModuleEntry* e = services.getModuleEntry(m);
            if (e != nullptr && e->matchesName(name.c_str())) {
                *index = e->objectIndex;
                return self.objectOf(e->objectIndex);
            }
        }
        return nullptr;
    }

    void startSection(const std::string& given) {
        // Reset before the name is looked up: the lines of an unknown section must not end up in
        // the module before it.
        current = -1;
        lastMatched = -1;
        adapterSection = false;
        std::string name = given;
        section = name;
        // A confined read accepts the selected module under its own name or its section name, and
        // modules below it in the tree. Lines of other sections find current at -1 and set
        // nothing.
        if (selected != 0) {
            if (selectedObject == nullptr)
                return;
            const std::string own = selectedObject->getShortName();
            if (selectedObject->hasShortName(name.c_str()) || name == own ||
                (!name.empty() && name == self.sectionName(selectedObject, selected, true))) {
                current = selected;
                return;
            }
            // Climbs from the named module towards the root; meeting the selected object proves
            // that the module belongs to it.
            int32_t index = -1;
            if (AM_AudioObject* o = moduleByShortName(name, &index))
                for (AM_Tree* up = o->getParent(); up != nullptr; up = up->getParent())
                    if (up == selectedObject) {
                        current = index;
                        return;
                    }
            return;
        }
        // A text without a "#defaults" line gets defaults from its first section on. Marking has
        // to happen before the first parameter line, which clears the mark of the parameter it
        // names.
        if (defaults == Defaults::Undecided) {
            markAll(true);
            defaults = Defaults::Apply;
        }
        if (name == "COsc1")
            name = "OSC1";
        else if (name == "COsc2")
            name = "OSC2";
        // The adapter sees the renamed section, both here and later in mapKey.
        section = name;
        adapterSection = adapter != nullptr && adapter->takesSection(name.c_str());
        // The adapter's answer does not replace the lookup: the section's lines still need an
        // existing module.
        int32_t index = -1;
        if (moduleByShortName(name, &index) != nullptr)
            current = index;
    }

    // ---- one parameter line ----

    int32_t findInModule(const char* key) {
        AM_AudioObject* o = self.objectOf(current);
        if (o == nullptr)
            return -1;
        const int32_t first = o->getFirstParameterIndex(), n = o->getNumParameters(false);
        if (n <= 0)
            return -1;
        // The search starts behind the last hit and goes once round the module, so lines in
        // parameter order match at the first try. With 10 parameters and the last hit at 3 it
        // tests 4 to 9, then 0 to 3, and a repeated key is still found.
        for (int32_t k = 1; k <= n; ++k) {
            const int32_t local = ((lastMatched + k) % n + n) % n;
            const ParamInfo* info = para.paramInfo(first + local);
            if (info != nullptr && info->matchesName(key)) {
                lastMatched = local;
                return first + local;
            }
        }
        return -1;
    }

    void setValue(int32_t index, float value) {
        // Brought into range here, so that the read's own line cap holds for such lines too.
        const ParamInfo* info = para.paramInfo(index);
        // Revision is exempt because its number must arrive as written. The order of the two
        // limits is tested because std::clamp requires it.
        if (info != nullptr && info->minValue <= info->maxValue && info->longNameText() != "Revision" &&
            (value < info->minValue || value > info->maxValue)) {
            note("ERROR reading preset: %f for %s is outside %f to %f, line %d; taken to the nearest end", value,
                 std::string(info->shortNameText()).c_str(), info->minValue, info->maxValue, line);
            value = std::clamp(value, info->minValue, info->maxValue);
        }
        // An unchanged value causes neither a parameter change nor a notification.
        if (value == para.getParamValue(index, false))
            return;
        const float rate = services.getHostInfo() != nullptr ? services.getHostInfo()->sampleRate : 44100.0f;
        if (mode == kModuleSection)
            para.setParam(index, value, rate, true);
        else
            para.setParamValue(index, value, rate, true);
        services.notifyWrapper(1, index);
    }

    void parameterLine(const char* givenKey, const char* value) {
        std::string mapped;
        const char* key = givenKey;
        // The key may be renamed for this product. mapped has to live as long as key, which points
        // into it.
        if (adapterSection) {
            mapped = adapter->mapKey(section.c_str(), givenKey);
            key = mapped.c_str();
        }
        const int32_t index = findInModule(key);
        if (index < 0) {
            // A key the module does not have may still be an option line; otherwise it is ignored.
            optionLine(key, value);
            return;
        }
        ParamInfo* info = para.paramInfoForSetup(index);
        // Comes before the flags are touched and before the filters below, so a block line must
        // have its record even where the load would skip the parameter.
        if (checking) {
            checkLine(*info, value);
            return;
        }
        std::atomic_ref<uint32_t> flagWord(info->flags);
        // Cleared ahead of the filters: a parameter that is named but not set below was still
        // mentioned, and resetToDefaults leaves it alone.
        flagWord.fetch_and(~kPendingMark);
        const uint32_t flags = flagWord.load(std::memory_order_relaxed);
        if ((flags & 0x8800u) != 0 && mode != kCompleteState)
            return;
        if (selected != 0 && (info->trailing[0] & 0x2) != 0)
            return;
        const uint32_t kind = info->kind();
        // Bit 0x100 excludes a parameter from presets and complete states, but not from a module
        // section.
        if (kind == AM_ParamType::kMeter || (flags & (mode == kModuleSection ? 0x400u : 0x500u)) != 0)
            return;

        switch (kind) {
        case AM_ParamType::kStepped: {
            int32_t v = 0;
            // A quoted value is the name of a step. Its position counts from minValue, so the
            // third name of a parameter starting at 1 gives 2 + 1 = 3. A name not in the list
            // gives 0.
            if (value[0] == '\'') {
                const char* end = std::strchr(value + 1, '\'');
                const std::string_view name(value + 1, end != nullptr ? static_cast<size_t>(end - value - 1) : std::strlen(value + 1));
                const AM_ValueName* names = nullptr;
                const int32_t n = para.getValueStrings(index, &names);
                v = 0;
                for (int32_t k = 0; names != nullptr && k < n; ++k)
                    if (std::string_view(names[k], strnlen(names[k], 32)) == name) {
                        v = k + static_cast<int32_t>(info->minValue);
                        break;
                    }
            } else if (AM_STD::SScanf(value, "%d", &v) != 1) {
                note("ERROR reading preset: '%s' is no number for %s, line %d", value, key, line);
                return;
            }
            // Stored source numbers follow the preset's own list, so they are translated when the
            // text brought one. Via selectors are kept out because they have a separate list.
            if ((flags & AM_ParamFlag::kModSourceSelector) != 0 && (flags & kViaSelector) == 0 && haveSourceMap) {
                const int32_t mapCount = static_cast<int32_t>(sourceMap.size());
                const int32_t engineCount = static_cast<int32_t>(para.getModulationSourceNames().size());
                if (v >= 0 && v < mapCount) {
                    v = sourceMap[static_cast<size_t>(v)];
                } else if (v >= mapCount) {
                    // Numbers behind the preset's list keep their distance from its end: with 13
                    // sources in the preset and 20 in the engine, 15 becomes 22. Beyond maxValue
                    // it becomes -1, and 0 further down. The sum has 64 bits because the number
                    // comes straight from the text.
                    const int64_t moved = int64_t{v} + engineCount - mapCount;
                    v = moved > static_cast<int64_t>(info->maxValue) ? -1 : static_cast<int32_t>(moved);
                    if (v >= 0)
                        note("Param %s can exceed number of ModSources", std::string(info->longNameText()).c_str());
                }
                if (static_cast<float>(v) > info->maxValue || v < 0)
                    v = 0;
            } else if ((flags & kViaSelector) != 0 && haveViaMap) {
                // A number outside the preset's via list becomes 0.
                v = v >= 0 && static_cast<size_t>(v) < viaMap.size() ? viaMap[static_cast<size_t>(v)] : 0;
            }
            // The manager's own Revision counts, not a parameter of that name in another module.
            // Values below 101 are stored like other steps but do not change the revision this
            // read reports.
            if (info->longNameText() == "Revision" && v >= 101 && self.objectOf(current) == &para) {
                revision = v;
                self.loadedRevision_ = v;
                if (float* outdated = static_cast<float*>(para.getValuePointer(self.fixedIndex(AM_ParaMan::kOutDtd))))
                    std::atomic_ref<float>(*outdated).store(v >= 12102 ? 1.0f : 0.0f, std::memory_order_relaxed);
            }
            setValue(index, static_cast<float>(v));
            return;
        }
        case AM_ParamType::kContinuous:
        case AM_ParamType::kXYCoordinate: {
            float v = 0.0f;
            // A NaN would pass both range comparisons in setValue, as they are false for it, so it
            // is refused here.
            if (AM_STD::SScanf(value, "%f", &v) != 1 || !std::isfinite(v)) {
                note("ERROR reading preset: '%s' is no number for %s, line %d", value, key, line);
                return;
            }
            setValue(index, v);
            return;
        }
        case AM_ParamType::kComplex: {
            int32_t k = -1;
            // The value is the record's number in the binary section, not the parameter's content.
            if (AM_STD::SScanf(value, "%d", &k) != 1) {
                note("CHUNK INDEX UNDEFINED - '%s'", key);
                return;
            }
            int32_t size = 0;
            const uint8_t* data = record(k, *info, &size);
            if (data == nullptr || size <= 0) {
                const AM_AudioObject* o = self.objectOf(info->ownerIndex);
                note("CHUNK IS NULL - %s %s\n", o != nullptr ? o->getName() : "", std::string(info->longNameText()).c_str());
                return;
            }
            para.setParameterValueComplex(index, data, size);
            return;
        }
        case AM_ParamType::kParamReference: {
            // The value has the form module:parameter, and the module part may have 8 characters
            // at most.
            const char* colon = std::strchr(value, ':');
            if (colon == nullptr || colon - value > 8) {
                note("ERROR reading preset: '%s' names no parameter for %s, line %d", value, key, line);
                return;
            }
            const std::string module(value, static_cast<size_t>(colon - value));
            // The word stands for no target and is stored as -1. A target that cannot be found, by
            // contrast, leaves the present value.
            if (module == "none") {
                setValue(index, -1.0f);
                return;
            }
            if (const ParamInfo* target = services.findParameter(module.c_str(), colon + 1))
                setValue(index, static_cast<float>(target->ParamID));
            return;
        }
        default: return;
        }
    }

    // A complex parameter's line must find its record, of the parameter's size: the writer writes
    // one for every line it writes. A sibling product's text block may be shorter.
    void checkLine(const ParamInfo& info, const char* value) {
        // An unreadable number is no damage: the load logs such a line and skips it.
        int32_t k = 0;
        if (info.kind() != AM_ParamType::kComplex || AM_STD::SScanf(value, "%d", &k) != 1)
            return;
        const AM_AudioObject* owner = self.objectOf(info.ownerIndex);
        const std::string name = std::string(owner != nullptr ? owner->getShortName() : "") + ":" + std::string(info.shortNameText());
        if (k < 0 || static_cast<size_t>(k) >= records.size()) {
            damaged("the binary block " + std::to_string(k) + " of " + name + " is missing");
            return;
        }
        const int32_t size = records[static_cast<size_t>(k)].size;
        // For a complex parameter maxValue is its size in bytes.
        const auto capacity = static_cast<int32_t>(info.maxValue);
        // For a text block of 256 bytes, a record of 40 is accepted from another product and
        // refused from this one. A wrong size is caught here, before setParameterValueComplex
        // could receive it.
        if (foreign && info.type == kTextBlock ? size <= 0 || size > capacity : size != capacity)
            damaged("the binary block " + std::to_string(k) + " of " + name + " holds " + std::to_string(size) +
                    " bytes where the parameter holds " + std::to_string(capacity));
    }

    void optionLine(const char* key, const char* value) {
        // Called for lines outside a known module and for keys that a module does not have, so an
        // option line works in either place.
        if (checking || !self.optionLines_ || key[0] != '!')
            return;
        const std::string k = key, v = value;
        if (k == "!EDITOR" && v == "YES")
            self.hooks().setOption(0, 1);
        else if (k == "!DEBUG_SOME_MIDI_NOTE_CASES" && v == "YES")
            self.hooks().setOption(5, 1);
        else if (k == "!PRINT_PUBLIC_PARAMS" && v == "YES")
            self.hooks().setOption(2, 1);
        else if (k == "!PRINT_BINARY_STATE" && v == "YES")
            self.hooks().setOption(3, 1);
        else if (k == "!SMOOTH_MIDI_CTRLS")
            for (int32_t o = 0; o < 3; ++o)
                if (v == (o == 0 ? "OFF" : o == 1 ? "LIGHT" : "SMOOTH"))
                    self.hooks().setOption(4, o);
    }

    // ---- directives ----

    void lockLine(const char* value) {
        // Locks belong to a complete state; loading a preset or one module leaves them as they
        // are.
        if (checking || mode != kCompleteState)
            return;
        const char* colon = std::strchr(value, ':');
        if (colon == nullptr || colon - value > 8) {
            note("#lock, no Param found : '%s'\n", value);
            return;
        }
        const std::string module(value, static_cast<size_t>(colon - value));
        const ParamInfo* target = services.findParameter(module.c_str(), colon + 1);
        // findParameter answers a read-only description, so the writable one is fetched by its ID.
        ParamInfo* info = target != nullptr ? para.paramInfoForSetup(target->ParamID) : nullptr;
        if (info == nullptr) {
            note("#lock, no Param found : '%s:%s'\n", module.c_str(), colon + 1);
            return;
        }
        std::atomic_ref<uint32_t>(info->flags).fetch_or(AM_ParamFlag::kLocked);
    }

    void handleLine(const char* key, const char* value) {
        // Both parts are needed, so later code may look at the first character of either without a
        // further test.
        if (key[0] == 0 || value[0] == 0)
            return;
        const std::string_view k(key);
        if (k == "#AM") {
            // Must be known before the parameter lines are checked, because checkLine is more
            // lenient with a foreign text.
            foreign = foreign || value != product;
            note("Preset from '%s'", value);
            lookForAdapter(value);
        } else if (k == "#nm") {
            if (mapSize(key, value, sourceMap, haveSourceMap)) {
                nextSource = 0;
                // With no adapter chosen so far, a list of exactly 13 sources identifies the
                // sibling product here. Setting adapterLooked first keeps a later "#AM" line from
                // starting a second import.
                if (!checking && sourceMap.size() == 13 && adapter == nullptr && product == "LumiskVA") {
                    note("importing Fennic preset into LumiskVA\n");
                    adapterLooked = true;
                    beginAdapter(self.hooks().findAdoptedObject("Fennic"));
                }
            }
        } else if (k == "#ms") {
            // More names than announced are dropped, which keeps the index within the map.
            if (!haveSourceMap || nextSource >= sourceMap.size()) {
                note("ERROR reading preset: #ms=%s beyond the #nm count, ignored", value);
                return;
            }
            sourceMap[nextSource++] = findSource(value);
        } else if (k == "#nv") {
            if (mapSize(key, value, viaMap, haveViaMap))
                nextVia = 0;
        } else if (k == "#mv") {
            if (!haveViaMap || nextVia >= viaMap.size()) {
                note("ERROR reading preset: #mv=%s beyond the #nv count, ignored", value);
                return;
            }
            viaMap[nextVia++] = findVia(value);
        } else if (k == "#defaults") {
            // Marks are set or removed only when the choice changes. A repeated "yes" must not
            // mark parameters again whose lines were already read, or they would lose their values
            // at the end.
            if (std::strcmp(value, "no") == 0) {
                if (defaults == Defaults::Apply)
                    markAll(false);
                defaults = Defaults::None;
            } else if (std::strcmp(value, "yes") == 0) {
                if (defaults != Defaults::Apply)
                    markAll(true);
                defaults = Defaults::Apply;
            }
        } else if (k == "#Vers") {
            uint32_t v = 0;
            // The version is hexadecimal, and 0 counts as none. The adapter hears of it at once;
            // the parameter manager gets it after the lines, from readSetting.
            if (AM_STD::SScanf(value, "%X", &v) == 1 && v != 0) {
                version = static_cast<int32_t>(v);
                if (adapter != nullptr)
                    adapter->setPatchVersion(version);
            }
        } else if (k == "#patchname") {
            // Other words are ignored, so the first letter is enough to tell the two apart.
            if (!checking && (std::strcmp(value, "no") == 0 || std::strcmp(value, "yes") == 0))
                para.setParam(self.fixedIndex(AM_ParaMan::kPName), value[0] == 'y' ? 1.0f : 0.0f, 44100.0f, true);
        } else if (k == "#lock") {
            lockLine(value);
        } else if (k == "#cm") {
            // Counted before the name is looked up: check() asks for a section line, not for a
            // module this engine knows.
            ++sections;
            startSection(value);
        } else if (current >= 0) {
            parameterLine(key, value);
        } else {
            optionLine(key, value);
        }
    }

    // ---- the lines ----

    void readLines() {
        // Copies the text character by character into a small buffer, leaving out blanks, comments
        // and scripts, and passes each finished line to handleLine split at its first "=". Both
        // passes use this loop, so what was checked is what gets loaded.
        char buffer[kLineLimit + 1];
        int32_t used = 0;
        int32_t equals = -1;
        bool quoted = false;
        auto finish = [&]() {
            // A line without "=" is dropped. The split replaces the sign by a NUL, so key and
            // value share the buffer and are valid until the next line.
            buffer[used] = 0;
            if (equals >= 0) {
                buffer[equals] = 0;
                handleLine(buffer, buffer + equals + 1);
            }
            used = 0;
            equals = -1;
            quoted = false;
        };
        size_t p = start;
        while (p < linesEnd) {
            const char c = text[p];
            // A CR LF pair finishes twice, the second time with an empty buffer, which does
            // nothing. Counting at LF alone keeps such a pair from being two lines.
            if (c == '\n' || c == '\r') {
                if (c == '\n')
                    ++line;
                ++p;
                finish();
                continue;
            }
            if (used >= kLineLimit) {
                // The character is dropped and the rest of the text line is read as a new line.
                ++p;
                finish();
                continue;
            }
            // Between apostrophes blanks, comment signs, "<" and "$" are plain text. The line's
            // end closes an open apostrophe, so a missing one harms a single line.
            if (!quoted) {
                if (c == ' ' || c == '\t') {
                    ++p;
                    continue;
                }
                // Stops in front of the line end, which then finishes the line and counts it as
                // usual.
                if (c == '/' && p + 1 < linesEnd && text[p + 1] == '/') {
                    while (p < linesEnd && text[p] != '\n' && text[p] != '\r')
                        ++p;
                    continue;
                }
                // A block comment does not end the line: the text before and behind it is joined,
                // even across line ends.
                if (c == '/' && p + 1 < linesEnd && text[p + 1] == '*') {
                    p += 2;
                    while (p < linesEnd && !(text[p] == '*' && p + 1 < linesEnd && text[p + 1] == '/')) {
                        if (text[p] == '\n')
                            ++line;
                        ++p;
                    }
                    // An unclosed comment reaches to the end of the lines.
                    p = std::min(p + 2, linesEnd);
                    continue;
                }
                if (c == '<') {
                    if (p + 1 < linesEnd && text[p + 1] == '?') {
                        p = runScript(p + 2);
                        continue;
                    }
                    ++p;
                    continue;
                }
                if (c == '$') {
                    // Two dollars with no further one in the next two places end the lines. At
                    // "$$$$123" the first two dollars are skipped, because more follow, and the
                    // third one stops the loop, so the encoded data is not read as lines.
                    const bool next = p + 1 < linesEnd && text[p + 1] == '$';
                    const bool third = p + 2 < linesEnd && text[p + 2] == '$';
                    const bool fourth = p + 3 < linesEnd && text[p + 3] == '$';
                    if (next && !third && !fourth) {
                        reachedBinary = true;
                        break;
                    }
                    ++p;
                    continue;
                }
            }
            // The apostrophes stay in the buffer; parameterLine recognises a step name by them.
            if (c == '\'')
                quoted = !quoted;
            // Later equals signs and those between apostrophes belong to the value.
            if (c == '=' && equals < 0 && !quoted)
                equals = used;
            buffer[used++] = c;
            ++p;
        }
        // Handles a last line without a line end, which a module section may have.
        finish();
    }

    size_t runScript(size_t codeStart) {
        note("start Compile in line %d\n", line);
        const std::string_view code(text + codeStart, linesEnd - codeStart);
        // Counted in both passes, so that check() accepts a text made of script code alone.
        ++scripts;
        // Without a run the code is skipped up to its closing mark, or to the end of the lines if
        // there is none. Its line ends are counted so that later messages name the right line.
        if (checking || self.scriptHost_ == nullptr) {
            const size_t close = code.find("?>");
            if (self.scriptHost_ == nullptr)
                note("ERROR reading preset: no script engine, code in line %d skipped", line);
            const size_t end = close == std::string_view::npos ? code.size() : close + 2;
            line += static_cast<int32_t>(std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
            return codeStart + end;
        }
        scriptUsed = true;
        // The host advances line itself. Its answer is limited to the code it was given, so
        // reading cannot continue beyond the lines.
        const size_t consumed = self.scriptHost_->compileAndRun(code, line, current);
        return codeStart + std::min(consumed, code.size());
    }

    bool check();

    // Back to the state before the checking pass, for the load.
    void afterCheck() {
        // Whatever readLines changes and the load depends on has to be reset here, or the load
        // would start with the leftovers of the check. The binary buffer, the records, start and
        // linesEnd are kept on purpose.
        checking = false;
        defaults = Defaults::Undecided;
        adapter = nullptr;
        adapterLooked = adapterSection = false;
        section.clear();
        haveSourceMap = haveViaMap = false;
        sourceMap.clear();
        viaMap.clear();
        nextSource = nextVia = 0;
        current = lastMatched = -1;
        line = 1;
        version = 0;
        revision = kDefaultRevision;
    }

    // ---- the end ----

    void resetToDefaults() {
        // Runs after the lines, when the marks left over show which parameters the text did not
        // mention. Without defaults there are no marks and nothing changes.
        const float rate = services.getHostInfo() != nullptr ? services.getHostInfo()->sampleRate : 44100.0f;
        for (int32_t i = 0; i < count(); ++i) {
            ParamInfo* info = para.paramInfoForSetup(i);
            if (info == nullptr)
                continue;
            std::atomic_ref<uint32_t> flagWord(info->flags);
            // Tests and clears the mark in one atomic step, so the parameters skipped below lose
            // it too and the next read starts without it.
            if ((flagWord.fetch_and(~kPendingMark) & kPendingMark) == 0)
                continue;
            if ((flagWord.load(std::memory_order_relaxed) & kKeepOnDefaults) != 0)
                continue;
            const uint32_t kind = info->kind();
            if (kind == AM_ParamType::kStepped || kind == AM_ParamType::kContinuous ||
                kind == AM_ParamType::kXYCoordinate || kind == AM_ParamType::kParamReference) {
                if (para.getParamValue(i, false) != info->defaultValue) {
                    para.setParamValue(i, info->defaultValue, rate, true);
                    services.notifyWrapper(1, i);
                }
            } else if (kind == AM_ParamType::kComplex) {
                // A complex parameter has no single default number, so its owner is asked first,
                // with the parameter's local index as the command. True means that the owner has
                // dealt with it.
                AM_AudioObject* owner = self.objectOf(info->ownerIndex);
                char command[16];
                AM_STD::sprintv(command, "%d", info->localIndex);
                if (owner != nullptr && owner->executeCommand(command))
                    continue;
                // One NUL byte is an empty text; other types have no such general default and are
                // logged.
                if (info->type == kTextBlock) {
                    const char empty[1] = {0};
                    para.setParameterValueComplex(i, empty, 1);
                } else {
                    note("couldn't set %s:%s to default value", owner != nullptr ? owner->getShortName() : "",
                                std::string(info->shortNameText()).c_str());
                }
            }
        }
    }
};

namespace {

// The arguments of a read, refused or made ready: a UTF-8 byte-order mark is stepped over.
bool openText(const char*& text, int32_t& size, int32_t mode) {
    // Rejects unusable arguments before a Reader is built, whose constructor measures the text. On
    // success text and size may have changed, and the caller must go on with the new ones.
    if (text == nullptr || size <= 0) {
        AM_STD::log("ERROR AM_ParaMan::readSetting: no text to read");
        return false;
    }
    if (size > AM_PresetText::kMaxTextSize) {
        AM_STD::log("ERROR AM_ParaMan::readSetting: a text of %d bytes is too big to be a preset", size);
        return false;
    }
    if (mode < AM_PresetText::kPresetFile || mode > AM_PresetText::kModuleSection) {
        AM_STD::log("ERROR AM_ParaMan::readSetting: unknown mode %d", mode);
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        AM_STD::log("ERROR AM_ParaMan::readSetting: the text is UTF-16 (it starts with a byte-order mark), nothing loaded");
        return false;
    }
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        text += 3;  // a UTF-8 byte-order mark is no part of the preset
        size -= 3;
    }
    return true;
}

}  // namespace

// Everything that can refuse the text, checked before a value changes: the binary section and
// its records, and every line as the load will read it (nothing is applied).
bool AM_PresetText::Reader::check() {
    // Sets featuresFound as well, which the automatic tagging in readSetting uses later.
    start = readMetadata(false);
    linesEnd = length;
    // Has to come before the lines, because checkLine compares them with the record index.
    if (!prepareBinary()) {
        AM_STD::log("ERROR AM_ParaMan::readSetting: the preset's binary section is damaged, nothing loaded");
        binary->clear();
        return false;
    }
    checking = true;
    readLines();
    if (sections == 0 && scripts == 0)
        damaged("the text has no module section");
    // The writer ends every line; a text that stops inside one was cut (a module section sent
    // over the tree may end anywhere).
    if (mode != kModuleSection && !reachedBinary && linesEnd > start && text[linesEnd - 1] != '\n' &&
        text[linesEnd - 1] != '\r')
        damaged("its last line is cut off");
    if (!damage.empty()) {
        AM_STD::log("ERROR AM_ParaMan::readSetting: %s, nothing loaded", damage.c_str());
        // The buffer may be one of the engine's own and outlive the Reader, so a refused text
        // leaves no data in it.
        binary->clear();
        return false;
    }
    afterCheck();
    return true;
}

bool AM_PresetText::checkSetting(const char* text, int32_t size, int32_t mode) {
    if (!openText(text, size, mode))
        return false;
    Reader r(*this, text, size, mode);
    // A buffer of its own, so a check leaves the decoded data of a read in progress alone.
    std::vector<uint8_t> scratch;
    r.binary = &scratch;
    return r.check();
}

bool AM_PresetText::readSetting(const char* text, int32_t size, int32_t mode) {
    if (!openText(text, size, mode))
        return false;
    Reader r(*this, text, size, mode);
    // The metadata describes a whole preset, so it is not taken over when one module is loaded.
    const bool copyMeta = mode != kModuleSection && r.selected == 0;
    // The outermost read uses entry 1. A read started during another one has a higher level and
    // its own buffer, so the outer read's records stay intact.
    r.binary = &decoded_[std::clamp(level_ + 1, 0, kMaxNesting)];
    if (!r.check())
        return false;

    // Everything from here on changes the engine, which is why check() had to succeed first. The
    // level is put back at the end for the read that may enclose this one.
    const int32_t previousReaderLevel = level_;
    ++level_;
    if (level_ > kMaxNesting)
        AM_STD::log("stateInfoLevel exceeds limit");
    para_.setReaderLevel(level_);
    // Cleared beforehand because the text may not mention them; the Revision line may set the
    // first one again.
    if (mode != kModuleSection) {
        if (float* outdated = static_cast<float*>(para_.getValuePointer(fixedIndex(AM_ParaMan::kOutDtd))))
            std::atomic_ref<float>(*outdated).store(0.0f, std::memory_order_relaxed);
        for (int32_t f : {static_cast<int32_t>(AM_ParaMan::kMidiA), static_cast<int32_t>(AM_ParaMan::kMidiP)}) {
            int32_t capacity = 0;
            if (char* t = fixedText(f, &capacity); t != nullptr && capacity > 0)
                std::memset(t, 0, static_cast<size_t>(capacity));
        }
    }
    para_.sendMessage(0, 89, 0, nullptr);
    if (copyMeta)
        r.readMetadata(true);

    if (r.selected == 0) {
        // The product name is looked up ahead of the lines, so that the adapter can settle the
        // defaults and take sections from the first one on. At most 31 characters are taken, up to
        // a control character such as the line end.
        const std::string_view rest(text + r.start, r.length - r.start);
        const size_t am = rest.find("#AM=");
        if (am != std::string_view::npos) {
            size_t e = am + 4;
            while (e < rest.size() && e - am - 4 < 31 && static_cast<unsigned char>(rest[e]) >= 32)
                ++e;
            r.lookForAdapter(std::string(rest.substr(am + 4, e - am - 4)));
        }
    }
    if (r.selected != 0 || mode == kModuleSection)
        r.defaults = Defaults::None;
    // Set to 1 before the lines, so that a "#patchname=no" line can still change it.
    para_.setParam(fixedIndex(AM_ParaMan::kPName), 1.0f, 44100.0f, true);
    r.current = -1;

    r.readLines();

    // The features are computed from the sound just loaded, so this must follow the lines. "if
    // empty" respects a Features entry of the preset, while "on load" replaces it.
    if (r.defaults == Defaults::Apply && copyMeta) {
        const std::string tagging = hooks().autoTagFeatures();
        std::string features;
        if ((tagging == "on load" || (tagging == "if empty" && !r.featuresFound)) && hooks().computeFeatureText(features)) {
            int32_t capacity = 0;
            if (char* t = fixedText(AM_ParaMan::kMetaF, &capacity); t != nullptr && capacity > 0) {
                std::memset(t, 0, static_cast<size_t>(capacity));
                std::memcpy(t, features.data(), std::min(features.size(), static_cast<size_t>(capacity - 1)));
            }
        }
    }
    if (r.version != 0)
        para_.setPatchVersion(r.version, false);
    // After the lines, which clear the marks, and before finishImport, so that defaults do not
    // overwrite what the adapter sets at the end.
    r.resetToDefaults();
    if (r.scriptUsed && scriptHost_ != nullptr)
        scriptHost_->release();
    // The manager is told that a load is under way while the adapter makes its final changes.
    if (r.adapter != nullptr) {
        para_.setLoading(true);
        r.adapter->finishImport();
        para_.setLoading(false);
    }
    loadedRevision_ = r.revision;
    int32_t modeValue = mode;
    para_.setLoading(true);
    // The same message as before the lines, now with the revision and the mode. It comes last,
    // when values, defaults and the adapter's changes are in place.
    para_.sendMessage(0, 89, r.revision, &modeValue);
    para_.setLoading(false);

    level_ = previousReaderLevel;
    // Back at the outermost level the manager gets -1, which stands for no read.
    para_.setReaderLevel(level_ > 0 ? level_ : -1);
    r.binary->clear();
    return true;
}
