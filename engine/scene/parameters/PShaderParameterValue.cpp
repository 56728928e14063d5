/*
 * Keeps the table of parameter kind names, the counter of change ids, the steps in the life of a
 * value record and the pool that records are drawn from. A record is made fresh as it leaves the
 * pool. Its holder gives up what it refers to with releaseContent and releaseLink before handing
 * it back, since the pool functions do neither. Change ids come from one atomic counter shared by
 * all records.
 */
#include "engine/scene/parameters/PShaderParameterValue.h"

#include "engine/core/base/paLog.h"
#include "engine/core/base/paReleasable.h"
#include "engine/core/containers/PFreeList.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/parameters/detail/PLightLink.h"
#include "platform/sys/atomic.h"

#include <cstring>

namespace {

// ORDER PARAMETER TYPE: ids are the positions.
constexpr const char* kShaderParameterTypeNames[kPParamTypeCount] = {
    "constant",          "color",           "textureMatrix",       "texture",
    "texture1d",         "texture2d",       "texture3d",           "texturecube",
    "texturerect",       "lightColor",      "lightAttenuation",    "lightInnerConeAngle",
    "lightOuterConeAngle", "lightDirectionOS", "lightPositionOS",  "lightDirectionWS",
    "lightPositionWS",   "lightDirectionCS", "lightPositionCS",    "eyeDirectionOS",
    "eyePositionOS",     "eyeDirectionWS",  "eyePositionWS",       "model",
    "modelview",         "modelviewproj",   "modeli",              "modelviewi",
    "modelviewproji",    "modelit",         "modelviewit",         "modelviewprojit",
    "modelt",            "modelviewt",      "modelviewprojt",      "projection",
    "view",              "viewi",           "viewit",              "viewprojection",
    "cameraNear",        "cameraFar",       "cameraNearFar",       "cameraFarMinusNear",
    "cameraFarMinusNearI", "viewportWidth", "viewportHeight",      "viewportWidthInv",
    "viewportHeightInv", "boneCount",       "custom",              "unknown",
};

// Drawn from by the main thread and by the init thread, which makes the
// shader globals while the main thread draws the legal screens.
uint32_t s_shaderChangeCounter = 0;
PFreeList s_shaderParameterPool;

} // namespace

const char* PShaderParameterTypes::name(int32_t type)
{
    // Kind 116 has no row in the table, so name(116) is null and a caller must map it to a named
    // kind before writing it.
    return type >= 0 && type < kPParamTypeCount ? kShaderParameterTypeNames[type] : nullptr;
}

int32_t PShaderParameterTypes::find(const char* name)
{
    if (!name)
        return kPParamUnknown;
    // "unknown" matches its own row, 51, so the result does not tell that name from one that is
    // not in the table.
    for (int32_t i = 0; i < kPParamTypeCount; ++i)
        if (stringsEqualNoCase(kShaderParameterTypeNames[i], name))
            return i;
    return kPParamUnknown;
}

// The increment yields the new count, so taking one off makes the first id 0 and the second 1.
// After 4294967295 the ids start again at 0.
uint32_t nextShaderChangeId() { return plat::interlockedIncrement(&s_shaderChangeCounter) - 1; }

void PShaderParameterValue::makeFresh()
{
    // Nothing is released here: on a record in use, a texture reference or link still held would
    // be lost.
    value = Value{};
    type = kUnknownType;
    format = kNoFormat;
    linkedObject = nullptr;
    changeId = nextShaderChangeId();
}

void PShaderParameterValue::touch() { changeId = nextShaderChangeId(); }

void PShaderParameterValue::releaseContent(PObject* holder)
{
    // The type alone tells which union member is live, so this must run before the type is
    // changed.
    if (PShaderParameterTypes::isTexture(type)) {
        paReleasable* texture = value.texture.texture;
        // Cleared before the release, so a second call finds null and does not give the same
        // reference back twice.
        value.texture.texture = nullptr;
        if (texture && texture->release())
            texture->destroy();
    } else if (PShaderParameterTypes::isLight(type)) {
        // Links are cancelled under the object they belong to; without one the field is just
        // cleared.
        if (holder) {
            PLightLink link(&value.light);
            cancelLinks(holder, link);
        }
        value.light = nullptr;
    }
}

void PShaderParameterValue::releaseLink(PObject* holder)
{
    if (holder) {
        PTypedLink<PShaderParameterObject> link(&linkedObject);
        cancelLinks(holder, link);
    }
    linkedObject = nullptr;
}

PResult startShaderParameterPool(int32_t count)
{
    // Set ahead of init, which is told the count and the name but not the record size.
    s_shaderParameterPool.elementSize = int32_t(sizeof(PShaderParameterValue));
    s_shaderParameterPool.init(count, "ShaderParameterValue");
    // A count of 0 succeeds without storage.
    return count > 0 && !s_shaderParameterPool.storage ? kPOutOfMemory : kPOk;
}

void stopShaderParameterPool() { s_shaderParameterPool.release(); }

PFreeList& shaderParameterPool() { return s_shaderParameterPool; }

PShaderParameterValue* takeShaderParameterValue()
{
    auto* record = static_cast<PShaderParameterValue*>(s_shaderParameterPool.take());
    if (!record) {
        // The pool is sized once at start-up; a scene that needs more gets
        // 13 for the value, never a null to write through.
        paLogLine("scene library: pool \"%s\" of %d records is empty", s_shaderParameterPool.name,
                  s_shaderParameterPool.count);
        return nullptr;
    }
    // giveShaderParameterValue wipes nothing, so a reused record is reset here.
    record->makeFresh();
    return record;
}

void giveShaderParameterValue(PShaderParameterValue* record)
{
    // The caller must have released the texture and links already; the next take overwrites those
    // fields.
    if (record)
        s_shaderParameterPool.give(record);
}
