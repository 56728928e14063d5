/*
 * Keeps a fixed table of named shader values that native code and Lua scripts read and write by
 * name. A name is looked up to a table index, and that index picks the same slot in the
 * definitions, the objects and their list entries. Value writes end in storeWords and texture
 * writes in storeTexture; both replace the whole value and stamp it last. createShaderGlobals must
 * run before a value is read or written. The render-target size kept beside the table is published
 * through the same path.
 */
#include "engine/render/shaders/paShaderGlobals.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "engine/render/shaders/CTextureSwapService.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

namespace {

// Data type ids of the scene library.
constexpr int32_t kFloat = 0;
constexpr int32_t kFloat3 = 2;
constexpr int32_t kFloat4 = 3;
constexpr int32_t kFloat4x4 = 30;
constexpr int32_t kNoData = 37;
// Value kinds of a global: a plain value, or a texture.
constexpr int32_t kValueKind = kPParamConstant;
constexpr int32_t kTextureKind = kPParamTexture2D;

// One row of the table. The data type decides how the global starts: kNoData makes it an empty
// texture, kFloat4x4 an identity matrix, and the rest take the start words, where those left out
// of a row are zero.
struct GlobalDefinition {
    const char* name;
    int32_t dataType;
    float start[4];
};

// ORDER: the table's index is the global's slot.
const GlobalDefinition kGlobals[kShaderGlobalCount] = {
    {"AC_Scale", kFloat, {3.0f}},
    {"DAC_Scale", kFloat, {3.0f}},
    {"DL_Scale", kFloat, {2.0f}},
    {"AO_Bias", kFloat, {1.0f}},
    {"PAGameTime", kFloat, {0.0f}},
    {"DebugValue", kFloat, {0.0f}},
    {"DebugValue2", kFloat, {0.0f}},
    {"g_hairShift", kFloat, {1.5f}},
    {"g_hairPowIncr", kFloat, {40.0f}},
    {"g_hairMaskIncr", kFloat, {0.005f}},
    {"g_hairMaskPow", kFloat, {2.0f}},
    {"paGammaCorrection", kFloat, {2.2f}},
    {"paInputGamma", kFloat, {2.2f}},
    {"paOutputGamma", kFloat, {2.2f}},
    {"field_grass", kNoData, {}},
    {"field_markings", kNoData, {}},
    {"ScreenspaceShadowmap", kFloat, {0.0f}},
    {"GrassSkewMatrix", kFloat4x4, {}},
    {"GlowThresholdDotFactor", kFloat4, {0.3f, 0.3f, 0.3f, 0.0f}},
    {"GlowThresholdCutoff", kFloat, {0.7f}},
    {"GlowApplyAmount", kFloat, {0.3f}},
    {"CameraPos", kFloat3, {0.0f, 0.0f, 0.0f}},
    {"SkyBlack", kFloat4, {0.0f, 0.0f, 0.0f, 0.0f}},
    {"SkyWhite", kFloat4, {1.0f, 1.0f, 1.0f, 1.0f}},
    {"LM_Color", kFloat3, {1.0f, 1.0f, 1.0f}},
    {"VPosToRTScaledViewport", kFloat4, {1280.0f, 720.0f, 1.0f / 1280.0f, 1.0f / 720.0f}},
    {"dynamic_scuff_map", kNoData, {}},
};

PShaderParameterObject* s_objects[kShaderGlobalCount] = {};
PShaderParameterObjectEntry s_entries[kShaderGlobalCount];
paRenderTargetScalar s_scalar;

bool isTextureGlobal(int32_t index) { return kGlobals[index].dataType == kNoData; }

PShaderParameterValue& valueOf(PShaderParameterObject* object) { return object->getValue(); }

// Stores the words (a texture's reference given back first), then stamps.
void storeWords(PShaderParameterObject* object, const float* words, int32_t count, int32_t kind, int32_t dataType)
{
    // releaseContent comes before the reset because it needs the old content still in place to
    // give a reference back. The reset keeps a one-word write from mixing with words of an earlier
    // vector or matrix. The stamp is last, so it covers the finished value.
    PShaderParameterValue& value = valueOf(object);
    value.releaseContent(object);
    value.value = PShaderParameterValue::Value{};
    std::memcpy(value.value.vector, words, size_t(count) * sizeof(float));
    value.type = kind;
    value.format = dataType;
    value.touch();
}

void storeTexture(PShaderParameterObject* object, CTexture2* texture)
{
    // The new reference is taken first for the case that the same texture is set again: releasing
    // first could drop its last reference and destroy the texture about to be stored.
    if (texture)
        texture->addRef();
    PShaderParameterValue& value = valueOf(object);
    value.releaseContent(object);
    value.value = PShaderParameterValue::Value{};
    value.value.texture.texture = texture;
    value.value.texture.sampler = PSamplerState{};
    value.type = kTextureKind;
    value.format = kNoData;
    value.touch();
}

void createShaderGlobal(PDatabase* database, int32_t index)
{
    PResult result = kPOk;
    PObject* made = database ? database->createAndAdd(&PTypes::SHADERPARAMETEROBJECT, kGlobals[index].name, &result)
                              : nullptr;
    s_objects[index] = static_cast<PShaderParameterObject*>(made);
    if (!made)
        paFatal("createShaderGlobals: cannot make the shader global \"%s\" (error %d)", kGlobals[index].name,
                int(result));
    result = registerShaderParameterObject(&s_entries[index], kGlobals[index].name, s_objects[index]);
    if (result != kPOk)
        paFatal("createShaderGlobals: cannot link the shader global \"%s\" (error %d)", kGlobals[index].name,
                int(result));
}

} // namespace

