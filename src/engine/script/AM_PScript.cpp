/*
 * Keeps script variables as named records, each pointing to a slot in one of four stores: float or
 * int scalars, float or int arrays. Records hang in lists chosen by name length and carry the
 * scope depth at which they were created. Leaving a scope moves its records to a retired list,
 * which hides the names but keeps slots and array storage. Slot counters only grow until
 * dumpVariables logs everything, frees it and starts the numbering again, so a slot number held
 * from before that call must not be used after it.
 */
#include "engine/script/AM_PScript.h"

#include <cstdio>
#include <cstring>

#include "engine/script/AM_KeyWordMan.h"
#include "engine/script/AM_ScriptLog.h"
#include "foundation/AM_Memory.h"

AM_PScript::~AM_PScript() {
    for (AM_ScriptVariable*& head : buckets_)
        freeRecords(head);
    // Retired records are no longer in any bucket, so this list has to be freed separately.
    freeRecords(retired_);
    for (int32_t k = 0; k < kArraySlots; ++k) {
        if (floatArrays_[static_cast<size_t>(k)] != nullptr)
            AM_FREE(floatArrays_[static_cast<size_t>(k)]);
        if (intArrays_[static_cast<size_t>(k)] != nullptr)
            AM_FREE(intArrays_[static_cast<size_t>(k)]);
    }
    while (scope_ != nullptr) {
        ExpScope* outer = scope_->outer;
        delete scope_;
        scope_ = outer;
    }
}

// Takes the head by reference and leaves it null, so the list can be filled again or freed a
// second time without harm.
void AM_PScript::freeRecords(AM_ScriptVariable*& head) {
    while (head != nullptr) {
        AM_ScriptVariable* r = head;
        // The successor is read before the delete, since the record's memory is gone afterwards.
        head = r->next;
        delete r;
    }
}

AM_ScriptVariable* AM_PScript::findVariable(AM_ScriptVariable* first, const char* name) {
    for (AM_ScriptVariable* r = first; r != nullptr; r = r->next)
        if (std::strcmp(r->name, name) == 0)
            return r;
    return nullptr;
}

// Searches just the bucket for the name's length: a three-letter name is looked up in buckets_[2].
// Empty and overlong names give null without a log line, and so do names whose scope has ended.
AM_ScriptVariable* AM_PScript::lookupVariable(const char* name) const {
    const size_t length = std::strlen(name);
    if (length == 0 || length > static_cast<size_t>(AM_ScriptVariable::kNameLength))
        return nullptr;
    return findVariable(buckets_[length - 1], name);
}

// Returns the record for a new or identically redeclared variable, or null after logging the
// reason. A count above 0 asks for an array, otherwise for a scalar.
AM_ScriptVariable* AM_PScript::createVariable(const char* name, int32_t baseKind, int32_t count) {
    const size_t length = std::strlen(name);
    if (length == 0 || length > static_cast<size_t>(AM_ScriptVariable::kNameLength)) {
        AM_ScriptLog::write("ERROR can't create variable %s of type %d", name, baseKind);
        return nullptr;
    }
    // Arrays use the kinds two above their scalars: an int (1) with count 3 becomes kind 3, an int
    // array.
    const int32_t kind = count > 0 ? baseKind + 2 : baseKind;
    AM_ScriptVariable*& head = buckets_[length - 1];
    // The search ignores scope depth, so an inner scope can't shadow an outer name. A matching
    // redeclaration gets the existing record with its current value, not a zeroed one; a different
    // type or length is refused.
    if (AM_ScriptVariable* existing = findVariable(head, name)) {
        if (existing->kind == kind && existing->count == count && existing->reserved == 0)
            return existing;
        AM_ScriptLog::write("ERROR can't redeclare variable %s", name);
        return nullptr;
    }
    if (baseKind < 0 || baseKind > 1 || kind > 3) {
        AM_ScriptLog::write("ERROR can't create variable %s of type %d", name, kind);
        return nullptr;
    }
    // Each kind numbers its slots separately. The counter moves on only at the end, so a refused
    // declaration uses up no slot.
    int32_t& next = nextSlot_[static_cast<size_t>(kind)];
    const int32_t slot = next;
    switch (kind) {
    case 0:
    case 1:
        if (slot >= kScalarSlots) {
            AM_ScriptLog::write(kind == 0 ? "OUT OF MEMORY ERROR: can't create float %s" : "OUT OF MEMORY ERROR: can't create int %s",
                        name);
            return nullptr;
        }
        // The slot may still hold a value from before dumpVariables, which resets the counters but
        // not the scalar stores.
        if (kind == 0)
            floats_[static_cast<size_t>(slot)] = 0.0f;
        else
            ints_[static_cast<size_t>(slot)] = 0;
        break;
    default: {
        const bool isFloat = kind == 2;
        if (slot >= kArraySlots) {
            AM_ScriptLog::write(isFloat ? "OUT OF MEMORY ERROR: can't create float array %s"
                                : "OUT OF MEMORY ERROR: can't create int array %s",
                        name);
            return nullptr;
        }
        // Checked before the byte size is computed from count; elements of both array kinds take 4
        // bytes, so a count of 3 allocates 12.
        if (count > kMaxArrayLength) {
            AM_ScriptLog::write(isFloat ? "OUT OF MEMORY ERROR: can't create float array %s[ %d ]"
                                : "OUT OF MEMORY ERROR: can't create int array %s[ %d ]",
                        name, count);
            return nullptr;
        }
        void* storage = AM_ALLOC(static_cast<uint32_t>(count) * 4u);
        std::memset(storage, 0, static_cast<size_t>(count) * 4u);
        if (isFloat) {
            floatArrays_[static_cast<size_t>(slot)] = static_cast<float*>(storage);
            floatLengths_[static_cast<size_t>(slot)] = count;
        } else {
            intArrays_[static_cast<size_t>(slot)] = static_cast<int32_t*>(storage);
            intLengths_[static_cast<size_t>(slot)] = count;
        }
        break;
    }
    }
    auto* record = new AM_ScriptVariable;
    // Copies the characters without the terminator, so the new record's name must already hold a
    // zero after them for strcmp to stop there.
    std::memcpy(record->name, name, length);
    record->slot = slot;
    record->kind = kind;
    record->count = count;
    // popScope compares this depth to decide which records end with the scope.
    record->depth = depth_;
    record->next = head;
    head = record;
    ++next;
    return record;
}

