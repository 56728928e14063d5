/*
 * Stores strings as the keys of a hash map, so presence of a key is the whole answer to contains.
 * Adding a string again changes nothing, and removing an absent one does nothing.
 */
#include "engine/core/CStringList.h"

CStringList::CStringList(int32_t capacity) : m_strings(0)
{
    m_strings.resizeStringKeys(capacity);
}

CStringList::~CStringList()
{
    m_strings.freeStringKeys();
}

void CStringList::add(const paString& text)
{
    bool found;
    const int32_t index = m_strings.insertStringKey(text, &found);
    if (!found)
        m_strings.slotAt(index).flag = 1;
}

bool CStringList::contains(const paString& text) const
{
    return m_strings.find(text) != nullptr;
}

void CStringList::remove(const paString& text)
{
    bool found;
    const int32_t index = m_strings.lookup(text, &found);
    // Erasure works on a slot index, which is meaningful only when the lookup found the key.
    if (found)
        m_strings.eraseStringKeySlot(index);
}

void CStringList::clear()
{
    m_strings.clearStringKeys();
}

void CStringList::reserve(int32_t n)
{
    m_strings.resizeStringKeys(n);
}
