/*
 * Ties an object to at most one host, which lists it and carries its broadcasts; without a host,
 * sending does nothing.
 */
#include "foundation/AM_Object.h"

#include "foundation/AM_ObjectHost.h"

AM_Object::~AM_Object() {
    if (host_ != nullptr)
        host_->removeObject(this);
}

void AM_Object::setHost(AM_ObjectHost* host) {
    if (host_ != nullptr)
        host_->removeObject(this);
    // Must follow removeObject, which clears host_; set earlier, the new link would be lost.
    host_ = host;
    if (host_ != nullptr)
        host_->addObject(this);
}

void AM_Object::sendMessage(uint32_t mask, int32_t message, int32_t argument, void* out) {
    if (host_ != nullptr)
        host_->broadcast(this, mask, message, argument, out);
}

void AM_Object::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    switch (message) {
        case kMsgHostClosing:
            host_ = nullptr;
            break;
        // A request with argument 7 makes the sender receive message 7 with argument 33.
        case kMsgAnswerRequest:
            // The reply's number is what the request asked for; its argument says it is a reply.
            if (sender != nullptr)
                sender->receiveMessage(this, argument, kMsgAnswerRequest, out);
            break;
        default:
            break;
    }
}

const char* AM_Object::getName() const { return "Object"; }
