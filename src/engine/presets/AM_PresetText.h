#pragma once
// The instrument's complete state as text: the writer turns the parameter manager's registry and
// the modules' values into a text preset (metadata comment, "#" directives, one section per
// module, lock lines and the encoded binary section of complex parameters), and the reader loads
// such a text (a preset file, a host state or one module's section) back into the engine,
// adapting older and foreign presets on the way.
//
// Threads: one AM_PresetText serves one engine and is used by one thread at a time (the host's
// or the editor's); the engine may render meanwhile, and every value change goes through the
// parameter manager, which makes changes of a load immediate.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AM_ParaMan;
class AM_ParaManServices;
class AM_AudioObject;
struct ParamInfo;

// Converts presets of a sibling product; the audio manager keeps one per product name.
class AM_PresetAdapter {
public:
    virtual ~AM_PresetAdapter() = default;
    virtual void beginImport() {}
    // False: parameters the preset does not mention keep their values.
    virtual bool defaultsApply() { return true; }
    virtual void setPatchVersion(int32_t version) { (void)version; }
    // True: the adapter maps the keys of this section.
    virtual bool takesSection(const char* sectionName) { (void)sectionName; return false; }
    // This product's key for a key of a section the adapter took; the key itself when unchanged.
    virtual std::string mapKey(const char* sectionName, const char* key) { (void)sectionName; return key; }
    virtual void finishImport() {}
};

// Compiles and runs script code embedded in a preset ("<? ... ?>") against the engine.
class AM_PresetScriptHost {
public:
    virtual ~AM_PresetScriptHost() = default;
    // code starts right after "<?" and runs to the end of the text. Answers how many characters
    // of code were consumed (through the closing "?>"); line is the text's line number, advanced
    // by the lines the code spans. currentModule is the object index of the section being read,
    // -1 for none.
    virtual size_t compileAndRun(std::string_view code, int32_t& line, int32_t currentModule) = 0;
    // The read ended: whatever the first compileAndRun created may go.
    virtual void release() {}
};

// What the writer and reader need of the audio manager beyond the parameter manager's services.
// Every operation has a neutral answer, so a test or a tool overrides only what it uses.
class AM_PresetTextHooks {
public:
    virtual ~AM_PresetTextHooks() = default;
    // The preset adapter registered for a product name, or null.
    virtual AM_PresetAdapter* findAdoptedObject(const char* productName) { (void)productName; return nullptr; }
    virtual void setOption(int32_t option, int32_t value) { (void)option, (void)value; }
    virtual int32_t getOption(int32_t option) { (void)option; return 0; }
    // The value of the audio preference "Auto Tag Features" ("off", "on load", "if empty").
    virtual std::string autoTagFeatures() { return "off"; }
    // The feature text computed from the loaded sound, when the manager offers one.
    virtual bool computeFeatureText(std::string& text) { (void)text; return false; }
    // The plug-in's id, for the name of the state dump file.
    virtual uint32_t getPluginId() { return 0; }
};

class AM_PresetText {
public:
    // The piece receiver of createSetting.
    using PieceCallback = void (*)(AM_ParaMan* paraMan, const char* text, void* context);

    enum Mode : int32_t { kPresetFile = 0, kCompleteState = 1, kModuleSection = 2 };

    // Limits on what a text may ask for.
    static constexpr int32_t kMaxBinaryBytes = 1000000;
    static constexpr int32_t kMaxSources = 4096;
    static constexpr int32_t kMaxTextSize = 64 * 1024 * 1024;
    static constexpr int32_t kMaxNesting = 7;

    // hooks may be null (neutral answers).
    AM_PresetText(AM_ParaMan& paraMan, AM_ParaManServices& services, AM_PresetTextHooks* hooks);
    ~AM_PresetText();
    AM_PresetText(const AM_PresetText&) = delete;
    AM_PresetText& operator=(const AM_PresetText&) = delete;

    void setScriptHost(AM_PresetScriptHost* host) { scriptHost_ = host; }
    // Option lines ("!EDITOR=YES", ...) are honoured only for the product's own built-in texts.
    void enableOptionLines(bool on) { optionLines_ = on; }

    // ---- writer ----
    // Emits the setting text piece by piece (one line or one metadata text per call).
    void createSetting(PieceCallback callback, void* context);
    // The complete state: the header line (when given), the setting text, padding and the binary
    // section. Valid until the next call; *size gets the reported size.
    const char* writeBinaryState(int32_t* size, const char* header);
    // Writes the records of every complex parameter that the last createSetting numbered into
    // the buffer (which must hold binaryByteCount() bytes); answers the bytes written.
    int32_t prepareRawParameters(uint8_t* buffer, int32_t capacity);
    int32_t binaryByteCount() const { return binaryCount_; }

    // ---- reader ----
    // Loads a text of size bytes (it ends at its first NUL) in one of the three modes, whole or
    // not at all: a text that is damaged (no text, UTF-16, no module section, a cut last line, a
    // damaged binary section, a block line without its record or with a record of another size)
    // is refused before anything is applied: the answer is false and the reason is logged.
    // Problems of single lines are logged (a few per read) and the line is skipped.
    bool readSetting(const char* text, int32_t size, int32_t mode);
    // readSetting's checks alone: true when readSetting would load the text. Changes nothing.
    bool checkSetting(const char* text, int32_t size, int32_t mode);
    // The revision of the last text read (12001 when it had none).
    int32_t getLoadedRevision() const { return loadedRevision_; }

private:
    struct Reader;
    friend struct Reader;

    // Writer steps.
    void emit(const char* text);
    void writeMetadata();
    void writeParameters();
    std::string sectionName(AM_AudioObject* owner, int32_t ownerIndex, bool selected) const;
    void dumpState(const char* data, int32_t size);

    // Shared helpers.
    int32_t fixedIndex(int32_t fixed) const;
    char* fixedText(int32_t fixed, int32_t* capacity) const;
    AM_AudioObject* objectOf(int32_t objectIndex) const;
    std::string moduleShortName(int32_t objectIndex) const;
    int32_t selectedModule() const;
    AM_PresetTextHooks& hooks() const;

    AM_ParaMan& para_;
    AM_ParaManServices& services_;
    AM_PresetTextHooks* hooks_ = nullptr;
    AM_PresetScriptHost* scriptHost_ = nullptr;
    bool optionLines_ = false;

    // Writer state.
    PieceCallback callback_ = nullptr;
    void* context_ = nullptr;
    int32_t binaryCount_ = 0;
    int32_t ordinal_ = 0;
    std::vector<char> text_;
    std::vector<uint8_t> records_;

    // Reader state.
    int32_t level_ = 0;
    int32_t loadedRevision_ = 12001;
    std::vector<uint8_t> decoded_[kMaxNesting + 1];
};
