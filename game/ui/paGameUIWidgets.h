#pragma once
// The game UI's widget classes as far as they are built: the least forms of
// the scorecard widgets. The registration root runs this at its place for
// the game UI's widgets.
class paLuaTableScope;

void luaRegisterGameUIWidgets(paLuaTableScope& scope);
