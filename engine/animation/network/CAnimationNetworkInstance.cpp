/*
 * Evaluates a blend graph into a pose for scene nodes, one job per evaluation. init binds the
 * skeleton, scene nodes and buffers once. Each evaluation then goes through rebuildProgram,
 * buildParameterBlocks, submitJob or bindListJob, and synchronise, in that order, as each step
 * uses what the one before stored. Records and pose buffers share one numbering: operations run
 * from the highest index down, and the root's pose ends in buffer 0. A non-null m_job marks a job
 * in flight, during which the program, parameter blocks and pose buffers must be left alone.
 */
#include "engine/animation/network/CAnimationNetworkInstance.h"

#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PNodeSearch.h"
#include "platform/sys/atomic.h"

#include <cstring>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFillTransient = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The test has its own nested #if because a preprocessor
// without __has_feature could not parse the call, even behind a defined() check on the same line.
constexpr bool kFillTransient = true;
#else
constexpr bool kFillTransient = false;
#endif
#else
constexpr bool kFillTransient = false;
#endif

paAnimationScratch& queryScratch()
{
    // One area serves all instances and is created on first use. evaluateNow resets it at its
    // start and end, so two such calls must not overlap.
    static paAnimationScratch area;
    if (!area.exists())
        area.create(kAnimationQueryScratchBytes);
    return area;
}

} // namespace

CAnimationNetworkInstance::~CAnimationNetworkInstance()
{
    // This comes first because the job still uses the buffers freed below. synchronise may also
    // write a last pose, so the top node and the scene nodes must still exist when an instance is
    // destroyed in flight.
    if (m_job)
        synchronise();
    if (m_group)
        m_group->forgetInstance(this);
    if (m_status)
        paFree(m_status);
    if (m_program)
        paFree(m_program);
    if (m_kinds)
        paFree(m_kinds);
    if (m_poses)
        paFree(m_poses);
    if (m_defaultPose)
        paFree(m_defaultPose);
    // The channel table that a job reads was obtained from the master set, so the reference is
    // given up only after the wait above.
    if (m_master)
        m_master->release();
}

void CAnimationNetworkInstance::resolveNodes(const char* const* names, PNode** out, int32_t count)
{
    findNodesByNames(m_sceneRoot, names, out, count);
}

void CAnimationNetworkInstance::checkNotInFlight(const char* what) const
{
    if (m_job)
        paFatal("%s: animation network in flight", what);
}

