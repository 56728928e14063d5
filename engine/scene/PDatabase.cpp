/*
 * Creates and destroys named database records in memory from paAlloc; find answers null for every
 * name.
 */
#include "engine/scene/PDatabase.h"

#include "engine/core/malloc/paMemory.h"

#include <new>

PDatabase::PDatabase(const char* name, const char* typeText)
    : m_name(paString::fromCString(name)), m_typeText(paString::fromCString(typeText))
{
}

PDatabase* PDatabase::create(const char* name, const char* typeText)
{
    return new (paAlloc(sizeof(PDatabase))) PDatabase(name, typeText);
}

void PDatabase::destroy()
{
    // Destructor first, then paFree, to match the placement new in create; a plain delete would
    // use the wrong allocator.
    this->~PDatabase();
    paFree(this);
}

PDatabase* PDatabase::find(const paString&)
{
    return nullptr;
}
