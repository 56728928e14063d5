/*
 * Keeps the registered shader globals in a singly linked list threaded through their own next
 * fields, and passes bind requests on to each global's provider. The list owns nothing, so a
 * global must outlive its registration.
 */
#include "engine/scene/parameters/PShaderGlobal.h"

#include <cstring>

namespace {

// Registered on the main thread only.
PShaderGlobal* s_shaderGlobals = nullptr;

} // namespace

PShaderGlobal* findRegisteredShaderGlobal(const char* name)
{
    if (!name)
        return nullptr;
    for (PShaderGlobal* at = s_shaderGlobals; at; at = at->next)
        if (at->name && std::strcmp(at->name, name) == 0)
            return at;
    return nullptr;
}

PResult registerShaderGlobal(PShaderGlobal* global)
{
    if (!global || !global->name)
        return kPInsufficientData;
    // This also stops a global already listed from being linked a second time, which would make
    // the list circular.
    if (findRegisteredShaderGlobal(global->name))
        return kPDuplicate;
    global->next = s_shaderGlobals;
    s_shaderGlobals = global;
    return kPOk;
}

void unregisterShaderGlobal(PShaderGlobal* global)
{
    // Walks the links rather than the globals, so taking off the head needs no case of its own.
    for (PShaderGlobal** at = &s_shaderGlobals; *at; at = &(*at)->next) {
        if (*at == global) {
            *at = global->next;
            global->next = nullptr;
            return;
        }
    }
}

PResult bindShaderGlobalSource(const PShaderGlobal& global, void* context, void* target)
{
    return global.provider ? global.provider->bindSourceValue(global, context, target) : kPOk;
}

PResult bindShaderGlobalInstance(const PShaderGlobal& global, void* context, void* target)
{
    return global.provider ? global.provider->bindInstanceValue(global, context, target) : kPOk;
}