bool CAnimationNetworkInstance::init(CAnimationProvider* provider, CAnimationTopNode* top, PNode* sceneRoot)
{
    checkNotInFlight("CAnimationNetworkInstance::init");
    // m_top also marks an instance that is already bound: a second init returns false and changes
    // nothing.
    if (!top || !top->input || !provider || m_top)
        return false;
    CAnimationSet* master = provider->getMasterSet();
    if (!master || !master->isLoaded())
        return false;
    m_provider = provider;
    m_top = top;
    m_sceneRoot = sceneRoot;
    m_master = master;
    m_master->addRef();
    m_databaseHandle = sceneRoot && sceneRoot->getDatabase() ? sceneRoot->getDatabase()->getHandle() : 0;

    const int32_t nodeCount = master->getNodeCount();
    m_sceneNodes.clear();
    m_sceneNodes.setCapacity(nodeCount > 0 ? nodeCount : 1);
    const char** names = static_cast<const char**>(paAlloc(int32_t(sizeof(char*)) * (nodeCount > 0 ? nodeCount : 1)));
    // Slots start as null because resolveNodes expects that. A name without a scene node leaves
    // its slot null, and its channels then keep the identity pose set below.
    for (int32_t i = 0; i < nodeCount; ++i) {
        *m_sceneNodes.pushBack() = nullptr;
        names[i] = master->getNodeName(i);
    }
    if (sceneRoot && nodeCount > 0)
        resolveNodes(names, m_sceneNodes.getData(), nodeCount);
    paFree(names);

    // Channels whose node has no scene node start at identity by kind.
    m_channelCount = master->getChannelCount();
    m_channelTable = master->getChannelTable();
    // Each channel takes four floats, 16 bytes, whatever its kind.
    const int32_t poseBytes = m_channelCount * 16;
    m_defaultPose = static_cast<float*>(paAllocAligned(poseBytes > 0 ? poseBytes : 16, 128));
    for (int32_t c = 0; c < m_channelCount; ++c)
        identityPoseSlot(m_defaultPose + c * 4, master->getChannelKind(c));
    for (int32_t i = 0; i < nodeCount; ++i) {
        PNode* node = m_sceneNodes[i];
        if (!node)
            continue;
        vec3 t, s;
        float r[16];
        decomposeAffineMatrix(node->getLocalMatrix(), &t, r, &s);
        const quat q = quatFromMatrix33(r);
        // Bits 0, 1 and 2 stand for rotation, translation and scale. The pose slot is looked up by
        // position among the channels the node has, not by bit: with flags 5, rotation is number 0
        // and scale is number 1, which is why present advances only for set bits.
        const int32_t flags = master->getNodeChannelFlags(i) & 7;
        int32_t present = 0;
        for (int32_t bit = 0; bit < 3; ++bit) {
            if (!(flags & (1 << bit)))
                continue;
            float* slot = m_defaultPose + master->getNodePoseSlot(i, present++) * 4;
            if (bit == 0) {
                slot[0] = q.x, slot[1] = q.y, slot[2] = q.z, slot[3] = q.w;
            } else {
                const vec3& v = bit == 1 ? t : s;
                slot[0] = v.x, slot[1] = v.y, slot[2] = v.z, slot[3] = 0.0f;
            }
        }
    }

    m_status = static_cast<int32_t*>(paAlloc(4));
    *m_status = 0;
    m_program = static_cast<paNetworkProgramRecord*>(
        paAllocAligned(int32_t(sizeof(paNetworkProgramRecord)) * kMaxRecords, 16));
    m_kinds = static_cast<int32_t*>(paAlloc(4 * kMaxRecords));
    GraphEntry merged[kMaxRecords];
    // Counts inactive nodes too, so a node that becomes active later already has a pose buffer
    // reserved.
    const int32_t collected = collectAndMerge(merged);
    if (!reservePoseBuffers(collected))
        paFatal("CAnimationNetworkInstance::init: no memory for %d pose buffers", collected);
    // If the first rebuild is refused, these zeros stand and the program has no operations.
    m_activeCount = 0;
    m_operationCount = 0;
    rebuildProgram();
    return true;
}

bool CAnimationNetworkInstance::reservePoseBuffers(int32_t count)
{
    // The buffers only grow. Growing frees the old block, so it must not happen while a job is in
    // flight, and pointers from getPoseBuffer do not survive it.
    if (count <= m_poseCapacity)
        return true;
    const int32_t bytes = count * (m_channelCount > 0 ? m_channelCount : 1) * 16;
    float* poses = static_cast<float*>(paAllocAligned(bytes, 16));
    if (!poses)
        return false;
    std::memset(poses, 0, size_t(bytes));
    if (m_poses) {
        // The old contents move along because synchronise may write the last pose again when no
        // new job was started.
        std::memcpy(poses, m_poses, size_t(m_poseCapacity) * size_t(m_channelCount) * 16);
        paFree(m_poses);
    }
    m_poses = poses;
    m_poseCapacity = count;
    return true;
}