void createShaderGlobals(PDatabase* database)
{
    for (int32_t i = 0; i < kShaderGlobalCount; ++i) {
        createShaderGlobal(database, i);
        if (isTextureGlobal(i)) {
            // Storing no texture still sets the kind and format, so checkValueGlobal refuses value
            // writes even before a texture is published.
            storeTexture(s_objects[i], nullptr);
            continue;
        }
        // All 16 words are written for a value global, so AO_Bias starts as 1 followed by fifteen
        // zeros.
        float words[16] = {};
        if (kGlobals[i].dataType == kFloat4x4) {
            words[0] = words[5] = words[10] = words[15] = 1.0f;
        } else {
            std::memcpy(words, kGlobals[i].start, sizeof kGlobals[i].start);
        }
        storeWords(s_objects[i], words, 16, kValueKind, kGlobals[i].dataType);
    }
}

// The order within a slot matters: the texture reference is given back while the object is still
// known, then the entry leaves the library's list, and only then are entry and pointer cleared.
// Run it while the database still holds the objects.
void destroyShaderGlobals()
{
    for (int32_t i = 0; i < kShaderGlobalCount; ++i) {
        if (s_objects[i] && isTextureGlobal(i))
            valueOf(s_objects[i]).releaseContent(s_objects[i]);
        unregisterShaderParameterObject(&s_entries[i]);
        s_entries[i] = PShaderParameterObjectEntry{};
        s_objects[i] = nullptr;
    }
}

// Slot 0 stands for the whole table: creation fills it first and stops the program on a failure,
// and destruction clears all slots together.
bool shaderGlobalsMade() { return s_objects[0] != nullptr; }

int32_t shaderGlobalIndex(const char* name)
{
    // A null name fails the loop condition at once and gives -1 instead of reaching strcmp.
    for (int32_t i = 0; name && i < kShaderGlobalCount; ++i)
        if (std::strcmp(kGlobals[i].name, name) == 0)
            return i;
    return -1;
}

const char* shaderGlobalName(int32_t index)
{
    return index >= 0 && index < kShaderGlobalCount ? kGlobals[index].name : nullptr;
}

bool shaderGlobalIsTexture(const char* name)
{
    const int32_t index = shaderGlobalIndex(name);
    return index >= 0 && kGlobals[index].dataType == kNoData;
}