void AM_PScript::pushScope() {
    ++depth_;
    if (scope_ == nullptr)
        scope_ = new ExpScope(this);
    scope_->enter();
}

// Must pair with pushScope; a surplus call at depth 0 does nothing.
void AM_PScript::popScope() {
    if (depth_ <= 0)
        return;
    if (scope_ != nullptr && !scope_->leave()) {
        ExpScope* outer = scope_->outer;
        delete scope_;
        scope_ = outer;
    }
    // Walks every bucket, because records are grouped by name length and not by scope.
    for (AM_ScriptVariable*& head : buckets_) {
        // Points at the link that leads to the current record, so unlinking works the same at the
        // head and in the middle. After an unlink it stays put, as it already leads to the next
        // record.
        AM_ScriptVariable** link = &head;
        while (*link != nullptr) {
            AM_ScriptVariable* r = *link;
            if (r->depth == depth_) {
                *link = r->next;
                r->next = retired_;
                retired_ = r;
            } else {
                link = &r->next;
            }
        }
    }
    // Lowered last, since the loop above needs the depth of the scope being left.
    --depth_;
}

namespace {
// The element lines use the C library's space flag, which the log's own formatter does not know.
template <typename T>
void logElement(const char* format, const char* name, int32_t index, T value) {
    // These lines bypass AM_ScriptLog::write, so the log's permission has to be asked for here.
    if (!AM_ScriptLog::allow())
        return;
    char line[96];
    // The space flag puts a blank before non-negative numbers, so index 3 prints as "[  3 ]". A
    // line that doesn't fit is cut off at 95 characters.
    std::snprintf(line, sizeof(line), format, name, index, value);
    AM_STD::logString(line);
}
}  // namespace

void AM_PScript::dumpVariables() {
    auto dump = [this](AM_ScriptVariable*& head) {
        for (AM_ScriptVariable* r = head; r != nullptr; r = r->next) {
            const size_t slot = static_cast<size_t>(r->slot);
            switch (r->kind) {
            case 0: AM_ScriptLog::write("%s = %.2f", r->name, floats_[slot]); break;
            case 1: AM_ScriptLog::write("%s = %d", r->name, ints_[slot]); break;
            case 2:
                if (floatArrays_[slot] == nullptr)
                    AM_ScriptLog::write("Aaargh! %s is NULL", r->name);
                else
                    for (int32_t k = 0; k < floatLengths_[slot]; ++k)
                        logElement("%s[ % d ] = %f", r->name, k, floatArrays_[slot][k]);
                break;
            default:
                if (intArrays_[slot] == nullptr)
                    AM_ScriptLog::write("Aaargh! %s is NULL", r->name);
                else
                    for (int32_t k = 0; k < intLengths_[slot]; ++k)
                        logElement("%s[ % d ] = %d", r->name, k, intArrays_[slot][k]);
                break;
            }
        }
        // Records go only after their values are printed, and the head becomes null for the next
        // use.
        freeRecords(head);
    };
    for (AM_ScriptVariable*& head : buckets_)
        dump(head);
    dump(retired_);
    // The array storage goes with the records: a store is emptied once per preset read.
    for (int32_t k = 0; k < kArraySlots; ++k) {
        if (floatArrays_[static_cast<size_t>(k)] != nullptr)
            AM_FREE(floatArrays_[static_cast<size_t>(k)]);
        if (intArrays_[static_cast<size_t>(k)] != nullptr)
            AM_FREE(intArrays_[static_cast<size_t>(k)]);
        // Cleared so that neither the destructor nor a later dump frees the same block twice.
        floatArrays_[static_cast<size_t>(k)] = nullptr;
        intArrays_[static_cast<size_t>(k)] = nullptr;
        floatLengths_[static_cast<size_t>(k)] = 0;
        intLengths_[static_cast<size_t>(k)] = 0;
    }
    nextSlot_ = {};
    while (scope_ != nullptr) {
        ExpScope* outer = scope_->outer;
        delete scope_;
        scope_ = outer;
    }
    depth_ = 0;
    if (keywords_ != nullptr)
        keywords_->clearSymbols();
}