int32_t CAnimationNetworkInstance::collectAndMerge(GraphEntry* merged) const
{
    paAnimationNodeList list;
    m_top->input->collect(list, kCollectActive);
    int32_t count = 0;
    for (int32_t e = 0; e < list.count; ++e) {
        const paAnimationNodeList::Entry& entry = list.entries[e];
        int32_t found = -1;
        for (int32_t r = 0; r < count; ++r)
            if (merged[r].node == entry.node) {
                found = r;
                break;
            }
        int32_t active = entry.active;
        // A node met again moves to the end, active if either meeting was.
        if (found >= 0) {
            active |= merged[found].active;
            // Closing the gap keeps the other nodes in order: A, B, C followed by B again becomes
            // A, C, B.
            for (int32_t r = found + 1; r < count; ++r)
                merged[r - 1] = merged[r];
            // A repeated node gives up its old place before it is added again, so only a 33rd
            // different node reaches the fatal stop.
            --count;
        } else if (count >= kMaxRecords) {
            paFatal("animation network \"%s\": more than %d nodes", m_name.c_str(), kMaxRecords);
        }
        merged[count++] = {entry.node, active};
    }
    // The graph's root always evaluates, so that a lone sample without a
    // clip still leaves the default pose in buffer 0.
    for (int32_t r = 0; r < count; ++r)
        if (merged[r].node == m_top->input)
            merged[r].active = 1;
    return count;
}

bool CAnimationNetworkInstance::isSortedShape(const GraphEntry* merged, int32_t count) const
{
    // Words per entry: the node, its active flag and input count, its inputs.
    int32_t at = 0;
    const int32_t stored = m_sortedShape.getCount();
    const uintptr_t* shape = m_sortedShape.getData();
    for (int32_t r = 0; r < count; ++r) {
        const CAnimationNode* node = merged[r].node;
        const int32_t inputs = node->getInputCount();
        // The length test comes before the reads, so a stored shape that is too short is never
        // read past its end. A node with two inputs takes five words: three for the header and one
        // for each input.
        if (at + 3 + inputs > stored || shape[at] != uintptr_t(node) || shape[at + 1] != uintptr_t(merged[r].active) ||
            shape[at + 2] != uintptr_t(inputs))
            return false;
        at += 3;
        for (int32_t i = 0; i < inputs; ++i)
            if (shape[at++] != uintptr_t(node->getInput(i)))
                return false;
    }
    // A graph that matches so far but ends before the stored words do is a different shape.
    return at == stored;
}

void CAnimationNetworkInstance::keepSortedShape(const GraphEntry* merged, int32_t count)
{
    // The words must be written in exactly the order in which isSortedShape reads them.
    m_sortedShape.clear();
    for (int32_t r = 0; r < count; ++r) {
        const CAnimationNode* node = merged[r].node;
        const int32_t inputs = node->getInputCount();
        *m_sortedShape.pushBack() = uintptr_t(node);
        *m_sortedShape.pushBack() = uintptr_t(merged[r].active);
        *m_sortedShape.pushBack() = uintptr_t(inputs);
        for (int32_t i = 0; i < inputs; ++i)
            *m_sortedShape.pushBack() = uintptr_t(node->getInput(i));
    }
}

