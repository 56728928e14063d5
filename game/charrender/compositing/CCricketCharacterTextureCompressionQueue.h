#pragma once
// Spreads the players' final map passes over frames: each step finishes
// the item started at the step before (if the compressor says it is done)
// and starts the item at the front. When an item finishes, the last queued
// item moves to the front, so after the first item the order is not first
// in, first out.
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>

class CCricketCharacterTextureCompressor;
class CRenderInterface;
class CTexture2;
class PRenderInterface;

// What a queued object does. kind is the client's own number (the
// character visual: 0 skin colour map, 1 skin normal map, 2 decal map).
class CTextureCompressionClient {
public:
    virtual ~CTextureCompressionClient() = default;
    // Draws the item; *source is the texture drawn into and *target the
    // one the item ends up in. The result is not used.
    virtual bool beginCompression(PRenderInterface* renderInterface, int32_t kind, CTexture2** source,
                                  CTexture2** target) = 0;
    virtual void onCompressionComplete(int32_t kind) = 0;
};

class CCricketCharacterTextureCompressionQueue {
public:
    struct Item {
        CTextureCompressionClient* client; // lifetime: the client's; it stays until its completion
        int32_t kind;
    };

    CCricketCharacterTextureCompressionQueue(CCricketCharacterTextureCompressor* compressor, int32_t capacity);
    CCricketCharacterTextureCompressionQueue(const CCricketCharacterTextureCompressionQueue&) = delete;
    CCricketCharacterTextureCompressionQueue& operator=(const CCricketCharacterTextureCompressionQueue&) = delete;

    // Queues the pair unless it is queued already; false, nothing queued,
    // when the queue is full.
    bool add(CTextureCompressionClient* client, int32_t kind);
    void step(PRenderInterface* renderInterface);
    // Forgets every item of a client that is going, the one in progress
    // too (its completion is not reported).
    void removeClient(CTextureCompressionClient* client);

    int32_t count() const { return m_items.getCount(); }
    int32_t capacity() const { return m_items.getCapacity(); }
    const Item& item(int32_t index) const { return m_items[index]; }
    bool inProgress() const { return m_currentTarget != nullptr; }
    CTexture2* currentSource() const { return m_currentSource; }
    CTexture2* currentTarget() const { return m_currentTarget; }
    CCricketCharacterTextureCompressor* compressor() const { return m_compressor.get(); }

private:
    paGrowArray<Item> m_items{0};
    CTexture2* m_currentSource = nullptr; // lifetime: the client's; only handed back to it
    CTexture2* m_currentTarget = nullptr; // lifetime: the client's; only tested
    paLuaWatched<CCricketCharacterTextureCompressor> m_compressor;
};

PA_LUA_CLASS(CCricketCharacterTextureCompressionQueue, g_CCricketCharacterTextureCompressionQueueClassInfo);
extern int32_t g_CCricketCharacterTextureCompressionQueueRegistration;
// "CCricketCharacterTextureCompressionQueue"(compressor, capacity) with
// step(renderInterface).
void luaRegisterCCricketCharacterTextureCompressionQueue(paLuaTableScope& scope);
