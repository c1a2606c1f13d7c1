#include "gui/AM_ViewInstanceRecord.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/manager/AM_AudioMan.h"

namespace {

// Never destroyed: editors may still be closing while the process ends.
std::vector<AM_ViewInstanceRecord*>& records() {
    static auto* table = new std::vector<AM_ViewInstanceRecord*>;
    return *table;
}

void copyField(char (&target)[32], const char (&source)[32]) {
    std::snprintf(target, sizeof(target), "%.*s", int(strnlen(source, sizeof(source))), source);
}

std::string text(const char (&field)[32]) { return std::string(field, strnlen(field, sizeof(field))); }

}  // namespace

std::mutex& AM_ViewInstanceRecord::lock() {
    static std::mutex mutex;
    return mutex;
}

AM_ProductNames AM_ViewInstanceRecord::productNames() const { return {text(maker), text(product), text(folderProduct)}; }

bool AM_ViewInstanceRecord::describes(const ProcessDescription& d) const {
    return text(product) == text(d.productName) && text(maker) == text(d.makerName) && text(folderProduct) == text(d.folderName);
}

AM_ViewInstanceRecord* AM_ViewInstanceRecord::acquire(const ProcessDescription& d) {
    std::lock_guard<std::mutex> guard(lock());
    for (AM_ViewInstanceRecord* record : records())
        if (record->describes(d)) {
            ++record->openEditors;
            return record;
        }
    auto* record = new AM_ViewInstanceRecord;
    copyField(record->name, d.productName);
    copyField(record->maker, d.makerName);
    copyField(record->product, d.productName);
    copyField(record->folderProduct, d.folderName);
    record->preferences = std::make_unique<AM_PreferencesView>();
    record->openEditors = 1;
    records().push_back(record);
    return record;
}

void AM_ViewInstanceRecord::release(AM_ViewInstanceRecord* record) {
    if (record == nullptr)
        return;
    std::lock_guard<std::mutex> guard(lock());
    if (record->openEditors > 0)
        --record->openEditors;
}
