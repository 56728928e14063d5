#pragma once
// The registration root: fills the table of natives that the bootstrap
// publishes as the global `native`, in a fixed order: the flags
// "debughooks" and "editor", the utility natives, every bound class, enum,
// value type and function group of the program, then whatever is left on the
// registration list, then the widget classes, the value adapters and the
// flowchart pools.
//
// An entry whose subsystem is not built yet registers nothing; its place in
// the order is kept in the table of paLuaNativeLibrary.cpp, where its
// registration function goes once the subsystem exists.
class paCommandLine;
class paLuaTableScope;

// The scope's table is on top; the stack is left as it was.
void luaRegisterNativeLibrary(paLuaTableScope& scope, const paCommandLine* options);
