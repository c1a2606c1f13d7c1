#pragma once
// Registry of live objects. Broadcasts numbered messages to every registered object whose
// category matches. Holds no ownership: objects may outlive it or die before it. Not
// thread-safe: an engine's host is used by the thread that runs the engine.
#include <cstdint>

class AM_Object;

class AM_ObjectHost {
public:
    explicit AM_ObjectHost(int32_t capacity);
    // Objects still registered are told that the host is closing (message 0), lose their host
    // link and are logged by name; they are not deleted.
    virtual ~AM_ObjectHost();
    AM_ObjectHost(const AM_ObjectHost&) = delete;
    AM_ObjectHost& operator=(const AM_ObjectHost&) = delete;

    // Appends the object with its category mask as it is now. Does not set the object's host
    // link: registration goes through AM_Object::setHost.
    virtual void addObject(AM_Object* object);
    // Moves the last entry into the object's place (table order is not kept) and, in every
    // case, clears the object's host link.
    virtual void removeObject(AM_Object* object);
    // Every registered object other than the sender whose copied mask shares a bit with mask
    // (every one for mask 0) receives the message. Objects that register or leave during the
    // walk are seen as the table is at each step.
    virtual void broadcast(AM_Object* sender, uint32_t mask, int32_t message, int32_t argument, void* out);

    const char* getName() const { return name_; }
    // Owners name their host ("AudioHost", "ViewHost"); at most 31 characters are kept.
    void setName(const char* name);

    int32_t getNumObjects() const { return count_; }
    int32_t getCapacity() const { return capacity_; }
    // Entry i in table order, or null outside 0 .. count - 1.
    AM_Object* getObject(int32_t index) const;
    uint32_t getObjectMask(int32_t index) const;

    // Growth above this capacity goes on in steps of this size.
    static constexpr int32_t kLargestStep = 10000;

private:
    struct Entry { AM_Object* object; uint32_t mask; };   // mask copied at registration
    bool grow();

    Entry* entries_ = nullptr;
    int32_t count_ = 0, capacity_ = 0;
    char name_[32] = "ObjectHost";
};
