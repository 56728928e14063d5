/*
 * Holds the process-wide list of render types, linked through each type's own next field, and the
 * static table of built-in ones. Registering, unregistering and searching each take the same lock
 * for their walk of the list. Nothing is copied or allocated, so a type and its name must stay
 * alive while registered.
 */
#include "engine/scene/render/PRenderType.h"

#include "platform/sys/lock.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr int32_t kBuiltInRenderTypes = 22;

// nullType takes the last entry by index, so a new type goes before "NULL" and the count rises
// with it.
PRenderType s_builtInRenderTypes[kBuiltInRenderTypes] = {
    {"ScreenVertex", nullptr, 0},
    {"WorldVertex", nullptr, 0},
    {"SkinnableVertex", nullptr, 0},
    {"SkinnableNormal", nullptr, 0},
    {"SkinnableTangent", nullptr, 0},
    {"SkinnableBinormal", nullptr, 0},
    {"SkinWeights", nullptr, 0},
    {"SkinIndices", nullptr, 0},
    {"Vertex", nullptr, 0},
    {"Normal", nullptr, 0},
    {"LightMapST", nullptr, 0},
    {"ST", nullptr, 0},
    {"Color", nullptr, 0},
    {"Tangent", nullptr, 0},
    {"Binormal", nullptr, 0},
    {"TriangleVertexIndex", nullptr, 0},
    {"TriangleEdgeIndex", nullptr, 0},
    {"EdgeVertexIndex", nullptr, 0},
    {"EdgeFaceIndex", nullptr, 0},
    {"BoundaryTriangleVertexIndex", nullptr, 0},
    {"VertexIndex", nullptr, 0},
    {"NULL", nullptr, 0},
};
PRenderType s_vertexIndexWithRestart = {"VertexIndexWithRestart", nullptr, 0};

PRenderType* s_renderTypes = nullptr;
plat::CriticalSection s_renderTypeLock;

} // namespace

PResult PRenderType::registerType(PRenderType* type)
{
    if (!type)
        return kPNullPointer;
    if (!type->name)
        return kPInsufficientData;
    plat::ScopedLock hold(s_renderTypeLock);
    // The pointer test keeps a type from being linked twice, which would make the list a loop,
    // even if its name has changed since.
    for (const PRenderType* at = s_renderTypes; at; at = at->next)
        if (at == type || std::strcmp(at->name, type->name) == 0)
            return kPDuplicate;
    type->next = s_renderTypes;
    s_renderTypes = type;
    return kPOk;
}

PResult PRenderType::unregisterType(PRenderType* type)
{
    plat::ScopedLock hold(s_renderTypeLock);
    // A null or unregistered type matches no link, so the call changes nothing and still answers
    // kPOk.
    for (PRenderType** at = &s_renderTypes; *at; at = &(*at)->next) {
        if (*at == type) {
            *at = type->next;
            type->next = nullptr;
            break;
        }
    }
    return kPOk;
}

PRenderType* PRenderType::find(const char* name)
{
    if (!name)
        return nullptr;
    plat::ScopedLock hold(s_renderTypeLock);
    for (PRenderType* at = s_renderTypes; at; at = at->next)
        if (std::strcmp(at->name, name) == 0)
            return at;
    return nullptr;
}

PRenderType* PRenderType::findIgnoringCase(const char* name)
{
    if (!name)
        return nullptr;
    plat::ScopedLock hold(s_renderTypeLock);
    // Registration compares names exactly, so "Vertex" and "vertex" can both be in the list; the
    // one registered last is found first.
    for (PRenderType* at = s_renderTypes; at; at = at->next)
        if (strcasecmp(at->name, name) == 0)
            return at;
    return nullptr;
}

PResult PRenderType::registerBuiltIns()
{
    for (int32_t i = 0; i < kBuiltInRenderTypes; ++i) {
        if (const PResult result = registerType(&s_builtInRenderTypes[i])) {
            // Removes just what this call added: a failure at index 9 takes off 8 down to 0. A
            // second call in a row fails at index 0 and removes nothing, so the first registration
            // stands.
            while (--i >= 0)
                unregisterType(&s_builtInRenderTypes[i]);
            return result;
        }
    }
    return kPOk;
}

void PRenderType::unregisterBuiltIns()
{
    for (PRenderType& type : s_builtInRenderTypes)
        unregisterType(&type);
}

PRenderType* PRenderType::nullType() { return &s_builtInRenderTypes[kBuiltInRenderTypes - 1]; }
PRenderType* PRenderType::vertexIndexWithRestart() { return &s_vertexIndexWithRestart; }
