#pragma once
// Shader globals: the 27 engine-wide shader parameters (gamma, glow
// thresholds, the camera position, sky colours, field textures, ...) made
// once at start-up as named SHADERPARAMETEROBJECTs and linked into the
// scene library's list of named parameter objects, so that shader groups
// declaring a parameter of one of these names read the global. Every write
// stores first and then takes a new change stamp. Also the render-target
// scalar state behind "VPosToRTScaledViewport". Main thread only.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CTexture2;
class PDatabase;
class PShaderParameterObject;

constexpr int32_t kShaderGlobalCount = 27;

// Makes the 27 globals in the database with their start values; a global
// that cannot be made or linked is a fatal stop.
void createShaderGlobals(PDatabase* database);
// Whether createShaderGlobals has made them (and destroyShaderGlobals not
// forgotten them since).
bool shaderGlobalsMade();
// Unlinks the globals and forgets their objects (before their database
// goes); their textures are given back.
void destroyShaderGlobals();
// The table index of exactly that name (case-sensitive), else -1.
int32_t shaderGlobalIndex(const char* name);
const char* shaderGlobalName(int32_t index);
// Whether the name is one of the texture globals ("field_grass", ...), so a
// texture may be published under it.
bool shaderGlobalIsTexture(const char* name);
// The global's object; a name outside the table, or globals not made yet,
// is a fatal stop (native callers only: scripts get a Lua error).
PShaderParameterObject* findShaderGlobal(const char* name);
// Value kind, data type float; then a new stamp.
void setShaderGlobalFloat(const char* name, float value);
// Value kind, data type float4.
void setShaderGlobalVec4(const char* name, float x, float y, float z, float w);
// Texture kind, data type none; the global holds a reference of its own.
void setShaderGlobalTexture(const char* name, CTexture2* texture);

// The render-target size shaders see. Full size starts at 1280 x 720; the
// scaled size is unset (0) until the first update.
struct paRenderTargetScalar {
    int32_t fullWidth = 1280;
    int32_t fullHeight = 720;
    int32_t scaledWidth = 0;
    int32_t scaledHeight = 0;
    bool locked = false;
    bool resetRequested = false;
};
const paRenderTargetScalar& renderTargetScalar();
// Records the size (unless locked) and writes "VPosToRTScaledViewport".
void updateRenderTargetScalar(int32_t width, int32_t height, bool allowScaling);
void requestRenderTargetScalarReset();
// Scaled size = full size less 32 pixels a column and 24 a row (at least 1,
// at most the full size); later updates keep the full size until unlocked.
void lockRenderTargetScalar(int32_t columns, int32_t rows);
void unlockRenderTargetScalar();
// The start state again (tests).
void resetRenderTargetScalar();

extern int32_t g_ShaderGlobalsRegistration;
// setShaderGlobalFloat, setShaderGlobalVec3, setShaderGlobalVec4,
// setShaderGlobalTexture, getShaderGlobalFloat, getShaderGlobalVec3,
// unsetShaderGlobalTexture, shaderGlobalIsRegistered; also binds
// CShaderParameterCollection and CTextureSwapService.
void luaRegisterShaderGlobals(paLuaTableScope& scope);
