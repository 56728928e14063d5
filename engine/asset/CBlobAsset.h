#pragma once
// The asset form of a blob: the asset's file name is the blob's name, read
// whole through the manager's blob source into two buffers the asset owns.
#include "engine/asset/CAssetBase.h"
#include "engine/asset/blob/CBlobManager.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBlobAsset final : public CAssetBase {
public:
    static constexpr paAssetKind kAssetKind{"a blob"};
    const paAssetKind& getKind() const override { return kAssetKind; }

    CBlobAsset() = default;

    // Asks the blob source for the sizes and queues the read; 2 for a blob
    // the source does not know or a read that failed at once.
    int32_t startLoad() override;
    // 1 once the read is done; 2 when it failed (a failed read never leaves
    // the asset loading for good).
    int32_t finalize() override;
    int32_t bind(const paBindBudget& budget, PRenderInterface* renderInterface) override;
    // Waits for a read still running, then frees both buffers; 1.
    int32_t unload() override;

    const void* getBufferA() const { return m_bufferA; }
    const void* getBufferB() const { return m_bufferB; }
    uint32_t getSizeA() const { return m_sizeA; }
    uint32_t getSizeB() const { return m_sizeB; }

private:
    ~CBlobAsset() override;
    // The request's status, kept once it has ended (a finished request's
    // slot is freed by the first poll that sees it).
    int32_t pollStatus();

    void* m_bufferA = nullptr;
    uint32_t m_sizeA = 0;
    void* m_bufferB = nullptr;
    uint32_t m_sizeB = 0;
    paBlobRequest m_request{nullptr, 0};
    int32_t m_status = kBlobCancelled;
};
PA_LUA_CLASS(CBlobAsset, g_CBlobAssetClassInfo);

extern int32_t g_CBlobAssetRegistration;
void luaRegisterCBlobAsset(paLuaTableScope& scope);
