#pragma once
// The plug-in factory a VST 3 module hands to its host: the maker's information, a list of
// registered classes (each with a plain creation function) and instance creation through them.
// Registration happens while the factory is built, before it is handed out; after that every
// operation only reads the list, from any thread. Reference counting is atomic with respect to
// the process-wide factory slot (acquireShared), so a release on one thread and a lookup on another
// never hand out a factory that is being destroyed.
#include <vector>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"

namespace Steinberg {

class CPluginFactory : public IPluginFactory3 {
public:
    // Makes an instance with one reference held by the caller, or null.
    using CreateFunction = FUnknown* (*)(void* context);

    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();

    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    // Adds a class. False (and nothing added) for a null record or a class ID that is already
    // registered. The three record kinds fill the same entry; texts a kind lacks stay empty.
    bool registerClass(const PClassInfo* info, CreateFunction create, void* context = nullptr);
    bool registerClass(const PClassInfo2* info, CreateFunction create, void* context = nullptr);
    bool registerClass(const PClassInfoW* info, CreateFunction create, void* context = nullptr);
    bool isRegistered(const TUID cid) const;
    void removeAllClasses();

    // The process-wide factory with one more reference for the caller: the existing one, or a new
    // one made by `build` (which registers the classes) on the first call or after the last
    // reference went. Null when `build` gives null.
    static IPluginFactory* acquireShared(CPluginFactory* (*build)());

    // FUnknown
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE;
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE;
    uint32 PLUGIN_API release() SMTG_OVERRIDE;

    // IPluginFactory
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE;
    int32 PLUGIN_API countClasses() SMTG_OVERRIDE;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) SMTG_OVERRIDE;
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE;

    // IPluginFactory2
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) SMTG_OVERRIDE;

    // IPluginFactory3
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) SMTG_OVERRIDE;
    tresult PLUGIN_API setHostContext(FUnknown* context) SMTG_OVERRIDE;

private:
    struct ClassEntry {
        PClassInfo2 info8;
        PClassInfoW info16;
        CreateFunction create;
        void* context;
    };

    bool addEntry(const PClassInfo2& info8, const PClassInfoW& info16, CreateFunction create, void* context);
    const ClassEntry* entryAt(int32 index) const;

    PFactoryInfo factoryInfo_;
    std::vector<ClassEntry> classes_;
    uint32 refCount_ = 1;
};

}  // namespace Steinberg
