/*
 * Implements what scene objects share: storage behind a header, the id and its registration in the
 * database, the owner chain and the list of user data links. An id is a copy in the string store
 * or the shared kBeingLoaded address, and a constructor that refuses its id leaves it null. load,
 * save and copyInto carry the id or the links between file, object and clone, and the destructor
 * gives up links, registration and id in that order.
 */
#include "engine/scene/objects/PObject.h"

#include "engine/core/base/paFatal.h"
#include "engine/scene/containers/PBlockPool.h"
#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/host/PSceneHost.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

const char PObject::kBeingLoaded[] = "objectBeingLoaded";

const PElementType* PObject::staticType()
{
    return &PTypes::XXX;
}

const PElementType* PObject::getType() const
{
    return &PTypes::XXX;
}

void* PObject::allocateStorage(PBlockPool* pool, size_t bytes)
{
    char* element;
    if (pool) {
        // The header counts towards the element size: a pool with elements of 128 bytes takes
        // objects of up to 112.
        if (bytes + kHeaderBytes > size_t(pool->getElementSize()))
            paFatal("scene pool \"%s\": an object of %zu bytes does not fit its elements of %d", pool->getName(),
                    bytes, pool->getElementSize());
        element = static_cast<char*>(pool->take());
    } else {
        element = static_cast<char*>(sceneAlloc(int64_t(bytes + kHeaderBytes)));
    }
    if (!element)
        return nullptr;
    // A null pool is stored as well; it tells operator delete that the storage came from the heap.
    std::memcpy(element, &pool, sizeof pool);
    return element + kHeaderBytes;
}

void PObject::operator delete(void* object)
{
    if (!object)
        return;
    // The header lies in front of the object, so it is still intact after the destructors have
    // run. The pointer must come from allocateStorage.
    char* element = static_cast<char*>(object) - kHeaderBytes;
    PBlockPool* pool;
    std::memcpy(&pool, element, sizeof pool);
    if (pool)
        pool->give(element);
    else
        sceneFree(element);
}

// While this constructor runs, getType resolves to PObject's own version, so m_elementType starts
// as XXX for derived classes too.
PObject::PObject(PDatabase* database, const char* id) : m_database(database), m_elementType(getType())
{
    PTreeNode::unlink();
    if (!id)
        return;
    // Compared by address, not by text; releaseId makes the same test so that the shared constant
    // is never given to the string store.
    if (id == kBeingLoaded) {
        m_id = kBeingLoaded;
        return;
    }
    if (database && database->hasObject(id))
        return;
    m_id = PStringStore::library().copy(id);
}

PObject::~PObject()
{
    // The qualified call states that PObject's version runs here, since the derived parts are
    // already gone. The object leaves the database while its id is still readable.
    PObject::releaseUserData();
    if (m_database)
        m_database->removeObject(this);
    releaseId();
}

void PObject::releaseId()
{
    if (m_id != kBeingLoaded)
        PStringStore::library().free(m_id);
    m_id = nullptr;
}

PResult PObject::takeOwner(PObject* owner)
{
    if (owner) {
        // Walks up from the new owner. If A owns B, A.takeOwner(B) meets A on the second step and
        // is refused with the old owner kept.
        for (PObject* at = owner; at; at = at->m_owner)
            if (at == this)
                return kPInvalid;
        if (owner->m_database != m_database)
            return kPInvalid;
    }
    m_owner = owner;
    return kPOk;
}

// Needs a database. The object's present id is accepted without change, and another object's id
// answers kPDuplicate.
PResult PObject::setId(const char* id)
{
    if (!id)
        return kPNullPointer;
    if (PObject* holder = m_database->findObject(id))
        return holder == this ? kPOk : kPDuplicate;
    // The copy is made before anything is undone, so running out of memory leaves the object under
    // its old id. After that the object leaves the index before its old id is freed, and enters it
    // again under the new one.
    const char* copy = id == kBeingLoaded ? kBeingLoaded : PStringStore::library().copy(id);
    if (!copy)
        return kPOutOfMemory;
    m_database->removeObject(this);
    releaseId();
    m_id = copy;
    return m_database->addObject(this);
}

PUserDataListElement* PObject::appendUserData()
{
    PLockedBlockPool* pool = sceneUserDataPool();
    auto* element = pool ? static_cast<PUserDataListElement*>(pool->take()) : nullptr;
    if (!element)
        return nullptr;
    // Pool storage is not constructed, so both fields are set by hand. Appending at the tail keeps
    // the links in file order through load and save.
    element->next = nullptr;
    element->target = nullptr;
    PUserDataListElement** tail = &m_userData;
    while (*tail)
        tail = &(*tail)->next;
    *tail = element;
    return element;
}

void PObject::releaseUserData()
{
    PLockedBlockPool* pool = sceneUserDataPool();
    while (PUserDataListElement* element = m_userData) {
        m_userData = element->next;
        // The link holds the address of element->target, so it is cancelled before the pool may
        // hand that memory out again.
        PObjectLink link(&element->target);
        cancelLinks(this, link);
        pool->give(element);
    }
}

// A missing id attribute gets a generated name. On an error the user data entries read so far stay
// in the list, and the destructor releases them.
PResult PObject::load(PFileFormat& file)
{
    const char* id = nullptr;
    PResult result;
    if (file.getStringAttribute(PTypes::XXX.attributeId(0), &id)) {
        result = setId(id);
    } else {
        PUniqueName unique(m_database, "unnamedObject");
        result = unique.getText() ? setId(unique.getText()) : unique.getResult();
    }
    if (result != kPOk)
        return result;
    file.nextElement(true);
    const uint32_t objectAttribute = PTypes::USERDATA.attributeId(0);
    while (file.currentType() == &PTypes::USERDATA) {
        const char* text = nullptr;
        if (!file.getStringAttribute(objectAttribute, &text))
            return kPCorrupt;
        PUserDataListElement* element = appendUserData();
        if (!element)
            return kPOutOfMemory;
        PObjectLink link(&element->target);
        if ((result = requestLink(this, text, link)) != kPOk)
            return result;
        file.nextElement(true);
        file.nextElement(true);
    }
    return kPOk;
}

PResult PObject::save(PFileFormat& file)
{
    PResult result = file.writeAttribute(PTypes::XXX.attributeId(0), kPValueString, m_id);
    const uint32_t objectAttribute = PTypes::USERDATA.attributeId(0);
    for (PUserDataListElement* element = m_userData; element && result == kPOk; element = element->next) {
        PObjectLink link(&element->target);
        if ((result = file.beginElement(&PTypes::USERDATA)) != kPOk)
            break;
        if ((result = file.writeLinkAttribute(objectAttribute, kPValueLink, link)) != kPOk)
            break;
        result = file.closeElement();
    }
    return result;
}

PResult PObject::copyInto(PObject* target, PCloneContext* context)
{
    for (PUserDataListElement* element = m_userData; element; element = element->next) {
        // Empty links are not copied, so the clone's list can be shorter. On failure the target
        // keeps the links already appended.
        if (!element->target)
            continue;
        PUserDataListElement* copy = target->appendUserData();
        if (!copy)
            return kPOutOfMemory;
        PObjectLink link(&copy->target);
        if (const PResult result = context->cloneLink(link, target, element->target))
            return result;
    }
    target->m_transient = m_transient;
    return kPOk;
}
