#include "engine/asset/mempack/CMemPack.h"

#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"

CMemPack::CMemPack(paMemFileSystem* fileSystem, const paString& name)
    : m_fileSystem(fileSystem), m_name(name), m_reader(nullptr), m_image(nullptr), m_imageSize(0), m_orderFile(nullptr),
      m_refCount(0), m_scriptReferences(0), m_failed(false), m_openFiles(nullptr), m_previous(nullptr), m_next(nullptr)
{
}

void* CMemPack::operator new(size_t size)
{
    return paAllocObject(size, nullptr, "a memory pack");
}

void CMemPack::operator delete(void* block)
{
    paFree(block);
}

bool CMemPack::isLoaded()
{
    // The update's callbacks may unload this pack: a reference of our own
    // keeps it alive until the answer is read.
    ++m_refCount;
    m_fileSystem->update();
    const bool loaded = m_image != nullptr;
    if (m_refCount == 1 && currentLuaState) {
        // Every holder let go meanwhile: a script's userdata of the pack
        // must not outlive it.
        luaForgetObjectPointer(&g_CMemPackClassInfo, this);
    }
    m_fileSystem->unloadPack(this);
    return loaded;
}

// ---------------------------------------------------------------- Lua class "CMemPack"

paLuaClassInfo g_CMemPackClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMemPack, g_CMemPackRegistration);

void luaRegisterCMemPack(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIAssetRegistration);
    const CMemPack sample(nullptr, paString());
    luaBeginClass<CMemPack, CIAsset>(scope, "CMemPack").registerVtable(sample);
}
