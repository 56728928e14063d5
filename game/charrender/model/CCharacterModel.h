#pragma once
// The drawable mesh of one character: a scene database of its own whose
// render instances draw every submesh of every component, one vertex data
// block on the graphics card into which all components' vertex data is
// streamed, and one main-memory block holding the components' description
// files. Every byte is allocated when the model is made, from fixed budgets
// per component, so streaming only writes into it. Models are made by their
// pool (CCharacterModelPool) and lent to character visuals, which fill them
// component by component through the character manager.
//
// While the vertex data block is locked (a component request is in
// flight and the blob reader may be writing into it), nothing draws and no
// palette is uploaded. Main thread only.
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/scene/render/PDataBlock.h"
#include "game/charrender/skinning/CCharacterSkinning.h"

#include <cstdint>

struct CCamera;
class CCharacterSkeleton;
class CJobManager;
class CRenderInterface;
class CTexture2;
class CTexturePack;
class PCameraNode;
class PDatabase;
class PNode;
class PRenderDataSource;
class PRenderIndexSource;
class PRenderInstance;
class PRenderInterface;
class PRenderStream;
class PShaderInstance;
class PVisibleRenderNode;
class paCharacterShaderSet;
class paModelComponentFile;
class paTextureManager;
struct paComponentFormat;
struct paComponentSubmesh;

// Told of every render instance a component build makes and of every one
// it destroys.
class ICharacterModelListener {
public:
    virtual ~ICharacterModelListener() = default;
    virtual void onInstanceCreated(int32_t component, PRenderInstance* instance, PShaderInstance* shader) = 0;
    virtual void onInstanceDestroyed(int32_t component, PRenderInstance* instance, PShaderInstance* shader) = 0;
};

// A component's budgets, in KB.
struct paComponentBudget {
    int32_t mainKB;
    int32_t vboKB;
};

class CCharacterModel {
public:
    static constexpr int32_t kStreamsPerComponent = 100;
    static constexpr int32_t kMaxComponents = 32;
    // What draw renders.
    static constexpr uint64_t kDrawNodeMask = ~uint64_t(256); // every bit but bit 8
    // Shadow flags of a request.
    static constexpr int32_t kShadowCaster = 1;
    static constexpr int32_t kStencilShadow = 2;

    // A model of `count` components with these budgets (each at most 64 MB);
    // null, logged, when its memory or its scene objects cannot be had.
    static CCharacterModel* create(const paComponentBudget* budgets, int32_t count);
    ~CCharacterModel();
    CCharacterModel(const CCharacterModel&) = delete;
    CCharacterModel& operator=(const CCharacterModel&) = delete;

    int32_t componentCount() const { return m_componentCount; }

    // Locks the vertex data block for writing through the first render
    // interface and keeps the pointer; false without one (nothing locked).
    bool lockVertexData();
    void unlockVertexData();
    bool isLocked() const { return m_locked != nullptr; }
    // Models whose vertex data is locked, process-wide.
    static int32_t lockedModelCount();

    struct Storage {
        uint8_t* main;
        int32_t mainSize;
        uint8_t* vertex; // null while the block is not locked
        int32_t vertexSize;
    };
    Storage getComponentStorage(int32_t component) const;

    // Builds component k from its description already in its main region
    // (componentBytes long) and its vertices already in its vertex region
    // (vertexBytes long): render instances for its submeshes under two new
    // nodes, skinned ones bound to the skeleton. Takes indexBuffer
    // (indexCount indices from paAlloc) whatever the outcome. Component 1
    // waits for component 0 (its materials are component 0's). False,
    // logged, with the component unloaded, for a description the checks
    // refuse or joints the skeleton cannot bind.
    bool buildComponent(int32_t k, paCharacterShaderSet* shaderSet, CTexturePack* texturePack, CTexture2* texture,
                        ICharacterModelListener* listener, int32_t shadowFlags, paTextureManager* textures,
                        uint16_t* indexBuffer, int32_t indexCount, int32_t componentBytes, int32_t vertexBytes);
    void unloadComponent(int32_t k);
    void unloadAllComponents();
    bool isComponentLoaded(int32_t k) const { return k >= 0 && k < m_componentCount && m_slots[k].loaded; }
    // Gives back every slot's texture pack and texture.
    void releaseSlotTextures();
    // Gives back the texture pack component k's slot holds.
    void releaseSlotTexturePack(int32_t k);

    PNode* getComponentNode(int32_t k) const;
    CCharacterSkinning* getSkinning(int32_t k) const;
    void addSpecialJoint(int32_t k, const char* jointName);
    void clearSpecialJoints(int32_t k);
    void kickSkinning(CJobManager* jobs);
    void updateSkinning();
    void updateBounds();
    void updateVisibility(PCameraNode* camera);

