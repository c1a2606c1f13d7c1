/*
 * Turns the current parameter values into preset text and, for the complete state, into text
 * followed by encoded binary records. createSetting sends the text to a callback; a complex
 * parameter contributes an ordinal there, gets a pending mark and adds to binaryCount_.
 * prepareRawParameters then walks the parameters in the same order and writes records for the
 * marked ones, so record n belongs to ordinal n. writeBinaryState runs both in that order and
 * joins the results in text_. Callback, counters and buffers are members, so an object can handle
 * one save at a time.
 */
#include "engine/presets/AM_PresetText.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/objects/AM_AudioObject.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "engine/presets/AM_BinaryCodec.h"
#include "foundation/AM_Format.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_StringHelpers.h"

namespace {

// Links the two passes: writeParameters sets this bit where it wrote an ordinal,
// prepareRawParameters writes a record where it finds the bit and clears it.
constexpr uint32_t kPendingMark = 0x4000000u;
constexpr uint32_t kNamedValues = 0x4000u;
// Two bits, 0x400 and 0x100; either one keeps a parameter out of both the text and the records.
constexpr uint32_t kNotSaved = 0x500u;
constexpr uint32_t kInstance = 0x8000u;
constexpr int32_t kPieceLength = 256;
// The number is the byte count of the records before encoding.
constexpr const char* kBinaryMarker = "\n\n// Section for ugly compressed binary Data\n// DON'T TOUCH THIS\n\n$$$$%d\n";

AM_PresetTextHooks neutralHooks;

// Halves away from zero, as the stepped values of a preset are written.
int32_t nearest(float value) {
    const double r = std::round(static_cast<double>(value));
    // Both limits are exact as double, so the clamp keeps large values within the range of the
    // cast; a float could not hold 2147483647.
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// Lowest byte first on any host: 0x01020304 becomes 04 03 02 01.
void putLE32(uint8_t* at, uint32_t value) {
    for (int b = 0; b < 4; ++b)
        at[b] = static_cast<uint8_t>(value >> (8 * b));
}

// The module name of a section saved from a selected module: the module's kind ("OSC" for
// "OSC1"), so that the section loads into any module of that kind.
std::string kindName(std::string name) {
    // Drops at most two trailing characters up to '@', which takes in digits and blanks: "OSC12"
    // becomes "OSC", but "OSC123" becomes "OSC1".
    for (int n = 0; n < 2 && !name.empty() && static_cast<unsigned char>(name.back()) <= '@'; ++n)
        name.pop_back();
    return name;
}

}  // namespace

AM_PresetText::AM_PresetText(AM_ParaMan& paraMan, AM_ParaManServices& services, AM_PresetTextHooks* hooks)
    : para_(paraMan), services_(services), hooks_(hooks) {}

AM_PresetText::~AM_PresetText() = default;

AM_PresetTextHooks& AM_PresetText::hooks() const { return hooks_ != nullptr ? *hooks_ : neutralHooks; }

int32_t AM_PresetText::fixedIndex(int32_t fixed) const { return para_.getFirstFixedIndex() + fixed; }

// For these text parameters maxValue is the size of the memory in bytes, so callers bound their
// reads by capacity and write at most capacity - 1 characters plus the terminator. A missing text
// gives null and capacity 0.
char* AM_PresetText::fixedText(int32_t fixed, int32_t* capacity) const {
    const int32_t global = fixedIndex(fixed);
    const ParamInfo* info = para_.paramInfo(global);
    // The texts are reached through the manager, never through a pointer kept from the registry
    // walk: the manager may have replaced a text's memory since.
    char* text = static_cast<char*>(para_.getParameterPointer(global - para_.getFirstParameterIndex()));
    if (capacity != nullptr)
        *capacity = info != nullptr && text != nullptr ? static_cast<int32_t>(info->maxValue) : 0;
    return info != nullptr ? text : nullptr;
}

// Null stands for a missing host table, an index outside it or an empty slot, so callers have to
// test the result.
AM_AudioObject* AM_PresetText::objectOf(int32_t objectIndex) const {
    AM_HostInfo* h = services_.getHostInfo();
    if (h == nullptr || h->objects == nullptr || objectIndex < 0 || objectIndex >= h->objectCount)
        return nullptr;
    return h->objects[objectIndex];
}

std::string AM_PresetText::moduleShortName(int32_t objectIndex) const {
    // The name field may be filled to its last byte, hence strnlen with the field size. An entry
    // without a name falls through to the object, and without an object the result is empty.
    if (const AM_ModuleEntry* e = services_.getModuleEntry(objectIndex); e != nullptr && e->shortName[0] != 0)
        return std::string(e->shortName, strnlen(e->shortName, sizeof(e->shortName)));
    if (AM_AudioObject* o = objectOf(objectIndex))
        return o->getShortName();
    return {};
}

// 0 means that no single module is selected and the whole preset is saved.
int32_t AM_PresetText::selectedModule() const {
    return nearest(para_.getParamValue(fixedIndex(AM_ParaMan::kSelMod), false));
}

// A piece is not always a whole line: a metadata text arrives as key, body and closing quote in
// three calls, so the receiver has to append pieces without adding anything between them.
void AM_PresetText::emit(const char* text) {
    if (callback_ != nullptr)
        callback_(&para_, text, context_);
}

// ---- the setting text ----

void AM_PresetText::createSetting(PieceCallback callback, void* context) {
    if (callback == nullptr) {
        AM_STD::log("AM_ParaMan::createSetting: inParamReportProc is NULL!\n");
        return;
    }
    // The callback is held for emit during this call alone. Ordinals and byte count restart here,
    // and binaryCount_ keeps its total afterwards because writeBinaryState reads it.
    callback_ = callback;
    context_ = context;
    ordinal_ = 0;
    binaryCount_ = 0;
    const int32_t selected = selectedModule();
    if (selected != 0)
        AM_STD::log("ParaMan selectedModule: %d\n", selected);
    else
        writeMetadata();

    char piece[kPieceLength];
    const AM_ProductNames names = services_.getProductNames();
    AM_STD::sprintv(piece, "#AM=%s\n", names.product.c_str());
    emit(piece);
    AM_STD::sprintv(piece, "#Vers=%X\n", static_cast<uint32_t>(para_.getPatchVersion()));
    emit(piece);
    // Record data is copied with memcpy in the host's byte order, which this line names; the
    // number fields in front of the data are little-endian on any host.
    emit(std::endian::native == std::endian::little ? "#Endian=little\n" : "#Endian=big\n");
    // Value 2 selects the extended form: the same keys and values, with headings and long names
    // added as comments.
    const bool extended = nearest(para_.getParamValue(fixedIndex(AM_ParaMan::kPForm), false)) == 2;
    if (extended)
        emit("\n/*\n\n\tModulator Reference Table\n\n*/\n\n");
    const auto sources = para_.getModulationSourceNames();
    // The count equals the number of "#ms=" lines that follow; "#nv=" and "#mv=" below work the
    // same way.
    AM_STD::sprintv(piece, "#nm=%d\n", static_cast<int32_t>(sources.size()));
    emit(piece);
    for (const ModSourceName& s : sources) {
        AM_STD::sprintv(piece, "#ms=%s\n", std::string(s.name, strnlen(s.name, sizeof(s.name))).c_str());
        emit(piece);
    }
    const auto vias = para_.getViaSourceNames();
    AM_STD::sprintv(piece, "#nv=%d\n", static_cast<int32_t>(vias.size()));
    emit(piece);
    for (const ModSourceName& s : vias) {
        AM_STD::sprintv(piece, "#mv=%s\n", std::string(s.name, strnlen(s.name, sizeof(s.name))).c_str());
        emit(piece);
    }
    writeParameters();
    callback_ = nullptr;
    context_ = nullptr;
}

// Besides writing the block this may fill the first author and first file texts, so a save can
// change parameter memory. The block is left out if one of the seven texts has no memory or if all
// seven are empty.
void AM_PresetText::writeMetadata() {
    struct Entry { int32_t fixed; const char* key; };
    // The author is picked below as texts[1], so reordering this table changes more than the order
    // in the preset. Each key string already opens the quote that is closed after the text.
    static const Entry kEntries[7] = {{AM_ParaMan::kMetaB, "Bank:\n'"},        {AM_ParaMan::kMetaA, "Author:\n'"},
                                      {AM_ParaMan::kMetaD, "Description:\n'"}, {AM_ParaMan::kMetaH, "Usage:\n'"},
                                      {AM_ParaMan::kMetaCat, "Categories:\n'"}, {AM_ParaMan::kMetaF, "Features:\n'"},
                                      {AM_ParaMan::kMetaCha, "Character:\n'"}};
    std::string_view texts[7];
    bool any = false;
    for (int i = 0; i < 7; ++i) {
        int32_t capacity = 0;
        const char* t = fixedText(kEntries[i].fixed, &capacity);
        if (t == nullptr || capacity <= 0)
            return;
        texts[i] = std::string_view(t, strnlen(t, static_cast<size_t>(capacity)));
        any = any || !texts[i].empty();
    }
    if (!any)
        return;

    // The first author and the file name of the first author's preset travel with the preset.
    int32_t firstAuthorCapacity = 0, firstFileCapacity = 0, fileCapacity = 0;
    char* firstAuthor = fixedText(AM_ParaMan::kMidiA, &firstAuthorCapacity);
    char* firstFile = fixedText(AM_ParaMan::kMidiP, &firstFileCapacity);
    const char* file = fixedText(AM_ParaMan::kPFile, &fileCapacity);
    const std::string_view author = texts[1];
    if (firstAuthor != nullptr && firstAuthorCapacity > 0) {
        if (firstAuthor[0] == 0) {
            // One byte stays free for the terminator: a capacity of 8 takes 7 characters.
            const size_t n = std::min(author.size(), static_cast<size_t>(firstAuthorCapacity - 1));
            std::memcpy(firstAuthor, author.data(), n);
            firstAuthor[n] = 0;
        }
        const std::string_view first(firstAuthor, strnlen(firstAuthor, static_cast<size_t>(firstAuthorCapacity)));
        // The file name is recorded once, when the author differs from the first author; a text
        // already in firstFile is kept.
        if (first != author && firstFile != nullptr && firstFileCapacity > 0 && firstFile[0] == 0 && file != nullptr) {
            const size_t n = std::min(strnlen(file, static_cast<size_t>(fileCapacity)), static_cast<size_t>(firstFileCapacity - 1));
            std::memcpy(firstFile, file, n);
            firstFile[n] = 0;
        }
    }

    emit("/*@Meta\n\n");
    for (int i = 0; i < 7; ++i) {
        if (texts[i].empty())
            continue;
        emit(kEntries[i].key);
        // Every text is escaped, the lists too: an apostrophe in a category would otherwise end
        // the value early when the preset is read again.
        emit(AM_STD::escapeString(texts[i]).c_str());
        emit("'\n\n");
    }
    emit("*/\n\n");
}

std::string AM_PresetText::sectionName(AM_AudioObject* owner, int32_t ownerIndex, bool selected) const {
    std::string name = moduleShortName(ownerIndex);
    if (name.empty() && owner != nullptr)
        name = owner->getShortName();
    return selected ? kindName(name) : name;
}

// Walks the parameters once in index order. Ordinals are given out behind the module, flag and
// active filters, so a parameter dropped by one of them takes none and leaves no gap in the
// numbering.
void AM_PresetText::writeParameters() {
    const int32_t count = para_.getNumAllParameters();
    const int32_t selected = selectedModule();
    const bool extended = nearest(para_.getParamValue(fixedIndex(AM_ParaMan::kPForm), false)) == 2;
    const bool activeOnly = nearest(para_.getParamValue(fixedIndex(AM_ParaMan::kPComp), false)) == 1;
    const bool noInstance = nearest(para_.getParamValue(fixedIndex(AM_ParaMan::k0Instnc), false)) == 1;
    // Gives 0x8500 when instance parameters are to be left out, 0x500 otherwise; one matching bit
    // is enough to skip a parameter.
    const uint32_t skipMask = noInstance ? (kNotSaved | kInstance) : kNotSaved;
    AM_AudioObject* selectedObject = selected != 0 ? objectOf(selected) : nullptr;

    int32_t currentOwner = -1;
    bool writingOwner = true;
    int32_t refusedOwner = -1;
    char piece[kPieceLength];
    char value[64];
    for (int32_t i = 0; i < count; ++i) {
        ParamInfo* info = para_.paramInfoForSetup(i);
        if (info == nullptr)
            continue;
        std::atomic_ref<uint32_t> flagWord(info->flags);
        // Cleared before the filters: a mark left from an earlier save on a parameter that drops
        // out this time would produce a record without an ordinal and shift those behind it. The
        // atomic operation keeps changes made to other bits at the same moment.
        flagWord.fetch_and(~kPendingMark);
        AM_AudioObject* owner = objectOf(info->ownerIndex);
        if (selected != 0 && info->ownerIndex != selected) {
            if (owner == nullptr) {
                // refusedOwner limits the log to one line for a run of parameters with the same
                // owner.
                if (refusedOwner != info->ownerIndex)
                    AM_STD::log("ALERT: Module with ID %d is NULL", info->ownerIndex);
                refusedOwner = info->ownerIndex;
                continue;
            }
            bool inside = false;
            // Modules below the selected one are saved with it only if it is of the audio circuit
            // kind. up is not null inside the loop, so a null selectedObject never compares equal
            // and getCategoryMask is not reached.
            for (AM_Tree* up = owner->getParent(); up != nullptr && !inside; up = up->getParent())
                inside = up == selectedObject && (selectedObject->getCategoryMask() & AM_Kind::kAudioCircuit) != 0;
            if (!inside) {
                if (refusedOwner != info->ownerIndex)
                    AM_STD::log("%s not part of save", owner->getName());
                refusedOwner = info->ownerIndex;
                continue;
            }
        }
        const uint32_t kind = info->kind();
        const uint32_t flags = flagWord.load(std::memory_order_relaxed);
        if (kind == AM_ParamType::kMeter || (flags & skipMask) != 0)
            continue;
        // Placed after the filters, so a module whose parameters are all filtered out gets no
        // "#cm=" line. checkActive is asked once per run of parameters with the same owner, not
        // per parameter.
        if (info->ownerIndex != currentOwner) {
            currentOwner = info->ownerIndex;
            const bool active = owner == nullptr || owner->checkActive();
            // An inactive module is dropped only when active-only saving is on and no module is
            // selected; its complex parameters then get no ordinal and no record.
            writingOwner = active || !activeOnly || selected != 0;
            if (writingOwner) {
                if (extended) {
                    AM_STD::sprintv(piece, "\n/*\n\n\t%s\n\n*/\n\n", owner != nullptr ? owner->getLongName() : "");
                    emit(piece);
                }
                AM_STD::sprintv(piece, "#cm=%s\n", sectionName(owner, currentOwner, selected != 0).c_str());
                emit(piece);
            }
        }
        if (!writingOwner)
            continue;

        const std::string shortName(info->shortNameText());
        const std::string longName(info->longNameText());
        const float v = para_.getParamValue(i, false);
        switch (kind) {
        case AM_ParamType::kStepped: {
            // The list of names begins at minValue: with a minimum of 1, a value of 3 is names[2].
            const int32_t index = nearest(v - info->minValue);
            const AM_ValueName* names = nullptr;
            const int32_t nameCount = para_.getValueStrings(i, &names);
            // An index beyond the list (a value without a name) is written as its number.
            const bool named = names != nullptr && index >= 0 && index < nameCount;
            // Without the flag the number is written even if a name exists; the name then appears
            // only in the comment of the extended form.
            if ((flags & kNamedValues) != 0 && named)
                AM_STD::sprintv(value, "'%s'", std::string(names[index], strnlen(names[index], 32)).c_str());
            else
                AM_STD::sprintv(value, "%d", nearest(v));
            if (!extended)
                AM_STD::sprintv(piece, "%s=%s\n", shortName.c_str(), value);
            else if (named)
                AM_STD::sprintv(piece, "%s=%s\t\t\t\t// %s=%s\n", shortName.c_str(), value, longName.c_str(),
                                std::string(names[index], strnlen(names[index], 32)).c_str());
            else
                AM_STD::sprintv(piece, "%s=%s\t\t\t\t// %s\n", shortName.c_str(), value, longName.c_str());
            break;
        }
        case AM_ParamType::kContinuous:
        case AM_ParamType::kXYCoordinate:
            // Two decimals are kept in either form, so 0.3337 is written as 0.33.
            if (extended)
                AM_STD::sprintv(piece, "%s=%.2f\t\t\t// %s\n", shortName.c_str(), static_cast<double>(v), longName.c_str());
            else
                AM_STD::sprintv(piece, "%s=%.2f\n", shortName.c_str(), static_cast<double>(v));
            break;
        case AM_ParamType::kComplex:
            // maxValue is the data size in bytes and 16 the record header: parameters of 100 and
            // 50 bytes add up to 116 + 66 = 182.
            binaryCount_ += std::max(static_cast<int32_t>(info->maxValue), 0) + 16;
            flagWord.fetch_or(kPendingMark);
            if (extended)
                AM_STD::sprintv(piece, "%s=%d\t\t\t\t// binary data for %s\n", shortName.c_str(), ordinal_, longName.c_str());
            else
                AM_STD::sprintv(piece, "%s=%d\n", shortName.c_str(), ordinal_);
            ++ordinal_;
            break;
        case AM_ParamType::kParamReference: {
            // The value is a parameter index, but the text names module and parameter, so it does
            // not depend on the numbering. An index without a parameter gives "none:assigned".
            const ParamInfo* target = para_.paramInfo(nearest(v));
            std::string pair = "none:assigned";
            if (target != nullptr)
                pair = moduleShortName(target->ownerIndex) + ":" + std::string(target->shortNameText());
            if (extended)
                AM_STD::sprintv(piece, "%s=%s\t// %s\n", shortName.c_str(), pair.c_str(), longName.c_str());
            else
                AM_STD::sprintv(piece, "%s=%s\n", shortName.c_str(), pair.c_str());
            break;
        }
        default:
            // Must not reach the emit below, because piece still holds an earlier line.
            continue;
        }
        emit(piece);
        if ((flags & AM_ParamFlag::kLocked) != 0) {
            AM_STD::sprintv(piece, "#lock=%s:%s\n", moduleShortName(info->ownerIndex).c_str(), shortName.c_str());
            emit(piece);
        }
    }
}

// ---- the binary records ----

int32_t AM_PresetText::prepareRawParameters(uint8_t* buffer, int32_t capacity) {
    // Both write position and result. Records lie back to back without padding, so a first record
    // with 5 data bytes ends at offset 21. After a complete pass the marks are gone, and another
    // call without a new createSetting returns 0.
    int32_t at = 0;
    const int32_t count = para_.getNumAllParameters();
    for (int32_t i = 0; i < count; ++i) {
        ParamInfo* info = para_.paramInfoForSetup(i);
        if (info == nullptr || info->kind() != AM_ParamType::kComplex)
            continue;
        std::atomic_ref<uint32_t> flagWord(info->flags);
        const uint32_t flags = flagWord.load(std::memory_order_relaxed);
        if ((flags & kNotSaved) != 0 || (flags & kPendingMark) == 0)
            continue;
        flagWord.fetch_and(~kPendingMark);
        const int32_t size = std::max(static_cast<int32_t>(info->maxValue), 0);
        // Ends at the first record that does not fit; the ones before it are complete and the
        // result counts those alone. A null buffer ends the same way at the first marked
        // parameter.
        if (buffer == nullptr || capacity - at < size + 16) {
            AM_STD::log("ERROR AM_ParaMan::prepareRawParameters: no room for %s (%d bytes)", std::string(info->longNameText()).c_str(), size);
            return at;
        }
        uint8_t* record = buffer + at;
        // The header takes 16 bytes: tag at 0, data size at 4, then the bit patterns of the
        // minimum at 8 and the default at 12.
        std::memcpy(record, "cbMA", 4);
        putLE32(record + 4, static_cast<uint32_t>(size));
        putLE32(record + 8, std::bit_cast<uint32_t>(info->minValue));
        putLE32(record + 12, std::bit_cast<uint32_t>(info->defaultValue));
        const void* data = para_.getValuePointer(i);
        // If the manager has no pointer for the value, the owning object is asked with its own
        // localIndex.
        if (data == nullptr)
            if (AM_AudioObject* owner = objectOf(info->ownerIndex))
                data = owner->getParameterData(info->localIndex);
        if (data != nullptr) {
            std::memcpy(record + 16, data, static_cast<size_t>(size));
        } else {
            // The ordinal is already in the text: the record keeps its place, empty.
            AM_STD::log("dataPtr == NULL");
            std::memset(record + 16, 0, static_cast<size_t>(size));
        }
        at += size + 16;
    }
    return at;
}

// ---- the complete state ----

const char* AM_PresetText::writeBinaryState(int32_t* size, const char* header) {
    // The same message with 1 closes the call, so an early return added in between would leave the
    // pair incomplete.
    para_.sendMessage(0, 88, 0, nullptr);
    const size_t headerLength = header != nullptr ? std::strlen(header) : 0;

    // The text is built in one pass; the count of complex bytes is known at its end.
    std::string setting;
    // The lambda captures nothing so that it converts to a plain function pointer; the target
    // string travels as context.
    createSetting([](AM_ParaMan*, const char* piece, void* context) { static_cast<std::string*>(context)->append(piece); },
                  &setting);
    // Counts the setting, its terminator and the header with its newline, then rounds up to a
    // multiple of 4: 10 characters without a header give 11, then 12.
    size_t T = setting.size() + 1 + (header != nullptr ? headerLength + 1 : 0);
    T = (T + 3) & ~size_t{3};
    const size_t binary = static_cast<size_t>(binaryCount_);

    char marker[128];
    const size_t markerLength = binary > 0 ? AM_STD::sprintv(marker, kBinaryMarker, static_cast<int32_t>(binary)) : 0;
    const size_t room = T + (binary > 0 ? markerLength + AM_BinaryCodec::encodedCapacity(binary) + 2 : 0);
    // Zero filling already supplies the terminator and padding when no binary part follows.
    text_.assign(room + 1, '\0');
    size_t at = 0;
    if (header != nullptr) {
        std::memcpy(text_.data(), header, headerLength);
        text_[headerLength] = '\n';
        at = headerLength + 1;
    }
    std::memcpy(text_.data() + at, setting.data(), setting.size());
    const size_t textEnd = at + setting.size();

    size_t reported = T;
    if (binary > 0) {
        // The records need binary bytes and the rest is spare room; the encoder is given just the
        // bytes that were written.
        records_.assign(std::max<size_t>(binary * 5, 16384), 0);
        const int32_t written = prepareRawParameters(records_.data(), static_cast<int32_t>(records_.size()));
        // The marker begins on the last byte of the rounded text, over the terminator. With the 10
        // characters from above it starts at 11, and the loop below turns byte 10 into a newline,
        // so no zero byte ends the text before the marker.
        std::memcpy(text_.data() + T - 1, marker, markerLength);
        const size_t encodeAt = T - 1 + markerLength;
        const size_t encoded = AM_BinaryCodec::encode(std::span<char>(text_.data() + encodeAt, text_.size() - encodeAt),
                                                      std::span<const uint8_t>(records_.data(), static_cast<size_t>(written)));
        text_[encodeAt + encoded] = '\n';
        text_[encodeAt + encoded + 1] = '\0';
        for (size_t p = textEnd; p < T - 1; ++p)
            text_[p] = '\n';
        // Because the marker starts at T - 1, this takes in the newline, the terminator and one
        // more byte after the encoded data.
        reported = T + markerLength + encoded + 2;
        if (reported > text_.size())
            text_.resize(reported, '\0');
    }
    *size = static_cast<int32_t>(reported);

    if (hooks().getOption(3) != 0)
        dumpState(text_.data(), *size);
    para_.sendMessage(0, 88, 1, nullptr);
    // The memory belongs to this object and is reused by the next call, so a caller copies what it
    // wants to keep. The size includes the terminator.
    return text_.data();
}

// Writes the finished state as C source that defines its size and a char array. A failure is only
// logged and leaves the state as it is.
void AM_PresetText::dumpState(const char* data, int32_t size) {
    AM_STD::log("kAM_Override_PrintBinaryState");
    const AM_ProductNames names = services_.getProductNames();
    const SPath folder = AM_STD::getProductFolder(kDirSupport, kDomainUser, &names, kCreateIfMissing);
    FILE* file = nullptr;
    if (folder) {
        char name[96];
        std::snprintf(name, sizeof(name), "%s.%X.state.h", names.product.c_str(), hooks().getPluginId());
        file = std::fopen((*folder / name).string().c_str(), "w");
    }
    // Null here covers both a folder that could not be had and a file that did not open.
    if (file == nullptr) {
        AM_STD::log("can't do that file thing\n");
        return;
    }
    AM_STD::log("\n\nBINARY STATE\n\n");
    std::fprintf(file, "int initStateSize = %d;\n\n", size);
    std::fprintf(file, "char init_state[] = {\n");
    for (int32_t i = 0; i < size; ++i) {
        if (i % 32 == 0)
            std::fputc('\n', file);
        // The cast gives -128 to 127 whether or not plain char is signed on the host: byte 0xFF is
        // written as -1.
        std::fprintf(file, "%d,", static_cast<int>(static_cast<signed char>(data[i])));
    }
    std::fprintf(file, "\n};\n\n");
    std::fclose(file);
}
