#pragma once
// Bone scaling: one player's joint scales, summed from named layers and
// written into the joint-scale arrays of his models' skin nodes, at once or
// by the job "paBoneScalingApply_job_".
//
// The joint names of every appended skin node share one dense index (by
// first appearance); each layer keeps one scale per index. The names, the
// parent names, the layers and the index lists live in one counted block
// that an object and every copy of it hold, so a copy stays sound whatever
// order Lua collects them in. An object's model set is fixed once its job
// arrays are built (prepared).
#include "engine/asset/scene/CNode.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaMarshal.h"
#include "engine/luabind/paLuaObjectHandle.h"

#include <cstdint>

class CJob;
class CJobManager;
class paJobType;
class CModel;
class paLuaFunction;
struct paBoneScalingShared;

// Interned joint name -> dense joint index.
struct paJointIndexSlot {
    paString key;
    int32_t index;
};
using paJointIndexMap = paHashMap<paJointIndexSlot, paStringKey>;

extern paLuaClassInfo g_CBoneScalingLayerClassInfo;
extern paLuaClassInfo g_CBoneScalingStackClassInfo;

class CBoneScalingLayer final : public paLuaObjectHandle {
public:
    CBoneScalingLayer(const paJointIndexMap* joints, const vec4& defaultScale, int32_t jointCount);
    ~CBoneScalingLayer() override;

    // (x, y, z, 1), each missing component 1; "All" sets every joint, an
    // unknown name nothing.
    void setJointScale(const paString& joint, paLuaOptional<float> x, paLuaOptional<float> y,
                       paLuaOptional<float> z);
    // The scale of one joint index, or of every joint for -1; an index
    // outside the layer changes nothing.
    void setScale(int32_t index, const vec4& scale);
    // New joints take the layer's default.
    bool grow(int32_t jointCount);

    // The joint's index, -1 for "All", kUnknownJoint for a name not known.
    static constexpr int32_t kUnknownJoint = -2;
    int32_t findJoint(const paString& joint) const;

    int32_t getJointCount() const { return m_scales.getCount(); }
    const vec4& getScale(int32_t index) const { return m_scales[index]; }
    const vec4& getDefault() const { return m_default; }
    // The layer as pool records name it; resolve gives null once it is gone.
    uint32_t getHandleIndex() const { return m_index; }
    uint32_t getHandleGeneration() const { return m_generation; }
    static CBoneScalingLayer* resolve(uint32_t index, uint32_t generation);

    PA_LUA_HANDLE_CLASS_TABLE(g_CBoneScalingLayerClassInfo)

private:
    const paJointIndexMap* m_joints; // lifetime: the shared block that owns this layer owns the map
    paGrowArray<vec4> m_scales;
    vec4 m_default;
    uint32_t m_index = 0;
    uint32_t m_generation = 0;
};

class CBoneScalingStack final : public paLuaObjectHandle {
public:
    explicit CBoneScalingStack(const paJointIndexMap* joints);
    ~CBoneScalingStack() override;

    CBoneScalingLayer* getOrCreateLayer(const paString& name, float x, paLuaOptional<float> y,
                                        paLuaOptional<float> z);
    // A new layer under the name; one already there is destroyed.
    CBoneScalingLayer* createLayer(const paString& name, float x, paLuaOptional<float> y, paLuaOptional<float> z);
    void deleteLayer(const paString& name);
    // Null (nil) for an unknown name.
    CBoneScalingLayer* getLayer(const paString& name) const;

    // Every layer grows to the joint count.
    bool growAll(int32_t jointCount);
    // table[i] = sum over the layers of their scale i, for i below count.
    void sumInto(vec4* table, int32_t count) const;
    int32_t getLayerCount() const { return m_layers.getCount(); }

    PA_LUA_HANDLE_CLASS_TABLE(g_CBoneScalingStackClassInfo)

private:
    struct LayerSlot {
        paString key;
        CBoneScalingLayer* layer; // lifetime: owned, destroyed when erased
    };
    const paJointIndexMap* m_joints; // lifetime: owned by the same shared block as the stack
    paHashMap<LayerSlot, paStringKey> m_layers;
};

