#pragma once
// A fixed list of up to 512 counted packages, in the order their owner keeps
// them (the package manager's queues, the solid output). Scripts make their
// own, which live in their userdata.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/marshal/paCountedRef.h"

#include <cstddef>
#include <cstdint>

class paPackage;
class CPackageList;
PA_LUA_CLASS(CPackageList, g_CPackageListClassInfo);

class CPackageList {
public:
    static constexpr int32_t kCapacity = 512;

    CPackageList() = default;
    ~CPackageList() { clear(); }
    CPackageList(const CPackageList&) = delete;
    CPackageList& operator=(const CPackageList&) = delete;

    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    bool isFull() const { return m_count >= m_capacity; }
    // 0 <= i < count().
    paPackage* at(int32_t i) const;

    // Lets every package go, in slot order.
    void clear();
    // Shifts the packages from index (0..count) up by one and holds the
    // package there; a full list is left as it is (callers test isFull first).
    void insertAt(paPackage* package, int32_t index);
    // Moves the first package into the holder (which lets go of what it held)
    // and shifts the rest down; false when the list is empty.
    bool popFront(paCountedRef<paPackage>& holder);
    // Holds the package at the end; false (nothing held) when full.
    bool append(paPackage* package);
    // Lets the package at index (0..count-1) go and shifts the rest down.
    void removeAt(int32_t index);
    // Whether the package is listed.
    bool contains(const paPackage* package) const;

    static void* operator new(size_t size);
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void* block);

private:
    int32_t m_count = 0;
    int32_t m_capacity = kCapacity;
    paPackage* m_packages[kCapacity] = {};
};

extern int32_t g_CPackageListRegistration;
void luaRegisterCPackageList(paLuaTableScope& scope);
