#pragma once
// Binds a blend graph's top node to a skeleton (the provider's master set)
// and to a scene root, flattens the graph into a program of operations at
// every kick and runs it as one job of queue 1 ("paAnimationNetwork_job_").
// The synchronisation writes the pose into the scene nodes' local matrices.
//
// Between a kick and its synchronisation the instance has a job in flight:
// nothing that job reads (the program, the graph's weights and clips, the
// scratch area) may change. Native owners that would change them then stop
// the program by name (checkNotInFlight); script calls raise "animation
// network in flight" (luaCheckNotInFlight).
#include "engine/animation/graph/CAnimationNode.h"
#include "engine/animation/graph/CAnimationTopNode.h"
#include "engine/animation/network/detail/paAnimationNetworkJob.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"

#include <cstdint>

struct lua_State;
class CAnimationNetworkInstanceGroup;
class CAnimationProvider;
class CAnimationSet;
class CJob;
class CJobManager;
class PNode;
class paAnimationScratch;

// The evaluation's working set may not exceed this many bytes.
constexpr int32_t kAnimationNetworkBudget = 225280;
// The pose queries' own scratch area.
constexpr int32_t kAnimationQueryScratchBytes = 16384;

class CAnimationNetworkInstance {
public:
    static constexpr int32_t kMaxRecords = 32;

    struct NodeRecord {
        CAnimationNode* node;
        int32_t inputCount;
        int32_t inputs[paNetworkProgramRecord::kMaxInputs];
        int32_t output;
        int32_t active;
    };

    CAnimationNetworkInstance() = default;
    // Waits for a job in flight, then leaves its group.
    virtual ~CAnimationNetworkInstance();
    CAnimationNetworkInstance(const CAnimationNetworkInstance&) = delete;
    CAnimationNetworkInstance& operator=(const CAnimationNetworkInstance&) = delete;

    // Resolves the skeleton's node names under the scene root in one walk,
    // builds the default pose and the first program. False without a top
    // node, a top node without input, or a loaded master set.
    bool init(CAnimationProvider* provider, CAnimationTopNode* top, PNode* sceneRoot);
    // Recollects the graph, sorts it again when its shape (nodes, active
    // flags, inputs) changed since the last sort, and rewrites the program;
    // false (the previous program kept) over the budget.
    bool rebuildProgram();
    // Each operation's block from its node, in the scratch area; false when
    // the area has no room.
    bool buildParameterBlocks(paAnimationScratch* scratch);
    // Pushes this kick's job; false (nothing pushed) when every job record
    // of the manager is in use.
    bool submitJob(CJobManager* manager);
    // Binds a reset job record to this kick's program and buffers (what
    // submitJob pushes); for callers that run the kernel themselves.
    void fillJob(CJob* job);
    // Resets and binds a job of a list its caller owns and pushes: the
    // instance is in flight until that whole list has run.
    void bindListJob(CJob* job, CJobManager* manager);
    // Waits for the job (running ready jobs of queue 1 meanwhile), gives a
    // pool record back and writes the pose when the status says one is there.
    void synchronise();

    // Kicks and synchronises this instance alone, with the query scratch
    // area: the main area, which a group's jobs may be using, is not touched.
    // An instance with its own job in flight is a named fatal stop.
    void evaluateNow(CJobManager* manager);

    bool isInFlight() const { return m_job != nullptr; }
    // A named fatal stop while a job is in flight.
    void checkNotInFlight(const char* what) const;

    void setName(const paString& name) { m_name.assign(name); }
    const paString& getName() const { return m_name; }
    CAnimationTopNode* getTopNode() const { return m_top; }
    CAnimationProvider* getProvider() const { return m_provider; }
    int32_t getChannelCount() const { return m_channelCount; }
    int32_t getOperationCount() const { return m_operationCount; }
    int32_t getActiveCount() const { return m_activeCount; }
    int32_t getStatus() const { return *m_status; }
    const paNetworkProgramRecord* getProgram() const { return m_program; }
    const int32_t* getOperationKinds() const { return m_kinds; }
    const NodeRecord* getNodeRecords() const { return m_records.getData(); }
    const float* getPoseBuffer(int32_t i) const { return m_poses + i * m_channelCount * 4; }
    const float* getDefaultPose() const { return m_defaultPose; }
    PNode* getSceneNode(int32_t i) const { return m_sceneNodes[i]; }
    // The working set of the last rebuild, as the budget counts it.
    int32_t getWorkingSetBytes() const { return m_workingSet; }

    // Group membership (one group at most).
    CAnimationNetworkInstanceGroup* getGroup() const { return m_group; }
    void setGroup(CAnimationNetworkInstanceGroup* group) { m_group = group; }

protected:
    // Fills out[i] (null on entry) with the scene node named names[i]: one
    // walk of the tree under the scene root (findNodesByNames).
    virtual void resolveNodes(const char* const* names, PNode** out, int32_t count);

    PNode* m_sceneRoot = nullptr;

private:
    struct GraphEntry {
        CAnimationNode* node;
        int32_t active;
    };
    // The graph's nodes in collection order, each once (at most kMaxRecords).
    int32_t collectAndMerge(GraphEntry* merged) const;
    // The active entries in evaluation order into out; returns their count.
    int32_t sortRecords(const GraphEntry* merged, int32_t count, NodeRecord* out) const;
    // Whether merged is the shape (nodes, flags, inputs) m_records were sorted from.
    bool isSortedShape(const GraphEntry* merged, int32_t count) const;
    void keepSortedShape(const GraphEntry* merged, int32_t count);
    bool reservePoseBuffers(int32_t count);

    paGrowArray<NodeRecord> m_records;
    paGrowArray<uintptr_t> m_sortedShape;
    paGrowArray<PNode*> m_sceneNodes;
    int32_t m_activeCount = 0;
    paString m_name;
    CAnimationProvider* m_provider = nullptr;
    CAnimationSet* m_master = nullptr; // lifetime: a counted reference taken at init
    CAnimationTopNode* m_top = nullptr;
    int32_t m_channelCount = 0;
    int32_t m_operationCount = 0;
    int32_t* m_status = nullptr;
    const uint8_t* m_channelTable = nullptr;
    paNetworkProgramRecord* m_program = nullptr;
    int32_t* m_kinds = nullptr;
    float* m_poses = nullptr;
    int32_t m_poseCapacity = 0;
    float* m_defaultPose = nullptr;
    CJob* m_job = nullptr;
    CJobManager* m_jobManager = nullptr;
    uint32_t m_databaseHandle = 0;
    // This kick's parameter blocks: [base, base + size) of a scratch area.
    uint8_t* m_blocks = nullptr;
    int32_t m_blockBytes = 0;
    int32_t m_workingSet = 0;
    CAnimationNetworkInstanceGroup* m_group = nullptr;
};

// Raises "animation network in flight" when the instance has a job in
// flight: script calls that change what the job reads check it first.
void luaCheckNotInFlight(lua_State* L, const CAnimationNetworkInstance* instance);
