// MIDI program banks of the audio manager: building them from the "MIDI Programs" folder,
// program changes, the loading of single preset files and the text of the bank cache file.
#include "engine/manager/AM_MidiPrograms.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_InstanceRecs.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/presets/AM_PresetText.h"
#include "foundation/AM_FileView.h"
#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_StringHelpers.h"

namespace fs = std::filesystem;

namespace {

// The published lists, one slot per instance record. Program changes read list; keep owns it
// and is touched only on the main thread under publishLock().
struct ProgramSlot {
    std::atomic<int32_t> plugInId{0};
    std::atomic<const AM_MidiProgramList*> list{nullptr};
    std::shared_ptr<const AM_MidiProgramList> keep;
};

std::array<ProgramSlot, AM_InstanceRecs::kMaxRecords>& slots() {
    static std::array<ProgramSlot, AM_InstanceRecs::kMaxRecords> table;
    return table;
}

std::mutex& publishLock() {
    static std::mutex m;
    return m;
}

// Program changes in progress, process-wide.
std::atomic<int32_t> changesInProgress{0};

std::atomic<AM_NksStateReader> installedNksReader{nullptr};

std::string lowerExtension(const fs::path& path) {
    std::string e = path.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

uint32_t bigEndian32(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Copies text into a buffer of size bytes, cut so that no UTF-8 sequence is split.
void copyCut(char* out, size_t size, std::string_view text) {
    if (size == 0)
        return;
    size_t n = std::min(text.size(), size - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// The snapshot is written into the parameter manager's text buffer and leaves out what does not
// fit: make room for every parameter's record.
void reserveSnapshotRoom(AM_ParaMan& paraMan) {
    int64_t bytes = 8 + 2 + 20 + 64;
    for (int32_t i = 0; i < paraMan.getNumAllParameters(); ++i) {
        const ParamInfo* info = paraMan.paramInfo(i);
        if (info == nullptr)
            continue;
        const int64_t payload = info->kind() == AM_ParamType::kComplex ? static_cast<int64_t>(info->maxValue) : 4;
        bytes += 4 + ((std::clamp<int64_t>(payload, 0, 0xFFFF) + 3) & ~int64_t{3});
    }
    paraMan.reserveTextBuffer(static_cast<int32_t>(std::min<int64_t>(bytes, int64_t{1} << 30)));
}

// The preset failed: one line with the file and the reason.
bool refuse(const char* path, std::string_view reason) {
    AM_STD::logFormat("ERROR: Could not load preset at '{}' - {}", path, reason);
    return false;
}

}  // namespace

const AM_MidiProgramEntry* AM_MidiProgramList::find(int32_t bank, int32_t program) const {
    for (const AM_MidiProgramEntry& e : entries)
        if (e.bank == bank && e.program == program)
            return &e;
    return nullptr;
}

// ---- the published lists ----

void AM_MidiPrograms::installNksStateReader(AM_NksStateReader reader) { installedNksReader.store(reader); }
AM_NksStateReader AM_MidiPrograms::nksStateReader() { return installedNksReader.load(); }

void AM_MidiPrograms::publish(int32_t recordIndex, int32_t plugInId, std::shared_ptr<AM_MidiProgramList> list) {
    if (recordIndex < 0 || recordIndex >= AM_InstanceRecs::kMaxRecords)
        return;
    std::shared_ptr<const AM_MidiProgramList> old;
    {
        std::lock_guard<std::mutex> guard(publishLock());
        ProgramSlot& slot = slots()[static_cast<size_t>(recordIndex)];
        // The new list is visible before the wait: a program change that starts after this
        // point can only find the new one, so once the count has been 0 the old list is free.
        slot.list.store(list.get());
        slot.plugInId.store(plugInId);
        old = std::move(slot.keep);
        slot.keep = std::move(list);
        while (changesInProgress.load() != 0)
            std::this_thread::yield();
    }
}

void AM_MidiPrograms::beginUse() { changesInProgress.fetch_add(1); }
void AM_MidiPrograms::endUse() { changesInProgress.fetch_sub(1); }

const AM_MidiProgramEntry* AM_MidiPrograms::findPublished(int32_t plugInId, int32_t bank, int32_t program) {
    if (plugInId == 0)
        return nullptr;
    for (ProgramSlot& slot : slots()) {
        if (slot.plugInId.load() != plugInId)
            continue;
        const AM_MidiProgramList* list = slot.list.load();
        return list != nullptr ? list->find(bank, program) : nullptr;
    }
    return nullptr;
}

std::string AM_MidiPrograms::bankCacheText(std::span<const fs::path> entries) {
    std::string text = "// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\n";
    int32_t bank = 0;
    for (const fs::path& entry : entries) {
        if (!isDirectory(entry))
            continue;
        int32_t files = 0;
        std::error_code ec;
        for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kindError;
            if (it->is_regular_file(kindError) && it->path().filename().string().rfind('.', 0) != 0)
                ++files;
        }
        char line[64];
        AM_STD::sprintv(line, "Bank %d: ", bank++);
        text += line;
        text += entry.string();
        AM_STD::sprintv(line, " (%d)\n", files);
        text += line;
    }
    return text;
}

// ---- the audio manager's operations ----

bool AM_AudioMan::setMidiProgram(int32_t inProgram, char* outText) {
    AM_STD::logString("AM_AudioMan::setMidiProgram( int inProgram, char* outText )");
    AM_MidiPrograms::beginUse();
    std::atomic_ref<float>(midiActivity).store(1.0f, std::memory_order_relaxed);
    const int32_t bank = midiBank.load(std::memory_order_relaxed);
    const AM_MidiProgramEntry* entry = AM_MidiPrograms::findPublished(plugInId, bank, inProgram);
    if (entry == nullptr || paraMan == nullptr) {
        AM_MidiPrograms::endUse();
        return false;
    }
    if (outText != nullptr)
        std::memcpy(outText, entry->displayName, sizeof(entry->displayName));
    const auto handToTimer = [&] {
        // The render stays silent from its next block until the timer has applied it.
        pendingMidiProgram_.store((bank & 0x7F) << 8 | (inProgram & 0x7F), std::memory_order_release);
        AM_MidiPrograms::endUse();
        return true;
    };
    if (AM_STD::onRealTimeThread())
        return handToTimer();
    std::unique_lock<std::recursive_mutex> serial(stateLoadLock_, std::try_to_lock);
    if (!serial.owns_lock()) {
        // A load or a bank build of this engine is writing the parameters: the change is dropped
        // rather than mixed into that state. Anything else holds the lock only to read for a
        // moment, and the timer applies the change once it is free.
        if (stateWriters_.load(std::memory_order_acquire) == 0)
            return handToTimer();
        AM_STD::log("AM_AudioMan::setMidiProgram: program %d not changed while a preset loads", inProgram);
        AM_MidiPrograms::endUse();
        return false;
    }
    applyMidiProgramEntry(*entry);
    AM_MidiPrograms::endUse();
    endLoadDepth();
    return true;
}

void AM_AudioMan::applyMidiProgramEntry(const AM_MidiProgramEntry& entry) {
    // Muted like a state load: the render stays silent while the values change and fades in.
    beginLoadDepth(false);
    paraMan->readBinarySnapshot(entry.snapshot.data(), static_cast<int32_t>(entry.snapshot.size()));
}

void AM_AudioMan::applyPendingMidiProgram() {
    const int32_t pending = pendingMidiProgram_.load(std::memory_order_acquire);
    if (pending < 0 || paraMan == nullptr)
        return;
    // A load or bank build holds the lock: the next service tries again. Never waited for, so
    // that the timer, which holds the manager's lock, cannot deadlock with a load.
    std::unique_lock<std::recursive_mutex> serial(stateLoadLock_, std::try_to_lock);
    if (!serial.owns_lock())
        return;
    AM_MidiPrograms::beginUse();
    const AM_MidiProgramEntry* entry = AM_MidiPrograms::findPublished(plugInId, pending >> 8, pending & 0x7F);
    if (entry != nullptr)
        applyMidiProgramEntry(*entry);
    AM_MidiPrograms::endUse();
    // A change taken meanwhile stays for the next service; this one ends with the load.
    int32_t expected = pending;
    pendingMidiProgram_.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
    if (entry != nullptr) {
        endLoadDepth();
        notifyWrapper(kNotifyProgram, 0);
    }
}

void AM_AudioMan::createMidiPrograms() {
    AM_STD::logString("void AM_AudioMan::createMidiPrograms()");
    // Program changes of this engine wait for the end of the build: they would change the
    // values between a preset's load and its snapshot.
    std::lock_guard<std::recursive_mutex> serial(stateLoadLock_);
    const StateWriteScope writing(stateWriters_);
    int32_t size = 0;
    const char* current = getStateInfo(&size, 1, nullptr);
    std::string saved = current != nullptr && size > 0 ? std::string(current, static_cast<size_t>(size)) : std::string();

    int32_t recordIndex = AM_InstanceRecs::kMaxRecords;
    AM_InstanceRecs* record = AM_InstanceRecs::find(plugInId, &recordIndex);
    if (record != nullptr) {
        auto list = std::make_shared<AM_MidiProgramList>();
        const AM_ProductNames names{processDescription.makerName, processDescription.productName,
                                    processDescription.folderName};
        const SPath folder = SFindDirectory(kDirMidiPrograms, kDomainUser, names.maker, names.product,
                                        names.folderProduct, kOnlyIfExisting);
        std::vector<fs::path> entries;
        if (folder && isDirectory(*folder))
            entries = AM_FilesystemSupport::listDirectory(*folder);
        {
            std::lock_guard<std::mutex> guard(AM_InstanceRecs::lock());
            record->bankEntries = entries;
        }
        // Bank 0 holds the files directly in the folder, whatever their number.
        if (!entries.empty())
            createMidiBank(entries, 0, *list);
        int32_t bank = 1;
        for (const fs::path& entry : entries)
            if (isDirectory(entry)) {
                const std::vector<fs::path> files = AM_FilesystemSupport::listDirectory(entry);
                createMidiBank(files, bank++, *list);
            }
        {
            std::lock_guard<std::mutex> guard(AM_InstanceRecs::lock());
            record->programList = list;
        }
        AM_MidiPrograms::publish(recordIndex, plugInId, std::move(list));
    }
    if (!saved.empty())
        setStateInfo(saved.data(), static_cast<int32_t>(saved.size()), 1);
}

void AM_AudioMan::createMidiBank(std::span<const fs::path> files, int32_t bank, AM_MidiProgramList& list) {
    AM_STD::logString("void AM_AudioMan::createMidiBank()");
    int32_t n = 0;
    if (paraMan != nullptr)
        reserveSnapshotRoom(*paraMan);
    for (const fs::path& path : files) {
        if (isDirectory(path))
            continue;
        const std::string extension = lowerExtension(path);
        if (extension != ".h2p" && extension != ".fxp")
            continue;
        const int32_t program = n++;
        if (!loadPreset(path.string().c_str())) {
            AM_STD::logFormat("MIDI program {}:{} left empty: '{}' could not be loaded", bank, program, path.string());
            continue;
        }
        if (paraMan == nullptr)
            continue;
        const std::string folderText = path.parent_path().string();
        for (int32_t fixed : {AM_ParaMan::kPFold, AM_ParaMan::kDFold}) {
            const int32_t index = paraMan->getFirstFixedIndex() + fixed;
            const ParamInfo* info = paraMan->paramInfo(index);
            if (info == nullptr || info->maxValue < 1.0f)
                continue;
            std::vector<char> cell(static_cast<size_t>(info->maxValue), 0);
            copyCut(cell.data(), cell.size(), folderText);
            paraMan->setParameterValueComplex(index, cell.data(), static_cast<int32_t>(cell.size()));
        }
        char display[300];
        AM_STD::sprintv(display, "%d:%d ", bank, program);
        std::string name = std::string(display) + path.stem().string();
        setPresetName(name.c_str());
        std::vector<char> stripped(name.begin(), name.end());
        stripped.push_back(0);
        AM_STD::stripExtension(stripped.data(), AM_MidiPrograms::kPresetExtensions);

        int32_t snapshotSize = 0;
        const uint8_t* snapshot = paraMan->writeBinarySnapshot(&snapshotSize);
        if (snapshot == nullptr || snapshotSize <= 0)
            continue;
        AM_MidiProgramEntry& entry = list.entries.emplace_back();
        entry.path = path;
        copyCut(entry.displayName, sizeof(entry.displayName), stripped.data());
        entry.bank = bank;
        entry.program = program;
        entry.snapshot.assign(snapshot, snapshot + snapshotSize);
    }
}

bool AM_AudioMan::loadPreset(const char* path) {
    if (path == nullptr || *path == 0) {
        AM_STD::logString("ERROR: Could not load preset - no path given");
        return false;
    }
    AM_STD::logFormat("void AM_AudioMan::loadPreset({})", path);
    try {
        const fs::path file(path);
        const std::string extension = lowerExtension(file);
        const bool nks = extension == ".nksf" || extension == ".nksfx";
        if (extension != ".h2p" && extension != ".fxp" && !nks)
            return refuse(path, "not a preset file type (.h2p, .fxp, .nksf, .nksfx)");
        std::error_code ec;
        const uintmax_t length = fs::file_size(file, ec);
        if (ec)
            return refuse(path, ec.message());
        if (length == 0)
            return refuse(path, "the file is empty");
        if (length > static_cast<uintmax_t>(AM_PresetText::kMaxTextSize))
            return refuse(path, "the file is too large");
        const AM_FileView view(file);
        if (view.size() != length)
            return refuse(path, "the file could not be read");
        const char* data = view.data();
        const auto size = static_cast<int32_t>(view.size());

        if (extension == ".h2p")
            return setStateInfo(data, size, 0) || refuse(path, "the preset text could not be read");

        if (extension == ".fxp") {
            // An opaque-chunk program: 'CcnK', byte size, 'FPCh', version, plug-in ID, plug-in
            // version, program count, 28 bytes of name, chunk size (all big-endian), the chunk.
            if (size < 60)
                return refuse(path, "the program file is shorter than its 60-byte header");
            if (std::memcmp(data, "CcnK", 4) != 0)
                return refuse(path, "not a VST program file (no 'CcnK')");
            if (std::memcmp(data + 8, "FPCh", 4) != 0)
                return refuse(path, "not an opaque-chunk program (no 'FPCh')");
            const uint32_t chunk = bigEndian32(data + 56);
            if (chunk == 0 || chunk > static_cast<uint32_t>(size - 60))
                return refuse(path, "the chunk size does not match the file");
            if (bigEndian32(data + 4) != chunk + 52)
                return refuse(path, "the program's byte size does not match its chunk");
            if (bigEndian32(data + 16) != static_cast<uint32_t>(plugInId))
                return refuse(path, "the program belongs to another plug-in");
            return setStateInfo(data + 60, static_cast<int32_t>(chunk), 0) ||
                   refuse(path, "the preset text could not be read");
        }

        if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "NIKS", 4) != 0)
            return refuse(path, "Not a NKS file");
        const AM_NksStateReader reader = AM_MidiPrograms::nksStateReader();
        if (reader == nullptr)
            return refuse(path, "NKS presets cannot be read by this build");
        std::string state, error;
        if (!reader(path, view.bytes(), plugInId, state, error))
            return refuse(path, error.empty() ? std::string("the NKS file could not be read") : error);
        if (state.empty() || state.size() > static_cast<size_t>(AM_PresetText::kMaxTextSize))
            return refuse(path, "the NKS file holds no usable plug-in state");
        return setStateInfo(state.data(), static_cast<int32_t>(state.size()), 0) ||
               refuse(path, "the preset text could not be read");
    } catch (const std::exception& e) {
        return refuse(path, e.what());
    }
}

bool AM_AudioMan::getMidiProgramName(int32_t bank, int32_t program, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0)
        return false;
    AM_MidiPrograms::beginUse();
    const AM_MidiProgramEntry* entry = AM_MidiPrograms::findPublished(plugInId, bank, program);
    if (entry != nullptr)
        copyCut(buffer, static_cast<size_t>(size), entry->displayName);
    AM_MidiPrograms::endUse();
    return entry != nullptr;
}