int32_t CAnimationNetworkInstance::sortRecords(const GraphEntry* merged, int32_t count, NodeRecord* out) const
{
    GraphEntry ready[kMaxRecords];
    GraphEntry pending[kMaxRecords];
    int32_t readyCount = 0, pendingCount = 0;
    const auto hasInputs = [](const CAnimationNode* node) {
        for (int32_t i = 0; i < node->getInputCount(); ++i)
            if (node->getInput(i))
                return true;
        return false;
    };
    // Nodes without inputs can run at once and open the order. A node whose inputs are all null
    // counts as one of them.
    for (int32_t r = 0; r < count; ++r) {
        if (hasInputs(merged[r].node))
            pending[pendingCount++] = merged[r];
        else
            ready[readyCount++] = merged[r];
    }
    const auto isReady = [&](const CAnimationNode* node) {
        for (int32_t i = 0; i < readyCount; ++i)
            if (ready[i].node == node)
                return true;
        return false;
    };
    // Each pass moves the pending nodes whose inputs are all in ready, including inputs that were
    // moved earlier in the same pass. A pass that moves nothing ends in the fatal stop. An input
    // missing from merged would also block its node for good, so collect has to list the non-null
    // inputs of the nodes it lists.
    while (pendingCount > 0) {
        bool moved = false;
        for (int32_t p = 0; p < pendingCount;) {
            const CAnimationNode* node = pending[p].node;
            bool all = true;
            for (int32_t i = 0; i < node->getInputCount() && all; ++i)
                if (const CAnimationNode* input = node->getInput(i))
                    all = isReady(input);
            if (all) {
                ready[readyCount++] = pending[p];
                // Shifting the rest down keeps their order and puts the next candidate at p, so p
                // does not advance.
                for (int32_t q = p + 1; q < pendingCount; ++q)
                    pending[q - 1] = pending[q];
                --pendingCount;
                moved = true;
            } else {
                ++p;
            }
        }
        if (!moved)
            paFatal("animation network \"%s\": the graph has a cycle", m_name.c_str());
    }
    // Inactive nodes took part in the ordering but get no record.
    int32_t active = 0;
    for (int32_t i = 0; i < readyCount; ++i)
        active += ready[i].active ? 1 : 0;
    // The j-th active entry gets record index active - 1 - j.
    int32_t given[kMaxRecords];
    std::memset(out, 0, sizeof(NodeRecord) * size_t(active));
    int32_t j = 0;
    for (int32_t i = 0; i < readyCount; ++i) {
        given[i] = -1;
        if (!ready[i].active)
            continue;
        // Numbering runs backwards so that the last node in the order gets index 0. For clips A
        // and B feeding blend C, the order A, B, C gives A index 2, B index 1 and C index 0.
        const int32_t index = active - 1 - j++;
        given[i] = index;
        NodeRecord& record = out[index];
        record.node = ready[i].node;
        record.inputCount = record.node->getInputCount();
        // Tested before the loop below writes, because record.inputs has room for only kMaxInputs
        // numbers.
        if (record.inputCount > paNetworkProgramRecord::kMaxInputs)
            paFatal("animation network \"%s\": a node with %d inputs", m_name.c_str(), record.inputCount);
        for (int32_t in = 0; in < record.inputCount; ++in) {
            // -1 stands for an input without a pose: it stays for a null input, and an inactive
            // one brings its own -1 from given. Searching below i is enough, since inputs come
            // before the nodes that use them.
            record.inputs[in] = -1;
            const CAnimationNode* input = record.node->getInput(in);
            for (int32_t k = 0; input && k < i; ++k)
                if (ready[k].node == input)
                    record.inputs[in] = given[k];
        }
        // A record's index is also the number of the pose buffer it writes, so no two operations
        // share an output.
        record.output = index;
        record.active = 1;
    }
    return active;
}

