#pragma once
// Level-of-detail models: which scene node carries each level of a node
// group (CLodNodeDescription, CLodModelDescription), a player's groups bound
// to his loaded models (CLodModel), and the process that applies the chosen
// levels every frame (CLodSwitchProcess).
//
// A CLodModel's records name their nodes by handle, so a node that went is
// passed over. A weak view shares its owner's records: it holds the owner's
// Lua value, so collection cannot free them under it, and the owner's
// dispose empties every view it keeps.
#include "engine/asset/scene/CNode.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdManager;
class CModel;
class PNode;

extern paLuaClassInfo g_CLodNodeDescriptionClassInfo;

class CLodNodeDescription final : public paLuaObjectHandle {
public:
    static constexpr int32_t kShownAlways = 10000;

    CLodNodeDescription() : paLuaObjectHandle(this) {}
    ~CLodNodeDescription() override;

    void addLod(const paString& name);
    void setHideLodIndex(int32_t level) { m_hideLodIndex = level; }
    bool reserve(int32_t levels) { return m_names.setCapacity(levels > 0 ? levels : 0); }

    int32_t getNameCount() const { return m_names.getCount(); }
    const paString& getName(int32_t level) const { return m_names[level]; }
    int32_t getHideLodIndex() const { return m_hideLodIndex; }

    PA_LUA_HANDLE_CLASS_TABLE(g_CLodNodeDescriptionClassInfo)

private:
    paGrowArray<paString> m_names; // one reference each
    int32_t m_hideLodIndex = kShownAlways;
};

class CLodModelDescription {
public:
    struct Slot {
        paString key;
        CLodNodeDescription* node; // lifetime: owned, destroyed with the entry
    };
    using Map = paHashMap<Slot, paStringKey>;

    CLodModelDescription() = default;
    ~CLodModelDescription();
    CLodModelDescription(const CLodModelDescription&) = delete;
    CLodModelDescription& operator=(const CLodModelDescription&) = delete;

    // A new node description under the group name (replacing an entry's).
    CLodNodeDescription* addNode(const paString& group, int32_t levels);
    void reserveNodeCount(int32_t count);
    const Map& getNodes() const { return m_nodes; }

private:
    Map m_nodes;
};

class CLodModel {
public:
    static constexpr int32_t kNoHide = 100000;

    // One node group of one model.
    struct Record {
        const CModel* model = nullptr; // lifetime: compared only; the CLodModel holds its reference
        paString name;
        paGrowArray<CNode> heads;     // per level
        paGrowArray<CNode> nodes;     // the heads' direct children, level after level
        paGrowArray<int32_t> starts;  // per level, its first child in nodes
        paGrowArray<int32_t> counts;  // per level, its number of children
        int32_t requested = -1;
        int32_t applied = -1;
        int32_t hideLodIndex = kNoHide;
        bool enabled = true;
    };

    CLodModel();
    ~CLodModel();
    CLodModel(const CLodModel&) = delete;
    CLodModel& operator=(const CLodModel&) = delete;

    // What a script may not do, as the Lua error's text; null when allowed.
    const char* whyNotInit() const;
    const char* whyNotBodySwap(const CModel* oldModel) const;

    void init(CModel* model, const CLodModelDescription& description);
    void dispose();
    void detach(const CModel* model);
    void bodySwap(CModel* oldModel, CModel* newModel, const CLodModelDescription& description);
    // Becomes a view of other's records (of its owner's, for a view); the
    // Lua value at ownerIndex is held while the view lasts.
    void makeWeakReference(lua_State* L, CLodModel& other, int ownerIndex);
    void setLod(int32_t level);
    int32_t getLod() const { return m_lod; }

    Record* findNodeRecord(const paString& group) const;
    static void setLodNodeRecordEnabled(Record* record, bool enabled);

    bool isOwning() const { return m_owning; }
    int32_t getModelCount() const { return m_models.getCount(); }
    CModel* getModel(int32_t index) const { return m_models[index]; }
    int32_t getRecordCount() const { return m_records.getCount(); }
    Record* getRecord(int32_t index) const { return m_records[index]; }
    int32_t getLargestLevelCount() const { return m_largestLevelCount; }

    uint32_t getHandleIndex() const { return m_index; }
    uint32_t getHandleGeneration() const { return m_generation; }
    static CLodModel* resolve(uint32_t index, uint32_t generation);

private:
    static void addLevel(Record* record, PNode* node);
    static void setHideLodIndex(Record* record, int32_t value);
    static void apply(Record* record);
    void forgetShared();
    void leaveOwner();

    paGrowArray<CModel*> m_models;   // lifetime: owning, one reference each
    paGrowArray<Record*> m_records;  // lifetime: owning, owned; a view's are its owner's
    int32_t m_lod = -1;
    int32_t m_largestLevelCount = 0;
    bool m_owning = true;
    CLodModel* m_owner = nullptr;    // lifetime: a view's owner, kept alive by m_ownerValue
    paLuaRef m_ownerValue;
    paGrowArray<CLodModel*> m_views; // lifetime: each view removes itself when destroyed
    uint32_t m_index = 0;
    uint32_t m_generation = 0;
};

// A pool's record of a CLodModel (from its "record"): null once collected.
struct CLodModelRecord {
    uint32_t index = 0;
    uint32_t generation = 0;

    CLodModel* resolve() const { return CLodModel::resolve(index, generation); }
};

class CLodSwitchProcess {
public:
    enum Slot : int32_t {
        kActorLodModelPool,
        kActorLodIndexPool,
        kSlotCount,
    };

    explicit CLodSwitchProcess(const CIdManager&);
    CLodSwitchProcess(const CLodSwitchProcess&) = delete;
    CLodSwitchProcess& operator=(const CLodSwitchProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void update(lua_State* L, const CIdList& ids);

    int32_t forceLod = -1;

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CLodModelDescription, g_CLodModelDescriptionClassInfo);
PA_LUA_CLASS(CLodNodeDescription, g_CLodNodeDescriptionClassInfo);
PA_LUA_CLASS(CLodModel, g_CLodModelClassInfo);
PA_LUA_VALUE_CLASS(CLodModelRecord, g_CLodModelRecordClassInfo);
PA_LUA_CLASS(CLodSwitchProcess, g_CLodSwitchProcessClassInfo);

// Binds the descriptions, CLodModel with its record, and CLodSwitchProcess.
extern int32_t g_CLodModelRegistration;
void luaRegisterCLodModel(paLuaTableScope& scope);
