/*
 * Keeps counted package pointers packed from slot 0, holding each package as it enters and
 * dropping it as it leaves. Slots from the count upwards are null, so the removing methods clear
 * the slot they free. Indices outside the list are fatal natively, while the Lua getter answers
 * nil for them.
 */
#include "engine/panet/lockstep/packages/CPackageList.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/lockstep/packages/paPackage.h"

#include <cstring>

void* CPackageList::operator new(size_t size) { return paAllocObject(size, nullptr, "a package list"); }
void CPackageList::operator delete(void* block) { paFree(block); }

paPackage* CPackageList::at(int32_t i) const
{
    if (i < 0 || i >= m_count)
        paFatal("CPackageList: package %d of %d", i, m_count);
    return m_packages[i];
}

void CPackageList::clear()
{
    // The count goes first: a package's destruction never finds itself listed.
    const int32_t n = m_count;
    m_count = 0;
    for (int32_t i = 0; i < n; ++i) {
        paPackage* package = m_packages[i];
        m_packages[i] = nullptr;
        package->drop();
    }
}

void CPackageList::insertAt(paPackage* package, int32_t index)
{
    // An index equal to the count is allowed and puts the package at the end.
    if (index < 0 || index > m_count)
        paFatal("CPackageList: inserting at %d of %d", index, m_count);
    if (isFull())
        return;
    // With 4 packages and index 1, the pointers in slots 1 to 3 move to 2 to 4; memmove is needed
    // because the ranges overlap.
    memmove(&m_packages[index + 1], &m_packages[index], size_t(m_count - index) * sizeof(paPackage*));
    m_packages[index] = package;
    ++m_count;
    package->hold();
}

bool CPackageList::popFront(paCountedRef<paPackage>& holder)
{
    if (m_count == 0)
        return false;
    paPackage* first = m_packages[0];
    --m_count;
    memmove(&m_packages[0], &m_packages[1], size_t(m_count) * sizeof(paPackage*));
    m_packages[m_count] = nullptr;
    // The holder takes its own reference before the list lets go of its one.
    holder.reset(first);
    first->drop();
    return true;
}

bool CPackageList::append(paPackage* package)
{
    if (isFull())
        return false;
    m_packages[m_count++] = package;
    package->hold();
    return true;
}

void CPackageList::removeAt(int32_t index)
{
    if (index < 0 || index >= m_count)
        paFatal("CPackageList: removing %d of %d", index, m_count);
    paPackage* package = m_packages[index];
    // Lowering the count first makes it the number that remains: removing index 1 of 5 leaves 4,
    // moves 4 - 1 = 3 pointers down and clears slot 4.
    --m_count;
    memmove(&m_packages[index], &m_packages[index + 1], size_t(m_count - index) * sizeof(paPackage*));
    m_packages[m_count] = nullptr;
    package->drop();
}

bool CPackageList::contains(const paPackage* package) const
{
    // Compares pointers, so another package object with the same sequence number does not count as
    // listed.
    for (int32_t i = 0; i < m_count; ++i)
        if (m_packages[i] == package)
            return true;
    return false;
}

// ---------------------------------------------------------------- Lua class "CPackageList"

namespace {

// A list a script made lives in its userdata and goes with it; lists that
// native owners hand out are theirs to keep.
void disposeList(const CPackageList* list, lua_State* L)
{
    if (!luaDisposeInlineInstance(L, 1, list))
        luaL_error(L, "CPackageList: this list belongs to its native owner, which disposes it");
}

// get(index), 1-based; nil outside 1 to count.
paPackage* getPackage(const CPackageList* list, paLuaInteger index)
{
    if (index.value < 1 || index.value > list->count())
        return nullptr;
    // The range test comes before the narrowing cast; script index 1 is slot 0.
    return list->at(int32_t(index.value - 1));
}

} // namespace

paLuaClassInfo g_CPackageListClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPackageList, g_CPackageListRegistration);

void luaRegisterCPackageList(paLuaTableScope& scope)
{
    // The package class is registered first because get hands packages to scripts.
    luaRunClassRegistration(scope, g_CPackageRegistration);
    luaBeginClass<CPackageList>(scope, "CPackageList")
        .ownedConstructor<>()
        .method("dispose", &disposeList)
        .method("count", &CPackageList::count)
        .method("get", getPackage);
}