PShaderParameterObject* findShaderGlobal(const char* name)
{
    const int32_t index = shaderGlobalIndex(name);
    if (index < 0)
        paFatal("findShaderGlobal: \"%s\" is not a shader global", name ? name : "(null)");
    if (!s_objects[index])
        paFatal("findShaderGlobal: the shader globals are not made yet (\"%s\")", name);
    return s_objects[index];
}

void setShaderGlobalFloat(const char* name, float value) { storeWords(findShaderGlobal(name), &value, 1, kValueKind, kFloat); }

void setShaderGlobalVec4(const char* name, float x, float y, float z, float w)
{
    const float words[4] = {x, y, z, w};
    storeWords(findShaderGlobal(name), words, 4, kValueKind, kFloat4);
}

void setShaderGlobalTexture(const char* name, CTexture2* texture) { storeTexture(findShaderGlobal(name), texture); }

const paRenderTargetScalar& renderTargetScalar() { return s_scalar; }

// At 1920 x 1080 the shaders get 1920, 1080, 1/1920 and 1/1080. While locked, the arguments are
// ignored and the full size from before the lock is published again.
void updateRenderTargetScalar(int32_t width, int32_t height, bool allowScaling)
{
    if (!s_scalar.locked) {
        s_scalar.fullWidth = width;
        s_scalar.fullHeight = height;
        if (s_scalar.scaledWidth == 0 && s_scalar.scaledHeight == 0) {
            s_scalar.scaledWidth = width;
            s_scalar.scaledHeight = height;
        }
        // A reset request is used up here, so one made while locked waits for the first update
        // after the unlock. With scaling allowed and no request, the scaled width keeps its
        // earlier value.
        if (s_scalar.resetRequested || !allowScaling) {
            s_scalar.scaledWidth = s_scalar.fullWidth;
            s_scalar.resetRequested = false;
        }
        s_scalar.scaledHeight = s_scalar.fullHeight;
    }
    const float w = float(s_scalar.fullWidth);
    const float h = float(s_scalar.fullHeight);
    setShaderGlobalVec4("VPosToRTScaledViewport", w, h, 1.0f / w, 1.0f / h);
}

void requestRenderTargetScalarReset() { s_scalar.resetRequested = true; }

// From 1280 x 720, 2 columns and 3 rows give 1280 - 64 = 1216 and 720 - 72 = 648, while 40 columns
// give 0, raised to 1. Negative counts are held to the full size. Each call starts from the full
// size, so repeated locks do not add up.
void lockRenderTargetScalar(int32_t columns, int32_t rows)
{
    // Kept from 1 to the full size: a zero or negative size would reach
    // divisions and target sizes.
    auto scaled = [](int32_t full, int64_t less) {
        // 64-bit arithmetic keeps a huge count from overflowing before the clamp.
        const int64_t size = int64_t(full) - less;
        return int32_t(size > full ? full : size < 1 ? 1 : size);
    };
    s_scalar.scaledWidth = scaled(s_scalar.fullWidth, int64_t(32) * columns);
    s_scalar.scaledHeight = scaled(s_scalar.fullHeight, int64_t(24) * rows);
    s_scalar.locked = true;
}

void unlockRenderTargetScalar() { s_scalar.locked = false; }

void resetRenderTargetScalar() { s_scalar = paRenderTargetScalar{}; }

// ---- Lua ------------------------------------------------------------------------

PA_LUA_REGISTRATION(luaRegisterShaderGlobals, g_ShaderGlobalsRegistration);

