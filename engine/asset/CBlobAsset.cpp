#include "engine/asset/CBlobAsset.h"

#include "engine/asset/paAssetManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/sys/thread.h"

#include <climits>

CBlobAsset::~CBlobAsset()
{
    // An asset destroyed without its unload (unloadAll with force) still
    // lets its read end before the buffers go.
    unload();
    luaForgetAssetPointer(&g_CBlobAssetClassInfo, this);
}

int32_t CBlobAsset::pollStatus()
{
    if (m_status == kBlobInProgress)
        m_status = m_request.source->getStatus(m_request.token);
    return m_status;
}

int32_t CBlobAsset::startLoad()
{
    CBlobManager* source = getManager()->getBlobSource();
    uint32_t sizes[2];
    if (!source || !source->getSizes(getFileName().c_str(), sizes))
        return kAssetStepFailed;
    // Sizes no allocation can hold fail the load.
    if (sizes[0] > uint32_t(INT32_MAX) || sizes[1] > uint32_t(INT32_MAX))
        return kAssetStepFailed;
    m_sizeA = sizes[0];
    m_sizeB = sizes[1];
    m_bufferA = paAllocAligned(int32_t(m_sizeA ? m_sizeA : 1), 16);
    if (m_sizeB)
        m_bufferB = paAllocAligned(int32_t(m_sizeB), 16);
    m_request = source->requestRead(getFileName().c_str(), m_bufferA, m_bufferB, false);
    m_status = kBlobInProgress;
    return pollStatus() == kBlobCancelled ? kAssetStepFailed : 1;
}

int32_t CBlobAsset::finalize()
{
    switch (pollStatus()) {
    case kBlobDone:
        return kAssetStepDone;
    case kBlobCancelled:
        return kAssetStepFailed;
    default:
        return kAssetStepNotYet;
    }
}

int32_t CBlobAsset::bind(const paBindBudget&, PRenderInterface*)
{
    return kAssetStepDone;
}

int32_t CBlobAsset::unload()
{
    // Either buffer may be the one the reader still writes.
    while (pollStatus() == kBlobInProgress)
        plat::yieldThread();
    paFree(m_bufferA);
    paFree(m_bufferB);
    m_bufferA = nullptr;
    m_bufferB = nullptr;
    return 1;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CBlobAssetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBlobAsset, g_CBlobAssetRegistration);

namespace {

// A script gives back only references scripts took: more would destroy an
// asset that a queue or native code still holds.
void unloadBlob(CBlobAsset* asset, lua_State* L)
{
    if (asset->getScriptReferences() <= 0)
        luaL_error(L, "unloadBlob: no script holds a reference to \"%s\"", asset->getName());
    asset->dropScriptReference();
    asset->release();
}

} // namespace

void luaRegisterCBlobAsset(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CAssetBaseRegistration);
    luaBeginClass<CBlobAsset, CAssetBase>(scope, "CBlobAsset")
        .method("unloadBlob", &unloadBlob);
}
