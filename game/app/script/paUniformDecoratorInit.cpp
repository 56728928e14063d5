#include "game/app/script/paUniformDecoratorInit.h"

#include "engine/asset/paAssetManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "game/app/states/CGameEngine.h"
#include "game/charrender/decorator/CUniformDecorator.h"

namespace {

void luaDecoratorInit(CUniformDecorator& self, lua_State* L, CGameEngine* engine, CDatabase* shaders)
{
    if (self.isDisposed())
        luaL_error(L, "CUniformDecorator:init: the decorator is disposed");
    auto* renderer = static_cast<CRenderInterface*>(engine->findService("renderInterface"));
    self.init(renderer ? renderer->getBackEnd() : nullptr,
              static_cast<CFontRenderer*>(engine->findService("fontRenderer")),
              static_cast<paAssetManager*>(engine->findService("assetManager")), shaders);
}

} // namespace

PA_LUA_REGISTRATION(luaRegisterCUniformDecoratorInit, g_CUniformDecoratorInitRegistration);

void luaRegisterCUniformDecoratorInit(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CUniformDecoratorRegistration);
    luaContinueClass<CUniformDecorator>(scope).method("init", &luaDecoratorInit);
}
