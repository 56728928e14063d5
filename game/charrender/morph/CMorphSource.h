#pragma once
// A head model's morph source: a scene database read asynchronously with
// its texture pack (a database asset under name + "#Database"), extended by
// the morph cache of its meshes' unmorphed geometry. Sources naming one key
// share one asset; it and its cache live until the last source lets go.
//
// A face build: prepare (the base back), applyMorph of each target with
// the source's Cache, optionally cacheWip to keep the result and restoreWip
// to go back to it, then seal, which hands the edited vertex data to the
// graphics card.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "game/charrender/morph/CMorphCache.h"

#include <cstdint>

class CModel;
class PNode;
class PRenderInterface;
class paAssetManager;

// The asset: a database asset whose load, once the database is in, fails
// without a database or root node, and with cacheOnLoad captures every
// mesh into the cache.
class paMorphSourceAsset final : public CDatabase {
public:
    static constexpr paAssetKind kAssetKind{"a head-morph source"};
    const paAssetKind& getKind() const override { return kAssetKind; }

    explicit paMorphSourceAsset(bool cacheOnLoad);
    int32_t finalize() override;

    CMorphCache& cache() { return m_cache; }
    bool cachesOnLoad() const { return m_cacheOnLoad; }

private:
    ~paMorphSourceAsset() override = default;

    CMorphCache m_cache;
    bool m_cacheOnLoad;
};

class CMorphSource {
public:
    // The asset of name + "#Database", shared, or a new one reading fileName
    // (load flags 3: asynchronous, with the texture pack). No asset when
    // the key holds another kind of asset (logged).
    CMorphSource(paAssetManager* assets, const char* fileName, const char* name, bool cacheOnLoad);
    ~CMorphSource() { dispose(); }
    CMorphSource(const CMorphSource&) = delete;
    CMorphSource& operator=(const CMorphSource&) = delete;

    // Why no source of that name can be made now (its key held by another
    // kind of asset, or a new asset refused by a locked-down manager), or
    // null when one can.
    static const char* whyNot(paAssetManager* assets, const char* name);

    // Gives the source's reference back; a second call does nothing.
    void dispose();
    paMorphSourceAsset* asset() const { return m_asset; }

    // These need the asset loaded. The subtree's meshes back to their
    // base set (prepare), to their working set where one was kept
    // (restoreWip); their current geometry kept as the working set
    // (cacheWip).
    void prepare(PNode* root) { m_asset->cache().restore(root, false); }
    void restoreWip(PNode* root) { m_asset->cache().restore(root, true); }
    void cacheWip(PNode* root) { m_asset->cache().keepWorking(root); }
    // Each mesh's position, normal and tangent blocks marked changed, made
    // static, flagged to drop their CPU copy once bound, and bound for the
    // interface now (tangents, positions, normals).
    static void seal(PNode* root, PRenderInterface* renderInterface);

private:
    paMorphSourceAsset* m_asset = nullptr; // lifetime: one reference while set
};

PA_LUA_CLASS(CMorphSource, g_CMorphSourceClassInfo);
extern int32_t g_CMorphSourceRegistration;
// CMorphSource(assetManager, fileName, name, cacheOnLoad): Cache and
// Database (read-only), dispose, prepare, restoreWip, cacheWip and seal
// (model, renderInterface). Before the asset has loaded, Cache and the
// four methods raise a Lua error, as does a constructor whyNot refuses.
void luaRegisterCMorphSource(paLuaTableScope& scope);
