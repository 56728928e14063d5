#pragma once
// The base of every asset an asset manager keeps: a named, reference-counted
// object that loads in stages. startLoad queues the work, finalize is polled
// until the data is in, bind until the asset is usable; the manager drives
// the stages from its "Finalize" and "Binding" queues.
#include "engine/asset/base/CIAsset.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "platform/sys/atomic.h"

#include <cstddef>
#include <cstdint>

class paAssetManager;
class PRenderInterface;

enum paAssetState : int32_t {
    kAssetAdded = 0,
    kAssetLoading = 2,
    kAssetReady = 3,
    kAssetFailed = 4,
};

// Answers of finalize and bind.
enum paAssetStep : int32_t {
    kAssetStepNotYet = 0,
    kAssetStepDone = 1,
    kAssetStepFailed = 2,
    kAssetStepEndPass = 3, // the asset has left the queue; the pass ends
};

// What a bind step gets: the budget of its pass and when the pass began,
// both in seconds, so a long bind can stop early and answer 0.
struct paBindBudget {
    double seconds;
    double startTime;
};

// What an asset is: one per asset class, compared by address, so that a
// lookup by name answers only an asset of the kind its caller casts to (a
// script chooses names, and a name may end in another kind's suffix). The
// name is for messages.
struct paAssetKind {
    const char* name;
};

class CAssetBase : public CIAsset {
public:
    CAssetBase() = default;
    CAssetBase(const CAssetBase&) = delete;
    CAssetBase& operator=(const CAssetBase&) = delete;

    bool isLoaded() override { return getState() > kAssetLoading; }
    const char* getName() override { return m_assetName.c_str(); }
    // Destroys the asset and frees its memory.
    virtual void destroy();
    // 1 when loading has started; anything else fails the asset.
    virtual int32_t startLoad() = 0;
    virtual int32_t finalize() = 0;
    virtual int32_t bind(const paBindBudget& budget, PRenderInterface* renderInterface) = 0;
    // Once, when the asset becomes ready.
    virtual void onReady();
    // Frees the asset's data; 1 when it may now be destroyed.
    virtual int32_t unload() = 0;
    // The class's kind (its static kAssetKind, which paAssetManager's
    // findAssetOf reads).
    virtual const paAssetKind& getKind() const = 0;

    void addReference();
    // Gives one reference back to the manager.
    void release();

    const paString& getAssetName() const { return m_assetName; }
    const paString& getFileName() const { return m_fileName; }
    // The file name after its last '/'.
    const char* getShortName() const;
    // Waiting threads read the state while the owner's passes change it.
    int32_t getState() const { return plat::atomicLoad(&m_state); }
    bool isReadyForUse() const { return getState() == kAssetReady; }
    bool isFinishedLoading() const { return getState() > kAssetLoading; }
    int32_t getRefCount() const { return m_refCount; }
    paAssetManager* getManager() const { return m_manager; }

    // References that scripts took (loadBlob, addReference) and may give back.
    int32_t getScriptReferences() const { return m_scriptReferences; }
    void addScriptReference() { ++m_scriptReferences; }
    void dropScriptReference() { --m_scriptReferences; }

    // Assets live in the engine's global heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);

protected:
    // Also kills the userdata scripts hold for the asset.
    virtual ~CAssetBase();

private:
    friend class paAssetManager;
    friend class paAssetQueue;

    void setState(int32_t state) { plat::atomicStore(&m_state, state); }

    CAssetBase* m_next = nullptr;
    CAssetBase** m_link = nullptr; // the link that points here; null when in no queue
    volatile int32_t m_state = kAssetAdded;
    paString m_assetName;
    paString m_fileName;
    paAssetManager* m_manager = nullptr;
    volatile int32_t m_refCount = 0;
    int32_t m_scriptReferences = 0;
};
PA_LUA_CLASS(CAssetBase, g_CAssetBaseClassInfo);

extern int32_t g_CAssetBaseRegistration;
void luaRegisterCAssetBase(paLuaTableScope& scope);

// Makes a destroyed object's userdata dead (under the class it was pushed
// as), so scripts that still hold it get an argument error; nothing when no
// Lua state is open.
void luaForgetAssetPointer(const paLuaClassInfo* info, const void* object);
