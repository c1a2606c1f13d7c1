#pragma once
// Root base class of engine and editor objects: a category mask, a link to the object host the
// object is registered with, and numbered messages. Not thread-safe: an object, its host and its
// tree are used by one thread at a time (the engine's by the engine thread, the editor's by the
// GUI thread).
#include <cstdint>

class AM_ObjectHost;

class AM_Object {
public:
    // Messages every object understands.
    enum : int32_t {
        kMsgHostClosing = 0,  // the host is going away: forget it (its table is not touched)
        kMsgAnswerRequest = 33,  // answer the sender with the request's argument as the message
    };

    AM_Object() = default;
    explicit AM_Object(uint32_t categoryMask) : categoryMask_(categoryMask) {}
    // Leaves the host, if any.
    virtual ~AM_Object();
    AM_Object(const AM_Object&) = delete;
    AM_Object& operator=(const AM_Object&) = delete;

    // Leaves the old host and registers with the new one (null: with none). Setting the same host
    // again moves the object's entry to the end of the host's table.
    virtual void setHost(AM_ObjectHost* host);
    // Has the host broadcast the message to every other registered object whose mask matches;
    // nothing happens without a host.
    virtual void sendMessage(uint32_t mask, int32_t message, int32_t argument, void* out);
    // Subclasses handle their own messages and hand every other one to this base.
    virtual void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out);
    virtual const char* getName() const;

    AM_ObjectHost* getHost() const { return host_; }
    // The host copies the mask when the object registers; a later change does not reach it until
    // the object registers again.
    uint32_t getCategoryMask() const { return categoryMask_; }
    void setCategoryMask(uint32_t mask) { categoryMask_ = mask; }
    void addCategoryBits(uint32_t bits) { categoryMask_ |= bits; }
    void clearCategoryBits(uint32_t bits) { categoryMask_ &= ~bits; }

protected:
    uint32_t categoryMask_ = 0;
    AM_ObjectHost* host_ = nullptr;

private:
    friend class AM_ObjectHost;  // clears the host link when it drops an object
};
