#pragma once
// Changes the textures of shader parameter collections without stalls: a
// collection asks for a texture by name, the service starts the load, the
// old texture stays while it loads, and the first update after it has
// loaded swaps it in. A request takes two updates at least. Scripts may ask
// to be called once nothing is pending. One service, made at start-up and
// updated by the loader pump every frame; main thread only.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>
#include <vector>

class CShaderParameterCollection;
class CTexture2;
class paTextureManager;

class CTextureSwapService {
public:
    // Becomes the instance.
    explicit CTextureSwapService(paTextureManager* textureManager);
    ~CTextureSwapService();
    CTextureSwapService(const CTextureSwapService&) = delete;
    CTextureSwapService& operator=(const CTextureSwapService&) = delete;

    // The one service; null before construction and after shutdown.
    static CTextureSwapService* instance();

    // The collection wants the named texture: its entry takes the name, or
    // a new entry is appended. The collection moves to the head of the list.
    void request(CShaderParameterCollection* collection, const paString& name);
    // The collection's entry wants nothing (it finishes at the next update).
    void cancel(CShaderParameterCollection* collection);
    // A collection that ends: its entry goes and it leaves the list.
    void forget(CShaderParameterCollection* collection);
    // Starts loads, swaps loaded textures in, finishes entries; then, when
    // nothing is pending, calls the completion callbacks.
    void update();
    // Called once nothing is pending: stored now, or called at once.
    void addCompletionCallback(lua_State* L, int index);
    void fireCompletionCallbacks();
    // Gives back every loading texture, unlinks every collection, drops the
    // callbacks uncalled and the entries; the instance becomes null.
    void shutdown();

    int32_t entryCount() const { return int32_t(m_entries.size()); }
    int32_t callbackCount() const { return int32_t(m_callbacks.size()); }
    CShaderParameterCollection* firstCollection() const { return m_collections; }

private:
    struct Entry {
        paString currentName;
        paString loadingName;
        paString requestedName; // empty when cancelled
        CShaderParameterCollection* collection; // null once it ended
        CTexture2* loadingTexture;              // holds the load's reference
        bool finished;
    };
    int32_t findEntry(const CShaderParameterCollection* collection) const;
    void moveToHead(CShaderParameterCollection* collection);
    void unlink(CShaderParameterCollection* collection);
    // One step of an entry; true when it finished.
    bool step(int32_t index);
    // True when the texture will never load: the manager knows no such
    // asset, or dropped its data.
    static bool cannotLoad(const CTexture2* texture);

    paTextureManager* m_textureManager; // lifetime: the application's, outliving the service
    std::vector<Entry> m_entries;
    std::vector<paLuaRef> m_callbacks;
    lua_State* m_L = nullptr; // lifetime: the main thread of the callbacks' state
    CShaderParameterCollection* m_collections = nullptr; // lifetime: collections leave the list when they end
    int32_t m_updating = 0;
};

PA_LUA_CLASS(CTextureSwapService, g_CTextureSwapServiceClassInfo);
extern int32_t g_CTextureSwapServiceRegistration;
void luaRegisterCTextureSwapService(paLuaTableScope& scope);
