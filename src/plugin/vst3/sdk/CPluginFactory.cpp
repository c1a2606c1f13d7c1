/*
 * Stores each registered class as a pair of records, one with UTF-8 and one with UTF-16 texts, so
 * that any of the three host queries is answered by copying. Each registration overload fills one
 * record from its input, derives the other and passes both to addEntry, which refuses a class ID
 * that is already there. Instance creation finds the entry by ID, runs its creation function and
 * exchanges the result for the interface asked for. One mutex guards the reference counts and the
 * process-wide slot; the class list itself is not locked, so it must be complete before other
 * threads see the factory.
 */
#include "plugin/vst3/sdk/CPluginFactory.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "foundation/AM_Log.h"
#include "foundation/AM_TextEncoding.h"

namespace Steinberg {

namespace {

// One lock for every factory's reference count and the shared slot: factory references change
// a handful of times per host session, never on the audio thread.
std::mutex& factoryMutex() {
    // A local static is made on first use, in a thread-safe way, so the lock also works while
    // other static objects are still being initialised.
    static std::mutex mutex;
    return mutex;
}

// The slot holds no reference of its own. It is cleared when the last reference goes, and is read
// and written only under factoryMutex.
CPluginFactory* g_sharedFactory = nullptr;

// Copies a terminated text into a fixed field, cutting it before a UTF-8 sequence that would not
// fit whole, and terminates the field.
template <size_t N>
void copyText(char8 (&field)[N], const char8* text) {
    std::memset(field, 0, N);
    if (text == nullptr)
        return;
    // The read stops after N bytes, so a source field without a terminator is not overrun.
    size_t length = ::strnlen(text, N);
    if (length >= N) {
        length = N - 1;
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte. With N = 4
        // and the bytes 61 62 C3 A9, the length goes from 3 to 2 and the field holds "ab" rather
        // than half a character.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(field, text, length);
}

// Copies at most N - 1 units; the zero fill supplies the terminator, and a null text leaves the
// field empty.
template <size_t N>
void copyText(char16 (&field)[N], const char16* text) {
    std::memset(field, 0, sizeof(field));
    for (size_t i = 0; text != nullptr && i + 1 < N && text[i] != 0; ++i)
        field[i] = text[i];
}

// UTF-8 to a terminated UTF-16 field; a character that would not fit whole is left out.
template <size_t N>
void widenText(char16 (&field)[N], const char8* text, size_t available) {
    std::memset(field, 0, sizeof(field));
    size_t out = 0;
    size_t in = ::strnlen(text, available);
    const std::string_view source(text, in);
    for (size_t pos = 0; pos < source.size();) {
        int length = 1;
        char32_t c = AM_STD::decodeUTF8Char(source.data() + pos, source.size() - pos, length);
        // Advances by at least one byte even when the decoder reports no length, otherwise
        // malformed input would loop forever.
        pos += static_cast<size_t>(length > 0 ? length : 1);
        // Values beyond Unicode and lone surrogates cannot be written as valid UTF-16, so they
        // become U+FFFD.
        if (c >= 0x110000 || (c >= 0xD800 && c < 0xE000))
            c = 0xFFFD;
        if (c >= 0x10000) {
            // A pair needs two units and the terminator a third: with N = 64 the last pair may
            // start at index 61.
            if (out + 2 >= N)
                break;
            // U+1F600 leaves 0xF600 here, whose upper ten bits give D83D and lower ten bits DE00.
            c -= 0x10000;
            field[out++] = static_cast<char16>(0xD800 + (c >> 10));
            field[out++] = static_cast<char16>(0xDC00 + (c & 0x3FF));
        } else {
            if (out + 1 >= N)
                break;
            field[out++] = static_cast<char16>(c);
        }
    }
}

// Writes one to four bytes by the size of the code point; U+20AC becomes E2 82 AC. The caller must
// have replaced surrogates already, as they are not checked here.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A terminated UTF-16 field as UTF-8; unpaired surrogates become U+FFFD.
template <size_t N>
std::string narrowText(const char16 (&field)[N]) {
    std::string out;
    for (size_t i = 0; i < N && field[i] != 0; ++i) {
        char32_t c = field[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < N && field[i + 1] >= 0xDC00 && field[i + 1] < 0xE000) {
            // Joins the two halves of a pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The extra step of i skips the low half, which would otherwise be read again
            // as unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(field[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        appendUTF8(out, c);
    }
    return out;
}

// Derives the UTF-16 record from a UTF-8 one. Category and subcategories are 8-bit in both kinds,
// so they are copied and not widened.
PClassInfoW wideInfo(const PClassInfo2& info8) {
    PClassInfoW info16;
    std::memcpy(info16.cid, info8.cid, sizeof(TUID));
    info16.cardinality = info8.cardinality;
    copyText(info16.category, info8.category);
    widenText(info16.name, info8.name, sizeof(info8.name));
    info16.classFlags = info8.classFlags;
    copyText(info16.subCategories, info8.subCategories);
    widenText(info16.vendor, info8.vendor, sizeof(info8.vendor));
    widenText(info16.version, info8.version, sizeof(info8.version));
    widenText(info16.sdkVersion, info8.sdkVersion, sizeof(info8.sdkVersion));
    return info16;
}

}  // namespace

// The reference count starts at 1, which belongs to whoever made the factory.
CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo_(info) {}

// Clears the slot also when the factory is destroyed without going through release. It takes the
// factory mutex, so no caller may hold that mutex while deleting a factory.
CPluginFactory::~CPluginFactory() {
    std::lock_guard<std::mutex> lock(factoryMutex());
    if (g_sharedFactory == this)
        g_sharedFactory = nullptr;
}

// The common end of all three overloads. On a duplicate ID the first registration stays and the
// new one is logged and dropped.
bool CPluginFactory::addEntry(const PClassInfo2& info8, const PClassInfoW& info16, CreateFunction create,
                              void* context) {
    if (isRegistered(info8.cid)) {
        AM_STD::log("ERROR: CPluginFactory::registerClass - class '%s' has the ID of a registered class", info8.name);
        return false;
    }
    classes_.push_back(ClassEntry{info8, info16, create, context});
    return true;
}

bool CPluginFactory::registerClass(const PClassInfo* info, CreateFunction create, void* context) {
    if (info == nullptr)
        return false;
    // The record is rebuilt field by field instead of being copied whole, so that each stored text
    // is cut to its field and terminated even if the caller's was not.
    PClassInfo2 info8;
    std::memcpy(info8.cid, info->cid, sizeof(TUID));
    info8.cardinality = info->cardinality;
    copyText(info8.category, info->category);
    copyText(info8.name, info->name);
    return addEntry(info8, wideInfo(info8), create, context);
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction create, void* context) {
    if (info == nullptr)
        return false;
    PClassInfo2 info8;
    std::memcpy(info8.cid, info->cid, sizeof(TUID));
    info8.cardinality = info->cardinality;
    copyText(info8.category, info->category);
    copyText(info8.name, info->name);
    info8.classFlags = info->classFlags;
    copyText(info8.subCategories, info->subCategories);
    copyText(info8.vendor, info->vendor);
    copyText(info8.version, info->version);
    copyText(info8.sdkVersion, info->sdkVersion);
    return addEntry(info8, wideInfo(info8), create, context);
}

bool CPluginFactory::registerClass(const PClassInfoW* info, CreateFunction create, void* context) {
    if (info == nullptr)
        return false;
    PClassInfoW info16;
    std::memcpy(info16.cid, info->cid, sizeof(TUID));
    info16.cardinality = info->cardinality;
    copyText(info16.category, info->category);
    copyText(info16.name, info->name);
    info16.classFlags = info->classFlags;
    copyText(info16.subCategories, info->subCategories);
    copyText(info16.vendor, info->vendor);
    copyText(info16.version, info->version);
    copyText(info16.sdkVersion, info->sdkVersion);
    // Here the narrow record is the derived one. One UTF-16 unit can take up to three UTF-8 bytes,
    // so a name that fits the wide field may be too long for the narrow one; copyText then cuts it
    // between characters.
    PClassInfo2 info8;
    std::memcpy(info8.cid, info16.cid, sizeof(TUID));
    info8.cardinality = info16.cardinality;
    copyText(info8.category, info16.category);
    copyText(info8.name, narrowText(info16.name).c_str());
    info8.classFlags = info16.classFlags;
    copyText(info8.subCategories, info16.subCategories);
    copyText(info8.vendor, narrowText(info16.vendor).c_str());
    copyText(info8.version, narrowText(info16.version).c_str());
    copyText(info8.sdkVersion, narrowText(info16.sdkVersion).c_str());
    return addEntry(info8, info16, create, context);
}

bool CPluginFactory::isRegistered(const TUID cid) const {
    for (const ClassEntry& entry : classes_)
        if (std::memcmp(entry.info8.cid, cid, sizeof(TUID)) == 0)
            return true;
    return false;
}

void CPluginFactory::removeAllClasses() { classes_.clear(); }

// The pointer goes into the vector, so it is valid only until a class is added or the list is
// cleared.
const CPluginFactory::ClassEntry* CPluginFactory::entryAt(int32 index) const {
    if (index < 0 || static_cast<size_t>(index) >= classes_.size())
        return nullptr;
    return &classes_[static_cast<size_t>(index)];
}

IPluginFactory* CPluginFactory::acquireShared(CPluginFactory* (*build)()) {
    // The lock is held while `build` runs, so that two first callers cannot make two factories.
    // The mutex is not recursive: `build` must not add or release a factory reference, destroy a
    // factory or call this method again.
    std::lock_guard<std::mutex> lock(factoryMutex());
    if (g_sharedFactory != nullptr) {
        // The count is raised directly because addRef would lock the same mutex a second time.
        ++g_sharedFactory->refCount_;
        return g_sharedFactory;
    }
    // The host reached us through a plain C entry: no exception may travel back through it.
    try {
        // A new factory arrives with a count of 1, which becomes the caller's reference, so
        // nothing is added here.
        g_sharedFactory = build != nullptr ? build() : nullptr;
    } catch (...) {
        AM_STD::log("ERROR: CPluginFactory::acquireShared - the factory could not be built");
        g_sharedFactory = nullptr;
    }
    return g_sharedFactory;
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    // Each of these lines takes a reference and returns when its ID matches, so the code after
    // them runs only for an unknown interface.
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory2::iid, IPluginFactory2)
    QUERY_INTERFACE(iid, obj, IPluginFactory3::iid, IPluginFactory3)
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef() {
    std::lock_guard<std::mutex> lock(factoryMutex());
    return ++refCount_;
}

uint32 PLUGIN_API CPluginFactory::release() {
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        // Counting down from 0 would wrap the unsigned count to its maximum, so a surplus release
        // is logged and ignored.
        if (refCount_ == 0) {
            AM_STD::log("ERROR: CPluginFactory::release - released more often than referenced");
            return 0;
        }
        if (--refCount_ > 0)
            return refCount_;
        // The slot is cleared under the same lock that brought the count to 0, so acquireShared
        // cannot find this factory in between and raise its count again.
        if (g_sharedFactory == this)
            g_sharedFactory = nullptr;  // a lookup from now on builds a new factory
    }
    // Runs after the inner block has given up the lock, since the destructor takes it again and
    // would deadlock otherwise.
    delete this;
    return 0;
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr)
        return kInvalidArgument;
    *info = factoryInfo_;
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses() { return static_cast<int32>(classes_.size()); }

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    const ClassEntry* entry = entryAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    // Only the ID, cardinality, category and name exist in this oldest record, so they are picked
    // out of the narrow one.
    PClassInfo out;
    std::memcpy(out.cid, entry->info8.cid, sizeof(TUID));
    out.cardinality = entry->info8.cardinality;
    copyText(out.category, entry->info8.category);
    copyText(out.name, entry->info8.name);
    *info = out;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    const ClassEntry* entry = entryAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    *info = entry->info8;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    const ClassEntry* entry = entryAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    *info = entry->info16;
    return kResultOk;
}

// Both IDs are passed as character pointers but are 16 raw bytes that may contain zeros, so they
// must not be handled as strings.
tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) {
        AM_STD::log("ERROR: CPluginFactory::createInstance - no class or interface ID given");
        return kInvalidArgument;
    }
    const ClassEntry* found = nullptr;
    // The loop needs no early exit, as registration keeps IDs unique and at most one entry
    // matches.
    for (const ClassEntry& entry : classes_)
        if (std::memcmp(entry.info8.cid, cid, sizeof(TUID)) == 0)
            found = &entry;
    if (found == nullptr) {
        AM_STD::log("ERROR: CPluginFactory::createInstance - no class with the requested ID");
        return kNoInterface;
    }
    FUnknown* instance = nullptr;
    // An exception must not reach the host through the plain call it made.
    try {
        // A class registered without a creation function leaves the instance null and is answered
        // below with kNotImplemented.
        if (found->create != nullptr)
            instance = found->create(found->context);
    } catch (const std::bad_alloc&) {
        AM_STD::log("ERROR: CPluginFactory::createInstance - out of memory creating '%s'", found->info8.name);
        return kOutOfMemory;
    } catch (...) {
        AM_STD::log("ERROR: CPluginFactory::createInstance - creating '%s' failed", found->info8.name);
        return kInternalError;
    }
    if (instance == nullptr) {
        AM_STD::log("WARNING: CPluginFactory::createInstance - class '%s' gave no instance", found->info8.name);
        return kNotImplemented;
    }
    // The instance comes with a count of 1. A successful query raises it to 2 and the release
    // brings it back to 1, now owned through obj; after a failed query the release drops it to 0
    // and the instance goes away.
    const tresult result = instance->queryInterface(iid, obj);
    instance->release();  // the interface asked for holds the instance now, or nothing does
    if (result != kResultOk || *obj == nullptr) {
        *obj = nullptr;
        AM_STD::log("WARNING: CPluginFactory::createInstance - class '%s' lacks the requested interface",
                    found->info8.name);
        return kNoInterface;
    }
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* /*context*/) { return kNotImplemented; }

}  // namespace Steinberg
