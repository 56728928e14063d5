/*
 * Hands out texture packs and texture references that carry only a name, and answers the scene
 * library's lookups the same way. Each load makes a new object, even for a name asked for before.
 * With a file system it also owns a stream, whose queue alone decides whether it is busy.
 */
#include "engine/render/textures/CTextureManager.h"

#include "engine/asset/content/paTextureStream.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/scene/host/PSceneHost.h"

#include <new>

// The renderer and the notifier are for textures made on the device, which
// are not built yet.
CTextureManager::CTextureManager(CBlobManager* blobs, CRenderInterface*, paAssetNotifier*, paFileSystem* files)
    : m_blobs(blobs)
{
    if (files)
        m_stream = new (paAlloc(sizeof(paTextureStream))) paTextureStream(files, blobs);
}

CTextureManager::~CTextureManager()
{
    // Clears the source only while it is still this manager, so one installed later is kept.
    if (sceneTextureSource() == this)
        setSceneTextureSource(nullptr);
    if (m_stream) {
        // Built by placement new in paAlloc memory, so it is destroyed by hand and freed with
        // paFree.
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

paReleasable* CTextureManager::findTexture(const char* name, uint32_t)
{
    return load(name);
}

const char* CTextureManager::textureName(const paReleasable* texture)
{
    return static_cast<const CTexture2*>(texture)->getName().c_str();
}

bool CTextureManager::isBusy() const { return m_stream && m_stream->getQueuedCount() > 0; }

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTextureManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTextureManager, g_CTextureManagerRegistration);

void luaRegisterCTextureManager(paLuaTableScope& scope)
{
    luaBeginClass<CTextureManager>(scope, "CTextureManager");
}