class CBoneScaling {
public:
    // The job's parameter and buffers.
    struct JobArrays {
        int32_t entries;
        float* const* destinations;
        const int32_t* counts; // joints written
        const int32_t* sizes;  // joints listed
        const int32_t* indices;
        int32_t indexCount;
        const vec4* table;
        int32_t joints;
    };

    CBoneScaling();
    ~CBoneScaling();
    CBoneScaling(const CBoneScaling&) = delete;
    CBoneScaling& operator=(const CBoneScaling&) = delete;

    // What a script may not do, as the Lua error's text; null when allowed.
    const char* whyNotAppend() const;
    const char* whyNotRemove() const;
    const char* whyNotCopy(const CBoneScaling& other) const;

    // Adds the model's skin nodes; nothing once prepared.
    void appendModel(CModel* model);
    // Removes every entry of the model; nothing once prepared or on a copy.
    void removeModel(const CModel* model);
    // Shares other's names, layers and lists and copies its entries and
    // current table; this object's own entries are dropped.
    void copyFrom(const CBoneScaling& other);
    // Sums the layers, then writes every entry's skin node now.
    void applyScales();
    void sum();
    void write();
    // Builds the job arrays on first use (prepared from then on), refreshes
    // each entry's destination from its live skin node, and fills the job.
    void fillJob(CJob* job);
    // The arrays fillJob hands the job, refreshed.
    JobArrays refreshJobArrays();

    void collectJointHierarchy(lua_State* L, const paLuaFunction& callback) const;

    CBoneScalingStack* getStack() const;
    bool isPrepared() const { return m_prepared; }
    bool isCopy() const { return m_copy; }
    int32_t getEntryCount() const { return m_entries.getCount(); }
    int32_t getJointCount() const { return m_table.getCount(); }
    const vec4& getTableScale(int32_t index) const { return m_table[index]; }
    // The joint index of a name, or -1.
    int32_t findJoint(const paString& name) const;
    const paJointIndexMap& getJointIndexMap() const;

    uint32_t getHandleIndex() const { return m_index; }
    uint32_t getHandleGeneration() const { return m_generation; }
    static CBoneScaling* resolve(uint32_t index, uint32_t generation);

    // A batch whose job reads this object's arrays: destruction waits for
    // its release job (the kicking process clears it once it waited).
    void setPendingBatch(CJobManager* jobs, const CJob* release)
    {
        m_pendingJobs = jobs;
        m_pendingRelease = release;
    }

private:
    struct Entry {
        const CModel* model; // lifetime: compared only, never followed
        CNode skin;
        int32_t first; // into the shared block's index lists
        int32_t count;
    };
    void prepare();
    void release();

    paBoneScalingShared* m_shared; // lifetime: one count of the shared block
    paGrowArray<Entry> m_entries;
    paGrowArray<vec4> m_table;
    paGrowArray<float*> m_jobDestinations;
    paGrowArray<int32_t> m_jobCounts;
    paGrowArray<int32_t> m_jobSizes;
    paGrowArray<int32_t> m_jobIndices;
    CJobManager* m_pendingJobs = nullptr; // lifetime: set only while a batch is pending
    const CJob* m_pendingRelease = nullptr; // lifetime: the pending batch's release job
    bool m_prepared = false;
    bool m_copy = false;
    uint32_t m_index = 0;
    uint32_t m_generation = 0;
};

// A pool's record of a player's CBoneScaling (from its "record"): the
// object by index and generation, null once it was collected.
struct CBoneScalingRecord {
    uint32_t index = 0;
    uint32_t generation = 0;

    CBoneScaling* resolve() const { return CBoneScaling::resolve(index, generation); }
};

PA_LUA_CLASS(CBoneScaling, g_CBoneScalingClassInfo);
PA_LUA_CLASS(CBoneScalingStack, g_CBoneScalingStackClassInfo);
PA_LUA_CLASS(CBoneScalingLayer, g_CBoneScalingLayerClassInfo);
PA_LUA_VALUE_CLASS(CBoneScalingRecord, g_CBoneScalingRecordClassInfo);

extern paJobType g_boneScalingApplyJobType;

// Binds CBoneScaling (with its stack, layers and record).
extern int32_t g_CBoneScalingRegistration;
void luaRegisterCBoneScaling(paLuaTableScope& scope);