bool CAnimationNetworkInstance::rebuildProgram()
{
    // Call this only with no job in flight: it rewrites m_program and may replace m_poses, both of
    // which a job uses.
    if (!m_top || !m_top->input)
        return false;
    GraphEntry merged[kMaxRecords];
    const int32_t count = collectAndMerge(merged);
    // The order depends on the graph's shape alone: most kicks meet the
    // shape of the kick before and keep its records.
    const bool sameShape = isSortedShape(merged, count);
    NodeRecord sorted[kMaxRecords];
    const NodeRecord* records = m_records.getData();
    // For an unchanged shape the stored records and their count are used again, and sorted stays
    // unfilled.
    int32_t active = m_activeCount;
    if (!sameShape) {
        active = sortRecords(merged, count, sorted);
        records = sorted;
    }
    // One pose buffer per active node plus the default pose, then a program record and a four-byte
    // kind per operation. With 50 channels and 3 active nodes the poses alone take 50 * 16 * 4 =
    // 3200 bytes. The sum is 64-bit so that it cannot wrap before the budget test.
    int64_t bytes = int64_t(m_channelCount) * 16 * (active + 1) + int64_t(sizeof(paNetworkProgramRecord) + 4) * active;
    for (int32_t r = 0; r < active; ++r)
        bytes += records[r].node->getParameterBlockSize(m_provider) + records[r].node->getDataSize(m_provider);
    // Stored before the test, so getWorkingSetBytes also reports the size of a rebuild that was
    // refused.
    m_workingSet = int32_t(bytes > INT32_MAX ? INT32_MAX : bytes);
    // Over the budget the previous program stays.
    if (bytes > kAnimationNetworkBudget || !reservePoseBuffers(active))
        return false;
    // Records and shape are replaced together, and only once the rebuild is accepted. A refused
    // shape is therefore not remembered and is sorted again next time.
    if (!sameShape) {
        m_records.clear();
        for (int32_t r = 0; r < active; ++r)
            *m_records.pushBack() = sorted[r];
        m_activeCount = active;
        keepSortedShape(merged, count);
    }
    // Written every kick: the kernel redirects later operations' inputs in
    // place as it runs.
    m_operationCount = m_records.getCount();
    // Operation p comes from the record at the mirrored position: of three records, the first
    // operation is record 2 and the last is record 0. Inputs and output are buffer numbers, so
    // they are copied without mirroring.
    for (int32_t p = 0; p < m_operationCount; ++p) {
        const NodeRecord& r = m_records[m_operationCount - 1 - p];
        paNetworkProgramRecord& out = m_program[p];
        // Also clears the block offset and size, which buildParameterBlocks fills in afterwards.
        std::memset(&out, 0, sizeof out);
        out.inputCount = r.inputCount;
        for (int32_t i = 0; i < r.inputCount; ++i)
            out.inputs[i] = r.inputs[i];
        out.output = r.output;
        out.startsFromDefaultPose = r.node->startsFromDefaultPose() ? 1 : 0;
        m_kinds[p] = r.node->getOperationKind();
    }
    return true;
}

bool CAnimationNetworkInstance::buildParameterBlocks(paAnimationScratch* scratch)
{
    // Needs the program from rebuildProgram, since offsets and sizes are written into it. After a
    // false return the blocks are incomplete and must not be submitted.
    m_blocks = nullptr;
    m_blockBytes = 0;
    uint8_t* end = nullptr;
    for (int32_t p = 0; p < m_operationCount; ++p) {
        const NodeRecord& r = m_records[m_operationCount - 1 - p];
        int32_t size = 0;
        auto* block = static_cast<uint8_t*>(r.node->buildParameterBlock(m_provider, scratch, &size));
        if (!block)
            return false;
        // Blocks of one instance follow each other in the area.
        if (!m_blocks)
            m_blocks = block;
        if (block < m_blocks || (end && block != end))
            paFatal("animation network \"%s\": parameter blocks apart in the scratch area", m_name.c_str());
        // The next block must begin at this block's size rounded up to 16: a block of 20 bytes
        // puts it 32 bytes further on. Nothing else may allocate from the scratch area during this
        // loop, or the blocks would no longer form the single range that the job takes as one
        // input.
        end = block + ((size + 15) & ~15);
        m_program[p].blockOffset = uint32_t(block - m_blocks);
        m_program[p].blockSize = uint32_t(size);
        // Read again so that the kind matches the block just built.
        m_kinds[p] = r.node->getOperationKind();
    }
    // With no operations both pointers are null and the size is 0.
    m_blockBytes = int32_t(end - m_blocks);
    return true;
}

