#pragma once
// One shader parameter value: the parameter kinds, the sampler state of
// texture kinds, the value record, the process-wide pool the records of
// groups and instances come from, and the change counter that stamps every
// record made or changed, so that back ends can skip unchanged uploads.
//
// The parameters folder: these values (the kinds by name, the sampler state,
// the record pool "ShaderParameterValue" and the change counter);
// PShaderParameterArray over PParameterList; PShaderParameterObject and its
// named list; shader globals (PShaderGlobal.h); the SHADERINPUT file form
// (PShaderInputFile.h).
#include "engine/scene/types/PResult.h"

#include <cstdint>

class paReleasable;
class PObject;
class PShaderParameterObject;
struct PFreeList;
struct PShaderGlobal;

// Parameter kinds (the "type" of a definition or value), ids 0 to 51 by name;
// 116 is a texture the vertex program samples, stored as "texture2d" with
// vertexTexture set.
enum PShaderParameterType : int32_t {
    kPParamConstant = 0,
    kPParamColor = 1,
    kPParamTextureMatrix = 2,
    kPParamTexture = 3,
    kPParamTexture1D = 4,
    kPParamTexture2D = 5,
    kPParamTexture3D = 6,
    kPParamTextureCube = 7,
    kPParamTextureRect = 8,
    kPParamLightColor = 9,
    kPParamLightPositionCS = 18,
    kPParamBoneCount = 49,
    kPParamCustom = 50,
    kPParamUnknown = 51,
    kPParamTypeCount = 52,
    kPParamProgramDefinition = 52, // a program's parameter before it is typed
    kPParamVertexTexture = 116,
};

namespace PShaderParameterTypes {
// The kind's name; null outside 0-51.
const char* name(int32_t type);
// The kind of that name, without regard to case; 51 for none.
int32_t find(const char* name);
inline bool isValue(int32_t type) { return type >= kPParamConstant && type <= kPParamTextureMatrix; }
inline bool isTexture(int32_t type)
{
    return (type >= kPParamTexture && type <= kPParamTextureRect) || type == kPParamVertexTexture;
}
inline bool isLight(int32_t type) { return type >= kPParamLightColor && type <= kPParamLightPositionCS; }
} // namespace PShaderParameterTypes

// How a texture parameter is sampled. backEnd holds two words no back end
// reads.
struct PSamplerState {
    int32_t wrapS = 1;
    int32_t wrapT = 1;
    int32_t wrapR = 1;
    int32_t minFilter = 5;
    int32_t magFilter = 1;
    int32_t backEnd[2] = {0, 13};
    int32_t maxAnisotropy = 0;
    float lodBias = 0.0f;
    uint32_t borderColor = 0;
    uint8_t srgb = 0;
};

// The value of a texture kind: the texture, whose reference the record
// holds and gives back when it is cleared or replaced, and its sampler state.
struct PTextureParameter {
    paReleasable* texture;
    PSamplerState sampler;
    uint8_t vertexTexture;
};

struct PShaderParameterValue {
    static constexpr int32_t kUnknownType = kPParamUnknown;
    static constexpr int32_t kNoFormat = 37;

    // A float, a vector, a matrix in rows, or for the pointer kinds the
    // object in the first word (texture, light node, shader global).
    union Value {
        Value() : bytes{} {}
        float scalar;
        float vector[4];
        float matrix[16];
        void* pointer;
        PObject* light;
        PShaderGlobal* global;
        PTextureParameter texture;
        uint8_t bytes[64];
    } value;
    int32_t type;
    int32_t format;
    PShaderParameterObject* linkedObject; // stands in for this value when set
    uint32_t changeId;

    // Zero value, unknown type, no format, no link, a new change id.
    void makeFresh();
    // Takes the next change id.
    void touch();
    // Gives back the texture reference or the light link the value holds
    // (holder: the object whose links they are); the record stays.
    void releaseContent(PObject* holder);
    // Clears linkedObject (and its pending request).
    void releaseLink(PObject* holder);
};
static_assert(sizeof(PShaderParameterValue::Value) == 64, "the value area is 64 bytes");

// The next value of the process-wide change counter (from 0).
uint32_t nextShaderChangeId();

// The record pool "ShaderParameterValue", sized once at start-up.
PResult startShaderParameterPool(int32_t count);
void stopShaderParameterPool();
PFreeList& shaderParameterPool();
// A fresh record from the pool; null, with a log line naming the pool and
// its size, when the pool is empty or not started.
PShaderParameterValue* takeShaderParameterValue();
void giveShaderParameterValue(PShaderParameterValue* record);
