/*
 * Loads textures and moves their references in and out of widget slots; holding is an added
 * reference followed by a replace.
 */
#include "engine/ui/paUiTextures.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"

paTextureManager* uiTextureManager(CEngineServices* engine)
{
    return engine ? static_cast<paTextureManager*>(engine->findService("textureManager")) : nullptr;
}

CTexture2* luaLoadUiTexture(lua_State* L, CEngineServices* engine, const char* name, const char* method)
{
    paTextureManager* textures = uiTextureManager(engine);
    // The Lua error does not return, so the load below has a manager.
    if (!textures)
        luaL_error(L, "%s: the engine has no textureManager service", method);
    return textures->load(name);
}

void releaseUiTexture(CTexture2*& texture)
{
    if (texture)
        texture->unload();
    texture = nullptr;
}

void replaceUiTexture(CTexture2*& slot, CTexture2* texture)
{
    CTexture2* old = slot;
    slot = texture;
    if (old)
        old->unload();
}

void holdUiTexture(CTexture2*& slot, CTexture2* texture)
{
    // Added before the old one goes, or re-holding the same texture could drop its last reference.
    if (texture)
        texture->addRef();
    replaceUiTexture(slot, texture);
}
