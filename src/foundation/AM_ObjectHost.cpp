#include "foundation/AM_ObjectHost.h"

#include <cstring>
#include <limits>

#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "foundation/AM_Object.h"

namespace {

// Capacities above this would not fit the tracked allocator's 32-bit block size.
constexpr int64_t kMaxEntries = (std::numeric_limits<uint32_t>::max() - 4096) / 16;

int32_t nextCapacity(int32_t capacity) {
    if (capacity < 100) return capacity + 10;
    if (capacity < 1000) return capacity + 100;
    if (capacity < 10000) return capacity + 1000;
    // From 100000 on the steps stay at 10000, so the table always has room for the next entry.
    return capacity + AM_ObjectHost::kLargestStep;
}

}  // namespace

AM_ObjectHost::AM_ObjectHost(int32_t capacity) {
    if (capacity < 0) capacity = 0;
    if (capacity > kMaxEntries) capacity = static_cast<int32_t>(kMaxEntries);
    if (capacity > 0) {
        entries_ = static_cast<Entry*>(AM_ALLOC(sizeof(Entry) * static_cast<size_t>(capacity)));
        std::memset(entries_, 0, sizeof(Entry) * static_cast<size_t>(capacity));
    }
    capacity_ = capacity;
}

AM_ObjectHost::~AM_ObjectHost() {
    int32_t i = 0;
    while (i < count_) {
        AM_Object* object = entries_[i].object;
        object->receiveMessage(nullptr, AM_Object::kMsgHostClosing, 0, this);
        // An object whose class does not pass message 0 on must not keep a link to a dead host.
        if (object->host_ == this)
            object->host_ = nullptr;
        AM_STD::log("Object still alive while shutting down: %s", object->getName());
        // A receiver that left the table during the message has had the last entry moved into
        // its place; that entry still has to be told.
        if (i < count_ && entries_[i].object == object)
            ++i;
    }
    if (entries_ != nullptr)
        AM_FREE(entries_);
}

void AM_ObjectHost::setName(const char* name) {
    std::memset(name_, 0, sizeof(name_));
    if (name != nullptr)
        std::strncpy(name_, name, sizeof(name_) - 1);
}

AM_Object* AM_ObjectHost::getObject(int32_t index) const {
    return index >= 0 && index < count_ ? entries_[index].object : nullptr;
}

uint32_t AM_ObjectHost::getObjectMask(int32_t index) const {
    return index >= 0 && index < count_ ? entries_[index].mask : 0;
}

bool AM_ObjectHost::grow() {
    AM_STD::log("Number of Objects exceeded %d. Please increase initial size in AM_Host!", capacity_);
    const int64_t wanted = nextCapacity(capacity_);
    if (wanted > kMaxEntries) {
        AM_STD::log("ERROR AM_ObjectHost::addObject %s can't grow beyond %d objects", name_, capacity_);
        return false;
    }
    const int32_t capacity = static_cast<int32_t>(wanted);
    auto* entries = static_cast<Entry*>(AM_ALLOC(sizeof(Entry) * static_cast<size_t>(capacity)));
    std::memset(entries, 0, sizeof(Entry) * static_cast<size_t>(capacity));
    if (count_ > 0)
        std::memcpy(entries, entries_, sizeof(Entry) * static_cast<size_t>(count_));
    if (entries_ != nullptr)
        AM_FREE(entries_);
    entries_ = entries;
    capacity_ = capacity;
    return true;
}

void AM_ObjectHost::addObject(AM_Object* object) {
    if (object == nullptr)
        return;
    if (count_ >= capacity_ - 1 && !grow() && count_ >= capacity_)
        return;  // logged by grow(); the table is full to its last entry
    entries_[count_] = Entry{object, object->getCategoryMask()};
    ++count_;
}

void AM_ObjectHost::removeObject(AM_Object* object) {
    if (object == nullptr)
        return;
    for (int32_t i = 0; i < count_; ++i) {
        if (entries_[i].object == object) {
            entries_[i] = entries_[count_ - 1];
            --count_;
            entries_[count_] = Entry{nullptr, 0};
            break;
        }
    }
    object->host_ = nullptr;
}

void AM_ObjectHost::broadcast(AM_Object* sender, uint32_t mask, int32_t message, int32_t argument, void* out) {
    for (int32_t i = 0; i < count_; ++i) {
        const Entry entry = entries_[i];
        if (entry.object != sender && (mask == 0 || (mask & entry.mask) != 0))
            entry.object->receiveMessage(sender, message, argument, out);
    }
}
