#pragma once
// The asset notifier: callbacks that native code and scripts attach to an
// asset still loading, run when the asset's owner reports it loaded or
// cancelled. A callback attached to an asset that has loaded runs at once.
//
// When an asset finishes, its first callback runs first and the others follow
// from the newest to the oldest. Callbacks that add callbacks may nest at
// most 8 deep on one thread; deeper is a fatal error. The notifier is used by
// one thread at a time and takes no lock.
#include "engine/asset/base/CIAsset.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paLuaFunction;

using paAssetCallbackFn = void (*)(CIAsset* asset, void* userData);
using paAssetJoinFn = void (*)(void* userData);

struct paAssetCallback {
    const char* name; // a label, interned; may be null
    CIAsset* asset;
    paAssetCallbackFn onLoaded;
    paAssetCallbackFn onCancelled;
    void* userData;
};

// The notifications an asset's owner sends.
class paAssetNotification {
public:
    virtual ~paAssetNotification() = default;
    // Runs the asset's onLoaded callbacks; answers how many callbacks ran.
    virtual int32_t loaded(CIAsset* asset) = 0;
    virtual void cancelled(CIAsset* asset) = 0;
};

class paAssetNotifier : public paAssetNotification, public paLoadSource {
public:
    static constexpr int32_t kPoolSize = 8192;
    static constexpr int32_t kMaxNesting = 8;

    explicit paAssetNotifier(const char* name);
    ~paAssetNotifier() override;
    paAssetNotifier(const paAssetNotifier&) = delete;
    paAssetNotifier& operator=(const paAssetNotifier&) = delete;

    void addCallback(const paAssetCallback& record);
    // onCancelled may be absent (an invalid view).
    void addLuaCallback(CIAsset* asset, const paLuaFunction& onLoaded, const paLuaFunction& onCancelled);
    // addLuaCallback for a script: callbacks nested deeper than kMaxNesting
    // and a callback with no room to wait raise Lua errors in L instead of
    // the fatal stops native callers get.
    void luaAddCallback(lua_State* L, CIAsset* asset, const paLuaFunction& onLoaded,
                        const paLuaFunction& onCancelled);
    // Runs function(userData) once after every non-null asset of the array
    // has loaded; never when one of them is cancelled.
    void addJoinCallback(CIAsset* const* assets, int32_t count, paAssetJoinFn function, void* userData);

    int32_t loaded(CIAsset* asset) override;
    void cancelled(CIAsset* asset) override;

    // Assets with waiting callbacks, plus the join count.
    int32_t getPendingCount() override;
    void printPending() override;
    // Drops every waiting callback without running it.
    void stop() override;
    const char* getName() override;

    // Scripts count outstanding work with these; a name keeps its own count
    // (removed at 0). Decrementing a name that has no count changes only the
    // total.
    void joinIncrement(const paString* name);
    void joinDecrement(const paString* name);
    int32_t getJoinCount() const { return m_joinCount; }
    int32_t getNamedJoinCount(const paString& name) const;

    int32_t getInUse() const { return m_inUse; }
    int32_t getMostInUse() const { return m_mostInUse; }
    const char* getNotifierName() const { return m_name; }

private:
    struct Node;
    struct WaitingSlot {
        CIAsset* asset;
        Node* first;
    };
    struct JoinNameSlot {
        paString name;
        int32_t count;
    };

    Node* takeNode();
    void attach(CIAsset* asset, Node* node);
    void releaseNode(Node* node);
    // Takes the asset's list out of waiting; null when it has none.
    Node* detach(CIAsset* asset);
    // Runs the callbacks of the asset's list for the outcome (loaded or
    // cancelled), Lua first, and frees the nodes; answers how many ran.
    int32_t runCallbacks(CIAsset* asset, bool loaded);

    Node* m_pool;
    Node* m_free;
    int32_t m_inUse;
    int32_t m_mostInUse;
    char m_name[65];
    paHashMap<WaitingSlot, paPointerKey<CIAsset>> m_waiting;
    int32_t m_joinCount;
    paHashMap<JoinNameSlot, paStringKey> m_joinNames;
};
PA_LUA_CLASS(paAssetNotifier, g_CAssetNotifierClassInfo);

extern int32_t g_CAssetNotifierRegistration;
void luaRegisterCAssetNotifier(paLuaTableScope& scope);
