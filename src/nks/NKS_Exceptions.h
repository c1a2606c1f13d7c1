#pragma once
// The exceptions of the NKS code, all AM_Exception: each carries one message and nothing else;
// the NKS readers and writers throw them and their callers catch them (as std::exception) and
// log the message.
#include <string>

#include <fmt/printf.h>

#include "foundation/AM_Log.h"

// A message made from a printf-style format and its values.
template <typename... Args>
std::string NKS_message(const char* text, const Args&... args) {
    return fmt::sprintf(text, args...);
}

// A value of the wrong type for a key, a null key or one outside the chunk's schema.
class ValueTypeException : public AM_Exception {
public:
    using AM_Exception::AM_Exception;
};
// A bank-chain, page or slot index out of range.
class IndexOutOfBoundsException : public AM_Exception {
public:
    using AM_Exception::AM_Exception;
};
// A required key without a value, an empty bank chain, a controller chunk without pages.
class ValueNotSetException : public AM_Exception {
public:
    using AM_Exception::AM_Exception;
};
// Content that NKS hosts reject.
class NotStandardConformException : public AM_Exception {
public:
    using AM_Exception::AM_Exception;
};
// A missing RIFF file object.
class NullPointerException : public AM_Exception {
public:
    using AM_Exception::AM_Exception;
};
// A file that is not an NKS file, lacks a chunk or is broken.
class FormatException : public AM_Exception {
public:
    using AM_Exception::AM_Exception;
};
