#pragma once
// The scripts' handle on the process's one post-processing library
// (paPostProcessing): the first handle made creates the library, every
// handle shares it, and the last one disposed or collected destroys it.
#include "engine/luabind/paLuaObjectHandle.h"

#include <cstdint>

class CIAsset;
class CPostProcessing;
class CRenderInterface;
class CRendertargetPool;
class CTexture2;
class PRenderInterface;
class paAssetManager;
class paAssetNotifier;
class paPostProcessing;
PA_LUA_CLASS(CPostProcessing, g_CPostProcessingClassInfo);

class CPostProcessing final : public paLuaObjectHandle {
public:
    // renderInterface is the scene library's back end the passes draw with.
    CPostProcessing(PRenderInterface* renderInterface, paAssetManager* manager, paAssetNotifier* notifier,
                    CIAsset* wait, CRendertargetPool* pool, int32_t width, int32_t height);
    // The handle's share goes as dispose gives it back.
    ~CPostProcessing() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CPostProcessingClassInfo)

    // Null once disposed.
    paPostProcessing* library() const { return m_library; }
    // Gives the handle's share back; a second call does nothing.
    void dispose();

    static void createDownsampleChain(CRendertargetPool* pool, CTexture2* texture, int32_t levels,
                                      int32_t countPerLevel);

private:
    paPostProcessing* m_library; // lifetime: shared; counted by acquire until dispose
};

extern int32_t g_CPostProcessingRegistration;
// "CPostProcessing"(render interface, asset manager, asset notifier, asset
// or nil, render-target pool, width, height): createDownsampleChain,
// initializeTargets, unhookTextures, dispose.
void luaRegisterCPostProcessing(paLuaTableScope& scope);
