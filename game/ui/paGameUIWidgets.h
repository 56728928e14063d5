#pragma once
// The game widget hub: the one registration of the front-end and in-game
// widget classes that are not on the start-up registration list, and the
// native function "CreateFrontendUtilTexture". The registration root runs
// it last, while the table that becomes `native` is on top of the stack,
// so the bases its classes derive from exist already.
class paLuaTableScope;

void registerGameWidgetClasses(paLuaTableScope& scope);
