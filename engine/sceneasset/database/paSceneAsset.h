#pragma once
// A game scene's asset: an empty database built in memory ("rootNode" with
// "childContainer" under it, the parent of every placed model), the models
// placed and ready (newest first), the listener that hears of them, and the
// shader swaps applied to new model instances.
//
// The scene-asset library: database assets (CDatabase, the name rules
// paDatabaseNames.h, loadSceneDatabase), the asset manager's database
// operations and script loaders (paDatabaseAssets.h), this game scene with
// CGameScene, the skin-node job (paSkinNodeJobs; in detail/ the per-instance
// binding and its kernel). The sequencer is in sequencer/, placed models in
// model/.
#include "engine/asset/CAssetBase.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"

#include <cstdint>

class CDatabase;
class CModel;
class PNode;
class paAssetManager;

// The scene's own listener (its game scene).
class paSceneAssetListener {
public:
    virtual ~paSceneAssetListener() = default;
    virtual void modelAdded(CModel* model) = 0;
    virtual void modelRemoved(CModel* model) = 0;
    // The scene is going: the listener deletes itself.
    virtual void deleteWithScene() = 0;
};

class paSceneAsset final : public CAssetBase {
public:
    static constexpr paAssetKind kAssetKind{"a game scene"};
    const paAssetKind& getKind() const override { return kAssetKind; }

    static constexpr uint8_t kShaderSwap = 0;
    static constexpr uint8_t kShaderClone = 1;
    struct ShaderSwap {
        paString sourceId;
        CDatabase* shaders; // one reference, given back when the entry goes
        paString targetId;
        uint8_t kind;
        uint8_t ownsReference;
    };

    // Takes over the caller's reference to the database asset.
    paSceneAsset(CDatabase* database, PNode* root, PNode* childContainer);

    int32_t startLoad() override { return 1; }
    int32_t finalize() override { return kAssetStepDone; }
    int32_t bind(const paBindBudget&, PRenderInterface*) override { return kAssetStepDone; }
    // Takes the models off, deletes the game scene, gives the database back.
    int32_t unload() override;

    void addModel(CModel* model);
    void removeModel(CModel* model);
    bool hasModel(const CModel* model) const { return indexOf(model) >= 0; }
    int32_t getModelCount() const { return m_models.getCount(); }
    CModel* getModel(int32_t index) const { return m_models[index]; }

    // Take over one reference to the shader database.
    void addShaderSwap(const char* sourceId, CDatabase* shaders, const char* targetId);
    void addShaderClone(const char* sourceId, CDatabase* shaders, const char* targetId);
    void clearShaderSwaps();
    int32_t getShaderSwapCount() const { return m_shaderSwaps.getCount(); }
    const ShaderSwap& getShaderSwap(int32_t index) const { return m_shaderSwaps[index]; }

    void setListener(paSceneAssetListener* listener) { m_listener = listener; }
    CDatabase* getDatabaseAsset() const { return m_database; }
    PNode* getRootNode() const { return m_rootNode; }
    PNode* getChildContainer() const { return m_childContainer; }
    bool isClosing() const { return m_closing; }
    void setClosing() { m_closing = true; }

private:
    ~paSceneAsset() override;
    int32_t indexOf(const CModel* model) const;
    void appendSwap(const char* sourceId, CDatabase* shaders, const char* targetId, uint8_t kind);

    CDatabase* m_database;
    PNode* m_childContainer;
    PNode* m_rootNode;
    paGrowArray<CModel*> m_models;
    paSceneAssetListener* m_listener = nullptr;
    paGrowArray<ShaderSwap> m_shaderSwaps;
    bool m_unloading = false;
    bool m_closing = false;
};

// A new scene asset and its empty database asset of the name, both ready
// under the plain name, with the caller's reference; null when the
// database cannot be made (a file's database asset has the name).
paSceneAsset* createScene(paAssetManager* manager, const char* name);
