/*
 * Holds one parameter value as an object of the scene database, with its load, save and clone, and
 * keeps the process-wide list through which such objects are found by name. The object gives back
 * the texture or light in its value before that value is overwritten or destroyed. The list is
 * chained through entries their callers own, so nothing is allocated for it, and registering,
 * unregistering and lookup all take the same lock.
 */
#include "engine/scene/parameters/PShaderParameterObject.h"

#include "engine/core/base/paReleasable.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/parameters/PShaderInputFile.h"
#include "engine/scene/parameters/detail/PLightLink.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/sys/lock.h"

#include <cstring>

namespace {

// Entered by the renderer services at start-up on the init thread, while
// the loading screen's shader groups look names up on the main thread.
PShaderParameterObjectEntry* s_parameterObjects = nullptr;
plat::CriticalSection& parameterObjectsLock()
{
    // Built on the first call, which C++ runs once even when two threads arrive together, so the
    // lock is ready whenever the list is first touched.
    static plat::CriticalSection lock;
    return lock;
}

} // namespace

const PElementType* PShaderParameterObject::staticType() { return &PTypes::SHADERPARAMETEROBJECT; }
const PElementType* PShaderParameterObject::getType() const { return &PTypes::SHADERPARAMETEROBJECT; }

PObject* PShaderParameterObject::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PShaderParameterObject>(pool, database, id);
}

PShaderParameterObject::PShaderParameterObject(PDatabase* database, const char* id) : PObject(database, id)
{
    // The record's type, format and link have no initialisers of their own, and releaseContent
    // later decides by type.
    m_value.makeFresh();
}

PShaderParameterObject::~PShaderParameterObject()
{
    m_value.releaseContent(this);
    m_value.releaseLink(this);
}

void PShaderParameterObject::releaseUserData()
{
    PObject::releaseUserData();
    m_value.releaseContent(this);
    m_value.releaseLink(this);
}

PResult PShaderParameterObject::load(PFileFormat& file)
{
    if (const PResult result = PObject::load(file))
        return result;
    // makeFresh overwrites the value without giving anything back, so the old texture or light
    // goes first, while type still tells which it is.
    m_value.releaseContent(this);
    m_value.makeFresh();
    if (const PResult result = loadShaderInput(file, m_value, this))
        return result;
    skipShaderChild(file);
    return kPOk;
}

PResult PShaderParameterObject::save(PFileFormat& file)
{
    if (const PResult result = PObject::save(file))
        return result;
    return saveShaderInput(file, m_value, -1);
}

PResult PShaderParameterObject::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    auto* copy = static_cast<PShaderParameterObject*>(target);
    PShaderParameterValue& to = copy->m_value;
    to.releaseContent(copy);
    // Copies all 64 bytes, so for the moment a texture pointer is shared without a reference and a
    // light pointer without a link; the branches below add them.
    to.value = m_value.value;
    to.type = m_value.type;
    to.format = m_value.format;
    to.touch();
    if (PShaderParameterTypes::isTexture(m_value.type)) {
        if (paReleasable* texture = m_value.value.texture.texture)
            texture->addRef();
    } else if (PShaderParameterTypes::isLight(m_value.type)) {
        // Cleared so that the copy does not keep the source's light without a link of its own.
        to.value.light = nullptr;
        PLightLink link(&to.value.light);
        if (const PResult result = context->cloneLink(link, copy, m_value.value.light))
            return result;
    }
    return kPOk;
}

PResult registerShaderParameterObject(PShaderParameterObjectEntry* entry, const char* name,
                                      PShaderParameterObject* object)
{
    if (!entry || !name)
        return kPNullPointer;
    plat::ScopedLock hold(parameterObjectsLock());
    // A name marks an entry as registered. Entering the head a second time would make its next
    // point at itself.
    if (entry->name)
        return kPSetOnce;
    // An entry of this name without an object does not block: the new one goes in ahead of it, so
    // lookups reach the new object.
    for (PShaderParameterObjectEntry* at = s_parameterObjects; at; at = at->next)
        if (at->object && std::strcmp(at->name, name) == 0)
            return kPDuplicate;
    entry->name = name;
    entry->object = object;
    entry->next = s_parameterObjects;
    s_parameterObjects = entry;
    return kPOk;
}

void unregisterShaderParameterObject(PShaderParameterObjectEntry* entry)
{
    plat::ScopedLock hold(parameterObjectsLock());
    // Walks the links rather than the entries, so the head needs no special case. An entry that is
    // not on the list is left untouched.
    for (PShaderParameterObjectEntry** at = &s_parameterObjects; *at; at = &(*at)->next) {
        if (*at == entry) {
            *at = entry->next;
            entry->next = nullptr;
            // With the name gone, the entry can be registered again.
            entry->name = nullptr;
            return;
        }
    }
}

PShaderParameterObject* findParameterObject(const char* name)
{
    if (!name)
        return nullptr;
    plat::ScopedLock hold(parameterObjectsLock());
    for (PShaderParameterObjectEntry* at = s_parameterObjects; at; at = at->next)
        if (std::strcmp(at->name, name) == 0)
            return at->object;
    return nullptr;
}