void CAnimationNetworkInstance::fillJob(CJob* job)
{
    job->setTypeWithParams(&g_animationNetworkJobType, nullptr, 0);
    job->addParam(m_channelCount);
    job->addParam(m_operationCount);
    const int32_t poseBytes = m_channelCount * 16;
    // The chain adds the buffers in this order and stops at the first one refused with a negative
    // result. Sizes and addresses are those of the latest rebuild and blocks, so a job filled
    // earlier does not follow later changes.
    const bool added = job->addInput(const_cast<uint8_t*>(m_channelTable), 4 + 8 * m_channelCount) >= 0 &&
                       job->addInput(m_program, m_operationCount * int32_t(sizeof(paNetworkProgramRecord))) >= 0 &&
                       job->addInput(m_kinds, 4 * m_operationCount) >= 0 &&
                       job->addInput(m_defaultPose, poseBytes) >= 0 && job->addInput(m_blocks, m_blockBytes) >= 0 &&
                       job->addOutput(m_poses, m_activeCount * poseBytes) >= 0 && job->addOutput(m_status, 4) >= 0;
    if (!added)
        paFatal("animation network \"%s\": its buffers exceed the job's inputs", m_name.c_str());
    // Under the address sanitizer the pose buffers start as NaNs, so that an
    // operation reading a buffer no earlier operation wrote shows.
    if (kFillTransient)
        std::memset(m_poses, 0xFF, size_t(m_activeCount) * size_t(poseBytes));
}

bool CAnimationNetworkInstance::submitJob(CJobManager* manager)
{
    checkNotInFlight("CAnimationNetworkInstance::submitJob");
    CJob* job = manager->tryCreateJob();
    // Nothing has been stored yet, so the instance does not count as in flight and the caller may
    // try again.
    if (!job)
        return false;
    fillJob(job);
    m_job = job;
    m_jobManager = manager;
    // Queue 1 is also the one synchronise helps with while it waits.
    manager->getDefaultJobQueue(1)->pushJob(job, 0);
    return true;
}

void CAnimationNetworkInstance::bindListJob(CJob* job, CJobManager* manager)
{
    checkNotInFlight("CAnimationNetworkInstance::bindListJob");
    // The record may have been used before, so it is reset before fillJob adds parameters and
    // buffers. Its list pointer must be set by the time synchronise runs, because a job without
    // one is treated there as a pool record and deleted.
    job->reset();
    fillJob(job);
    m_job = job;
    m_jobManager = manager;
}

void CAnimationNetworkInstance::synchronise()
{
    if (m_channelCount <= 0)
        return;
    if (m_job) {
        // Helping runs ready jobs of the queue and the scheduling passes
        // that release them, so a wait is never left idle behind a worker
        // that has not yet been given a processor. A list's job is done when
        // its whole list is; the list stays its owner's.
        if (m_job->list) {
            m_jobManager->waitJobList(m_job->list, 1);
        } else {
            m_jobManager->waitHelping(m_job, 1);
            m_jobManager->deleteJob(m_job);
        }
        m_job = nullptr;
    }
    // The status outlives the job: calling this again with no job in flight writes the same pose
    // once more if the last status was non-zero. The scene nodes and database handle are the ones
    // init found.
    if (m_status && *m_status != 0 && m_top) {
        const paPoseTarget target{m_master, m_sceneNodes.getData(), m_sceneNodes.getCount(), m_databaseHandle};
        m_top->consumeResult(target, m_poses);
    }
}

void CAnimationNetworkInstance::evaluateNow(CJobManager* manager)
{
    checkNotInFlight("evaluateInstanceNow");
    if (!m_top)
        return;
    paAnimationScratch& scratch = queryScratch();
    scratch.reset();
    // A refused rebuild or a skeleton without channels starts no job. The blocks are built only
    // after an accepted rebuild, because their offsets go into that program.
    if (rebuildProgram() && m_channelCount > 0) {
        if (!buildParameterBlocks(&scratch))
            paLogLine("animation network \"%s\": the pose query's scratch area is full", m_name.c_str());
        else if (!submitJob(manager))
            paLogLine("animation network \"%s\": every job record is in use; the pose stays", m_name.c_str());
    }
    // Runs even if no job was started; the pose of the last successful job, if there is one, is
    // then written again.
    synchronise();
    // Only now is the area free to reset, because the job read its parameter blocks from it.
    scratch.reset();
}

void luaCheckNotInFlight(lua_State* L, const CAnimationNetworkInstance* instance)
{
    // luaL_error does not return, so code after this check runs only when no job is in flight. A
    // null instance passes.
    if (instance && instance->isInFlight())
        luaL_error(L, "animation network in flight");
}