    bool shouldRender() const { return !hidden && (visible || shadowVisible); }
    bool isTransparent() const { return transparent; }
    int32_t getNodeCapacity() const { return 2 * m_records.getCount(); }
    // Adds the main and shadow nodes holding render instances to out (at
    // most max): those whose first instance's mask holds every bit of
    // {maskLow, maskHigh}, and the others too unless the model is headless
    // and the node's component is a head part (0, 2, 3, 8, 13, 14, 15).
    int32_t collectNodes(PNode** out, int32_t max, uint32_t maskLow, uint32_t maskHigh) const;
    // Draws the model's root from the camera with kDrawNodeMask; nothing
    // while the vertex data is locked.
    void draw(PRenderInterface* renderInterface, const CCamera& camera);
    // Gives back everything the model holds on the graphics side and
    // destroys its database; the model is then inert.
    void dispose();
    bool isDisposed() const { return m_database == 0; }

    // Clears the listener of every component record.
    void clearListeners();

    CCharacterSkeleton* skeleton = nullptr; // lifetime: set and cleared natively by the visual that uses the model, never from Lua; the pool clears it on give-back
    bool visible = false;
    bool shadowVisible = false;
    bool headless = false;
    bool transparent = false;
    bool hidden = false;

    // For tests and tools.
    PDatabase* database() const;
    PNode* root() const { return m_root; }
    PDataBlock* dataBlock() const { return m_dataBlock; }
    int32_t freeStreamCount() const { return m_freeStreams.getCount(); }
    int32_t recordCount() const { return m_records.getCount(); }
    int32_t recordComponent(int32_t index) const { return m_records[index].component; }
    PVisibleRenderNode* recordNode(int32_t index, bool shadow) const
    {
        return shadow ? m_records[index].shadowNode : m_records[index].mainNode;
    }
    const PDataBlockStream& streamLayout(int32_t stream) const { return m_streamTable[stream]; }
    int32_t frameCounter() const { return m_frame; }

private:
    struct Slot {
        int32_t mainOffset;
        int32_t mainSize;
        int32_t vertexOffset;
        int32_t vertexSize;
        uint16_t* indexBuffer; // kept by a component 1 waiting for component 0
        int32_t indexCount;
        int32_t shadowFlags;
        ICharacterModelListener* listener; // of the last build request
        int32_t componentBytes;
        int32_t vertexBytes;
        CTexturePack* texturePack;
        CTexture2* texture;
        bool loaded;
    };
    struct Record {
        PVisibleRenderNode* mainNode;
        PVisibleRenderNode* shadowNode;
        paCharacterShaderSet* shaderSet;
        ICharacterModelListener* listener;
        int32_t component;
    };
    struct StreamUse {
        int32_t component;
        int32_t stream; // index into m_streams
    };
    struct SubmeshBuild;

    CCharacterModel() = default;
    bool construct(const paComponentBudget* budgets, int32_t count);
    bool buildNow(int32_t k, paCharacterShaderSet* shaderSet, CTexturePack* texturePack, CTexture2* texture,
                  ICharacterModelListener* listener, int32_t shadowFlags, paTextureManager* textures);
    bool buildSubmesh(SubmeshBuild& build, int32_t s);
    PRenderDataSource* makeDataSource(SubmeshBuild& build, const char* name, PRenderIndexSource* indices,
                                      const paComponentFormat& format);
    PRenderIndexSource* makeIndexSource(const char* name, const uint16_t* indices, int32_t count);
    bool makeInstance(SubmeshBuild& build, PShaderInstance* shader, PRenderDataSource* source,
                      const paComponentSubmesh& submesh, bool skinnedFormat);
    void destroyRecord(Record& record);
    // Destroys the component's instances and gives back its streams and
    // skinning; the slot stays as it is.
    void dropBuild(int32_t k);
    void freeIndexBuffer(int32_t k);

    uint32_t m_database = 0;
    PNode* m_root = nullptr; // lifetime: in m_database
    PCameraNode* m_camera = nullptr; // lifetime: in m_database
    PDataBlock* m_dataBlock = nullptr; // lifetime: in m_database
    PDataBlockStream* m_streamTable = nullptr; // lifetime: own, freed at dispose after the block went
    PRenderStream** m_streams = nullptr; // lifetime: own array of objects in m_database
    paGrowArray<int32_t> m_freeStreams;
    paGrowArray<StreamUse> m_usedStreams;
    uint8_t* m_main = nullptr; // lifetime: own, freed at dispose
    int32_t m_componentCount = 0;
    int32_t m_vertexTotal = 0;
    Slot m_slots[kMaxComponents] = {};
    paGrowArray<Record> m_records;
    CCharacterSkinning* m_skinning[kMaxComponents] = {}; // lifetime: own, deleted at dispose
    PNode* m_componentNodes[kMaxComponents] = {}; // lifetime: in m_database
    uint8_t* m_locked = nullptr; // lifetime: the block's lock, given back by unlockVertexData
    PRenderInterface* m_lockedBy = nullptr; // lifetime: compared only, with the live interfaces, before use
    int32_t m_frame = 0;
};
PA_LUA_CLASS(CCharacterModel, g_CCharacterModelClassInfo);

extern int32_t g_CCharacterModelRegistration;
void luaRegisterCCharacterModel(paLuaTableScope& scope);
