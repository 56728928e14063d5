/*
 * Hands out textures and packs by name and owns the optional reader of replacement textures.
 * Nothing is cached, so two loads of one name give two objects, each with its own reference to
 * release.
 */
#include "engine/render/CTextureManager.h"

#include "engine/asset/paTextureStream.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/render/CTexture2.h"
#include "engine/render/CTexturePack.h"
#include "engine/luabind/paLuaBind.h"

#include <new>

CTextureManager::CTextureManager(CBlobManager* blobs, CRenderInterface* renderer, paAssetNotifier* notifier,
                                 paFileSystem* files)
    : m_blobs(blobs), m_renderer(renderer), m_notifier(notifier), m_files(files)
{
    if (files)
        m_stream = new (paAlloc(sizeof(paTextureStream))) paTextureStream(files, blobs);
}

CTextureManager::~CTextureManager()
{
    if (m_stream) {
        // The reader was built by placement new in paAlloc memory, so its destructor is run by
        // hand before paFree; a plain delete would not match that allocation.
        m_stream->~paTextureStream();
        paFree(m_stream);
    }
}

CTexturePack* CTextureManager::loadPack(const char* name)
{
    return new CTexturePack(m_blobs, name);
}

CTexture2* CTextureManager::load(const char* name)
{
    return new CTexture2(paString::fromCString(name));
}

// Without a file system there is no reader, and the answer is false.
bool CTextureManager::isBusy() const { return m_stream && m_stream->getQueuedCount() > 0; }

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTextureManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTextureManager, g_CTextureManagerRegistration);

void luaRegisterCTextureManager(paLuaTableScope& scope)
{
    luaBeginClass<CTextureManager>(scope, "CTextureManager");
}
