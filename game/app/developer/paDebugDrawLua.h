#pragma once
// The scripts' debug drawing: global functions named debugDraw*, with
// debugExpire and debugRender, that convert their arguments and hand them
// to the debug renderer (paDebugDraw.h). Without an installed renderer
// they check their arguments and draw nothing.
class paLuaTableScope;

void luaRegisterDebugDraw(paLuaTableScope& scope);
