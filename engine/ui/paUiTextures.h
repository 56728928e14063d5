#pragma once
// The textures widgets hold: each holds one reference of its own, taken
// when it loads or is handed a texture and given back when it lets go.
// Loads go through the engine's "textureManager" service.
struct lua_State;
class CEngineServices;
class CTexture2;
class paTextureManager;

// The engine's texture manager, or null (no engine, or none there).
paTextureManager* uiTextureManager(CEngineServices* engine);

// The named texture with one reference for the caller, through the engine's
// texture manager; without one, the Lua error "<method>: the engine has no
// textureManager service".
CTexture2* luaLoadUiTexture(lua_State* L, CEngineServices* engine, const char* name, const char* method);

// Gives back the reference `texture` holds, if any, and clears it.
void releaseUiTexture(CTexture2*& texture);
// Makes `slot` hold `texture` (whose reference the caller hands over),
// giving back the one it held.
void replaceUiTexture(CTexture2*& slot, CTexture2* texture);
// Makes `slot` hold a reference of its own to `texture` (the caller keeps
// its one), giving back the one it held.
void holdUiTexture(CTexture2*& slot, CTexture2* texture);
