#pragma once
// Pushes used by the renderer's Lua binding: a file system as a CFileSystem
// and the graphics settings as a CGraphicsSettings (nil for null).
// CApplication::registerNativeServices builds the rest of the services table.
struct lua_State;
class CGraphicsSettings;
class paFileSystem;

int luaPushFileSystem(lua_State* L, paFileSystem* files);
int luaPushGraphicsSettings(lua_State* L, CGraphicsSettings* settings);