namespace {

// A script's name outside the table is its Lua error, never the stop.
PShaderParameterObject* checkGlobal(lua_State* L, const char* name)
{
    // luaL_error does not return, so the index is valid below it.
    const int32_t index = shaderGlobalIndex(name);
    if (index < 0)
        luaL_error(L, "\"%s\" is not a shader global", name);
    if (!s_objects[index])
        luaL_error(L, "the shader globals are not made yet (\"%s\")", name);
    return s_objects[index];
}

// Value writes keep the global's kind and data type; a texture global has
// no value words, so a value write to one is refused.
PShaderParameterObject* checkValueGlobal(lua_State* L, const char* name)
{
    PShaderParameterObject* object = checkGlobal(L, name);
    if (PShaderParameterTypes::isTexture(valueOf(object).type))
        luaL_error(L, "\"%s\" is a texture shader global", name);
    return object;
}

// Passes the present kind and format back in, so a script writing four words to a float global
// does not turn it into a float4, as setShaderGlobalVec4 would.
void storeKeeping(PShaderParameterObject* object, const float* words, int32_t count)
{
    PShaderParameterValue& value = valueOf(object);
    storeWords(object, words, count, value.type, value.format);
}

// Replaces the first word and keeps the other fifteen: setting 5 on 1, 2, 3, 4 leaves 5, 2, 3, 4.
// The words are copied out first because storeWords resets the value before it copies in.
void luaSetShaderGlobalFloat(lua_State* L, const char* name, float value)
{
    PShaderParameterObject* object = checkValueGlobal(L, name);
    float words[16];
    std::memcpy(words, valueOf(object).value.matrix, sizeof words);
    words[0] = value;
    storeKeeping(object, words, 16);
}

// The fourth word becomes 1, so (0.5, 0.5, 0.5) is stored as 0.5, 0.5, 0.5, 1 while the global
// keeps its data type.
void luaSetShaderGlobalVec3(lua_State* L, const char* name, const vec3& v)
{
    const float words[4] = {v.x, v.y, v.z, 1.0f};
    storeKeeping(checkValueGlobal(L, name), words, 4);
}

void luaSetShaderGlobalVec4(lua_State* L, const char* name, float x, float y, float z, float w)
{
    const float words[4] = {x, y, z, w};
    storeKeeping(checkValueGlobal(L, name), words, 4);
}

void luaSetShaderGlobalTexture(lua_State* L, const char* name, CTexture2* texture)
{
    storeTexture(checkGlobal(L, name), texture);
}

void luaUnsetShaderGlobalTexture(lua_State* L, const char* name) { storeTexture(checkGlobal(L, name), nullptr); }

// Reading a texture global is not an error, unlike writing a value to it: the answer is 0, so
// texture content is never read as a number.
float luaGetShaderGlobalFloat(lua_State* L, const char* name)
{
    PShaderParameterObject* object = checkGlobal(L, name);
    return PShaderParameterTypes::isTexture(valueOf(object).type) ? 0.0f : valueOf(object).value.scalar;
}

vec3 luaGetShaderGlobalVec3(lua_State* L, const char* name)
{
    const PShaderParameterValue& value = valueOf(checkGlobal(L, name));
    if (PShaderParameterTypes::isTexture(value.type))
        return vec3(0.0f, 0.0f, 0.0f);
    return vec3(value.value.vector[0], value.value.vector[1], value.value.vector[2]);
}

bool shaderGlobalIsRegistered(const char* name) { return shaderGlobalIndex(name) >= 0; }

} // namespace

void luaRegisterShaderGlobals(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CShaderParameterCollectionRegistration);
    luaRunClassRegistration(scope, g_CTextureSwapServiceRegistration);
    // setShaderGlobalVec3 and getShaderGlobalVec3 pass vec3 values, so that class is bound along
    // with them.
    luaRunClassRegistration(scope, g_vec3Registration);
    const paLuaFunctionEntry functions[] = {
        luaFunctionEntry("setShaderGlobalFloat", &luaSetShaderGlobalFloat),
        luaFunctionEntry("setShaderGlobalVec3", &luaSetShaderGlobalVec3),
        luaFunctionEntry("setShaderGlobalVec4", &luaSetShaderGlobalVec4),
        luaFunctionEntry("setShaderGlobalTexture", &luaSetShaderGlobalTexture),
        luaFunctionEntry("getShaderGlobalFloat", &luaGetShaderGlobalFloat),
        luaFunctionEntry("getShaderGlobalVec3", &luaGetShaderGlobalVec3),
        luaFunctionEntry("unsetShaderGlobalTexture", &luaUnsetShaderGlobalTexture),
        PA_LUA_FUNCTION(shaderGlobalIsRegistered),
    };
    luaAddFunctions(scope, functions);
}
