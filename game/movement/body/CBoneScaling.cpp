/*
 * Adds up named layers of per-joint scales and writes the sums into the scale vectors of skin
 * nodes. appendModel gives each joint name one index that models and copies share, and notes per
 * skin node which indices its joints use; a layer holds one vec4 per index. applyScales sums and
 * writes at once, while fillJob freezes the set of models and hands the same gather to a job.
 * fillJob does not sum: it passes the table as the last sum left it. Names, layers and index lists
 * live in a counted block shared with copies, whereas the entries and the summed table are each
 * object's own.
 */
#include "game/movement/body/CBoneScaling.h"

#include "engine/animation/props/paLiveRegistry.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/sceneasset/model/CModel.h"

#include <cstring>
#include <new>

// Joint name -> parent joint name, for the editor's hierarchy query.
struct paJointParentSlot {
    paString key;
    paString value;
};

// What an object and its copies share; freed by the last holder.
struct paBoneScalingShared {
    // The stack and its layers keep the address of joints, so the block must stay where it was
    // built.
    paBoneScalingShared() : stack(new CBoneScalingStack(&joints)) {}
    ~paBoneScalingShared()
    {
        // The layers point at joints, so they go before the map's keys are freed.
        delete stack;
        parents.destroyStringToString();
        joints.freeStringKeys();
    }

    // Starts at 1 for the object that makes the block; copyFrom adds one and release takes one
    // away. It is a plain int, so objects sharing a block must not be copied or destroyed on
    // several threads at once.
    int32_t holders = 1;
    // Joint name to index, numbered from 0 in order of first appearance. Names are not taken out
    // when a model is removed, so an index holds for the life of the block.
    paJointIndexMap joints;
    paHashMap<paJointParentSlot, paStringKey> parents;
    CBoneScalingStack* stack; // lifetime: owned
    // Every entry's joint index list, one after another; a list stays while
    // the block lives, since copies name it by position.
    paGrowArray<int32_t> lists;
};

namespace {

// Scales gathered per copy; at 16 bytes each the buffer on the stack takes 1600 bytes.
constexpr int32_t kGatherChunk = 100;

// A local static is built on first use, so an object created during static initialisation already
// finds its registry.
paLiveRegistry& boneScalingRegistry()
{
    static paLiveRegistry registry;
    return registry;
}
paLiveRegistry& layerRegistry()
{
    static paLiveRegistry registry;
    return registry;
}

// Used for a joint and for its parent alike, so that a parent's name matches the key under which
// that joint is stored.
const char* boneJointName(const PNode* node)
{
    const char* nickname = node->getNickname();
    return nickname ? nickname : node->getId();
}

// A missing y or z takes x: 2 alone gives (2, 2, 2, w), and 2 with y 3 gives (2, 3, 2, w). In
// setJointScale a missing part is 1 instead.
vec4 layerDefaultOf(float x, paLuaOptional<float> y, paLuaOptional<float> z, float w)
{
    return {x, y.present ? y.value : x, z.present ? z.value : x, w};
}

} // namespace

// ---------------------------------------------------------------- layers

CBoneScalingLayer::CBoneScalingLayer(const paJointIndexMap* joints, const vec4& defaultScale, int32_t jointCount)
    : paLuaObjectHandle(this), m_joints(joints), m_default(defaultScale)
{
    if (!grow(jointCount))
        paFatal("bone scaling: no room for %d joint scales", jointCount);
    const paLiveRegistry::Handle handle = layerRegistry().add(this);
    m_index = handle.index;
    m_generation = handle.generation;
}

CBoneScalingLayer::~CBoneScalingLayer()
{
    // Takes the handle out of the registry, so that resolve no longer finds this layer.
    layerRegistry().remove({m_index, m_generation});
}

CBoneScalingLayer* CBoneScalingLayer::resolve(uint32_t index, uint32_t generation)
{
    return static_cast<CBoneScalingLayer*>(layerRegistry().resolve(index, generation));
}

// Only adds cells, filled with the layer's default; scales already set stay. On failure the cells
// added so far remain, and a later call goes on from there.
bool CBoneScalingLayer::grow(int32_t jointCount)
{
    while (m_scales.getCount() < jointCount) {
        vec4* cell = m_scales.pushBack();
        if (!cell)
            return false;
        *cell = m_default;
    }
    return true;
}

void CBoneScalingLayer::setScale(int32_t index, const vec4& scale)
{
    // An index of -1 sets the cells that exist now. Joints that arrive later still get m_default
    // from grow, not this scale. Other indices outside the cells are ignored.
    if (index == -1) {
        for (vec4& cell : m_scales)
            cell = scale;
    } else if (index >= 0 && index < m_scales.getCount()) {
        m_scales[index] = scale;
    }
}

int32_t CBoneScalingLayer::findJoint(const paString& joint) const
{
    // The name "All" is taken before the map is asked, so a joint of that name can't be addressed
    // by itself.
    if (joint.equals("All"))
        return -1;
    const paJointIndexSlot* slot = m_joints->find(joint);
    return slot ? slot->index : kUnknownJoint;
}

void CBoneScalingLayer::setJointScale(const paString& joint, paLuaOptional<float> x, paLuaOptional<float> y,
                                      paLuaOptional<float> z)
{
    // Missing parts become 1, whatever the cell held before. The w of 1 adds to the joint's summed
    // w, where an untouched cell from createLayer adds 0.
    const vec4 scale{x.present ? x.value : 1.0f, y.present ? y.value : 1.0f, z.present ? z.value : 1.0f, 1.0f};
    setScale(findJoint(joint), scale);
}

// ---------------------------------------------------------------- the stack

CBoneScalingStack::CBoneScalingStack(const paJointIndexMap* joints) : paLuaObjectHandle(this), m_joints(joints) {}

CBoneScalingStack::~CBoneScalingStack()
{
    // The map holds bare pointers, so the layers are deleted by hand before the keys are freed.
    for (auto it = m_layers.begin(); it != m_layers.end(); ++it)
        delete it->layer;
    m_layers.freeStringKeys();
}

CBoneScalingLayer* CBoneScalingStack::getOrCreateLayer(const paString& name, float x, paLuaOptional<float> y,
                                                       paLuaOptional<float> z)
{
    // For a layer that exists, the default scale in the arguments is ignored and its cells stay as
    // they are.
    if (CBoneScalingLayer* layer = getLayer(name))
        return layer;
    return createLayer(name, x, y, z);
}

// Replaces a layer of the same name: the old object is deleted, so pointers to it must not be kept
// across this call. The replacement starts from the new default, without the scales set before.
CBoneScalingLayer* CBoneScalingStack::createLayer(const paString& name, float x, paLuaOptional<float> y,
                                                  paLuaOptional<float> z)
{
    // One more than the highest index in use: indices 0 to 6 give 7 cells.
    int32_t joints = 0;
    for (auto it = m_joints->begin(); it != m_joints->end(); ++it)
        joints = it->index + 1 > joints ? it->index + 1 : joints;
    auto* layer = new CBoneScalingLayer(m_joints, layerDefaultOf(x, y, z, 0.0f), joints);
    bool found;
    const int32_t index = m_layers.insertStringKey(name, &found);
    if (index < 0)
        paFatal("bone scaling: no room for another layer");
    LayerSlot& slot = m_layers.slotAt(index);
    if (found)
        delete slot.layer;
    slot.layer = layer;
    return layer;
}

void CBoneScalingStack::deleteLayer(const paString& name)
{
    bool found;
    const int32_t index = m_layers.lookup(name, &found);
    if (!found)
        return;
    // The slot holds the owning pointer, so the layer is deleted before the slot is erased.
    delete m_layers.slotAt(index).layer;
    m_layers.eraseStringKeySlot(index);
}

CBoneScalingLayer* CBoneScalingStack::getLayer(const paString& name) const
{
    const LayerSlot* slot = m_layers.find(name);
    return slot ? slot->layer : nullptr;
}

// Stops at the first layer that can't grow, leaving the ones after it shorter; appendModel treats
// that as fatal.
bool CBoneScalingStack::growAll(int32_t jointCount)
{
    for (auto it = m_layers.begin(); it != m_layers.end(); ++it)
        if (!it->layer->grow(jointCount))
            return false;
    return true;
}

// Layers add and do not multiply: two layers at (1, 1, 1, 1) give (2, 2, 2, 2), and without layers
// the table is all zero. The old content of the table is overwritten.
void CBoneScalingStack::sumInto(vec4* table, int32_t count) const
{
    for (int32_t i = 0; i < count; ++i)
        table[i] = vec4::Zero();
    for (auto it = m_layers.begin(); it != m_layers.end(); ++it) {
        const CBoneScalingLayer& layer = *it->layer;
        // Layer and table may differ in length; only the part they share is added, so neither is
        // read or written past its end.
        const int32_t n = layer.getJointCount() < count ? layer.getJointCount() : count;
        for (int32_t i = 0; i < n; ++i) {
            const vec4& s = layer.getScale(i);
            table[i].x += s.x;
            table[i].y += s.y;
            table[i].z += s.z;
            table[i].w += s.w;
        }
    }
}

namespace {
void boneScalingApply(int32_t entries, float* const* destinations, const int32_t* counts, int32_t listSize,
               const int32_t* indices, const vec4* table, int32_t joints, const int32_t* listSizes);
} // namespace

// ---------------------------------------------------------------- CBoneScaling

CBoneScaling::CBoneScaling() : m_shared(new (paAlloc(int32_t(sizeof(paBoneScalingShared)))) paBoneScalingShared())
{
    const paLiveRegistry::Handle handle = boneScalingRegistry().add(this);
    m_index = handle.index;
    m_generation = handle.generation;
}

CBoneScaling::~CBoneScaling()
{
    // fillJob hands out pointers to the table and the job arrays, which are members of this
    // object, so the wait comes before anything is torn down.
    if (m_pendingRelease)
        m_pendingJobs->waitHelping(m_pendingRelease, 1);
    boneScalingRegistry().remove({m_index, m_generation});
    release();
}

CBoneScaling* CBoneScaling::resolve(uint32_t index, uint32_t generation)
{
    return static_cast<CBoneScaling*>(boneScalingRegistry().resolve(index, generation));
}

// Leaves m_shared null, and the other methods use it without a test. The caller must therefore be
// ending the object or set another block at once, as copyFrom does.
void CBoneScaling::release()
{
    // The block was built by placement new in paAlloc memory, hence the explicit destructor call
    // and paFree in place of delete.
    if (--m_shared->holders == 0) {
        m_shared->~paBoneScalingShared();
        paFree(m_shared);
    }
    m_shared = nullptr;
}

CBoneScalingStack* CBoneScaling::getStack() const { return m_shared->stack; }
const paJointIndexMap& CBoneScaling::getJointIndexMap() const { return m_shared->joints; }

// Here -1 means the name is unknown, while a layer's findJoint uses -1 for all joints. Passing
// this result on to setScale unchecked would scale the whole body.
int32_t CBoneScaling::findJoint(const paString& name) const
{
    const paJointIndexSlot* slot = m_shared->joints.find(name);
    return slot ? slot->index : -1;
}

// The whyNot functions answer null when the call is allowed, else the text for the Lua error. The
// methods themselves just return when refused, so native callers that need to know must ask first.
const char* CBoneScaling::whyNotAppend() const
{
    return m_prepared ? "CBoneScaling: appendModel after the job arrays were built" : nullptr;
}
const char* CBoneScaling::whyNotRemove() const
{
    if (m_copy)
        return "CBoneScaling: removeModel on a copy";
    return m_prepared ? "CBoneScaling: removeModel after the job arrays were built" : nullptr;
}
const char* CBoneScaling::whyNotCopy(const CBoneScaling& other) const
{
    if (m_prepared)
        return "CBoneScaling: copyFrom after the job arrays were built";
    return &other == this ? "CBoneScaling: copyFrom of itself" : nullptr;
}

// Makes one entry per skin node in the model. A model appended twice gets two sets of entries, and
// removeModel takes out both.
void CBoneScaling::appendModel(CModel* model)
{
    if (m_prepared || !model)
        return;
    paBoneScalingShared& shared = *m_shared;
    for (int32_t o = 0; o < model->getObjectCount(); ++o) {
        PSkinNode* skin = asSkinNode(model->getObject(o));
        if (!skin)
            continue;
        const auto jointCount = int32_t(skin->getJointCount());
        // Each joint's index, new names taking the next index in joint order.
        Entry entry{model, CNode::of(skin), shared.lists.getCount(), jointCount};
        // Reserving here is what lets the pushBack in the joint loop go unchecked. The minimum of
        // 1 avoids a request for zero cells when the first skin has no joints.
        if (!shared.lists.setCapacity(shared.lists.getCount() + jointCount > 0 ? shared.lists.getCount() + jointCount
                                                                               : 1))
            paFatal("bone scaling: no room for %d joint indices", jointCount);
        for (int32_t j = 0; j < jointCount; ++j) {
            const PJointNode* joint = skin->getJoint(uint32_t(j));
            // A missing joint still gets a list entry, so that a position in the list equals the
            // joint's number in the skin. The gather writes zeros for -1.
            int32_t index = -1;
            if (joint) {
                const paString name = paString::fromCString(boneJointName(joint));
                bool found;
                // A name seen before keeps its index: if the first skin has hip and knee (0 and
                // 1), a second one with knee and foot gets the list 1, 2.
                const int32_t at = shared.joints.insertStringKey(name, &found);
                if (at < 0)
                    paFatal("bone scaling: no room for another joint name");
                // The count already includes the name just inserted, so count - 1 is the next free
                // index.
                if (!found)
                    shared.joints.slotAt(at).index = shared.joints.getCount() - 1;
                index = shared.joints.slotAt(at).index;
                const PNode* parent = joint->getParent();
                const paJointParentSlot* known = shared.parents.find(name);
                // The first non-empty parent name is kept, and a later model with another
                // hierarchy does not change it. The parent may be any node, not just a joint.
                if (parent && (!known || known->value.length() == 0))
                    shared.parents.setStringValue(name, paString::fromCString(boneJointName(parent)));
            }
            *shared.lists.pushBack() = index;
        }
        // New names need a cell in this table and in each layer. The tables of copies are not
        // reached from here; they catch up in their own sum.
        const int32_t joints = shared.joints.getCount();
        while (m_table.getCount() < joints)
            *m_table.pushBack() = vec4::Zero();
        if (!shared.stack->growAll(joints))
            paFatal("bone scaling: no room for %d joint scales", joints);
        Entry* cell = m_entries.pushBack();
        if (!cell)
            paFatal("bone scaling: no room for another skin node");
        *cell = entry;
    }
}

void CBoneScaling::removeModel(const CModel* model)
{
    if (m_prepared || m_copy)
        return;
    // Walks backwards and fills each gap with the last entry, which has been looked at already, so
    // none is skipped. Removing A from A, B, A, C gives A, B, C and then C, B. The order may
    // change, which is fine because each entry carries its own list position. Joint indices and
    // lists stay in the shared block.
    for (int32_t i = m_entries.getCount() - 1; i >= 0; --i) {
        if (m_entries[i].model != model)
            continue;
        m_entries[i] = m_entries[m_entries.getCount() - 1];
        m_entries.removeAt(m_entries.getCount() - 1);
    }
}

// Joins the other object's block, so from here on a change to a layer shows in both. If this
// object was the last holder of its old block, the stack and layers obtained from it before are
// gone.
void CBoneScaling::copyFrom(const CBoneScaling& other)
{
    if (whyNotCopy(other))
        return;
    // If both already share a block, the other object still holds it, so the count can't reach
    // zero here.
    release();
    m_shared = other.m_shared;
    ++m_shared->holders;
    m_entries.clear();
    for (const Entry& entry : other.m_entries)
        *m_entries.pushBack() = entry;
    // The sums are copied too, so a write before the next sum gives the source's last values.
    m_table.clear();
    for (const vec4& scale : other.m_table)
        *m_table.pushBack() = scale;
    // Joints appended to the source after this copy are still summed here.
    m_copy = true;
}

void CBoneScaling::sum()
{
    // Another holder may have added names to the shared map. Growing can move the table, so
    // pointers to its data taken before this must be fetched again.
    const int32_t joints = m_shared->joints.getCount();
    while (m_table.getCount() < joints)
        *m_table.pushBack() = vec4::Zero();
    m_shared->stack->sumInto(m_table.getData(), m_table.getCount());
}

void CBoneScaling::write()
{
    // Entry by entry through the job's own gather, without building the
    // job arrays: writing at once does not fix the model set.
    for (const Entry& entry : m_entries) {
        PSkinNode* skin = asSkinNode(entry.skin.resolve());
        const int32_t joints = skin ? int32_t(skin->getJointCount()) : 0;
        // Limited by what the skin has now and by what was listed: 40 listed joints on a skin that
        // now has 30 write 30. A skin that is gone counts as 0 and is skipped.
        const int32_t n = joints < entry.count ? joints : entry.count;
        if (n <= 0)
            continue;
        float* destination = skin->getScaleVector(0);
        // The call covers one entry, so the gather starts at position 0; the offset into the
        // shared lists is applied to the pointer here.
        boneScalingApply(1, &destination, &n, entry.count, &m_shared->lists[entry.first], m_table.getData(),
                         m_table.getCount(), &entry.count);
    }
}

void CBoneScaling::applyScales()
{
    // write copies whatever is in m_table, so the sum has to come first.
    sum();
    write();
}

// Lays the index lists of all entries end to end and thereby fixes the set of models: appendModel,
// removeModel and copyFrom do nothing from now on. Destinations and counts are mere placeholders
// that refreshJobArrays fills on each call.
void CBoneScaling::prepare()
{
    if (m_prepared)
        return;
    const int32_t entries = m_entries.getCount();
    m_jobDestinations.setCapacity(entries > 0 ? entries : 1);
    m_jobCounts.setCapacity(entries > 0 ? entries : 1);
    m_jobSizes.setCapacity(entries > 0 ? entries : 1);
    // The lists become one array: entries with 3 and 2 joints give 5 indices, the second entry's
    // starting at 3.
    int32_t total = 0;
    for (const Entry& entry : m_entries)
        total += entry.count;
    m_jobIndices.setCapacity(total > 0 ? total : 1);
    for (const Entry& entry : m_entries) {
        *m_jobDestinations.pushBack() = nullptr;
        *m_jobCounts.pushBack() = 0;
        *m_jobSizes.pushBack() = entry.count;
        for (int32_t i = 0; i < entry.count; ++i)
            *m_jobIndices.pushBack() = m_shared->lists[entry.first + i];
    }
    m_prepared = true;
}

CBoneScaling::JobArrays CBoneScaling::refreshJobArrays()
{
    prepare();
    // A skin node that went, or whose joints changed, since the arrays were
    // built is written no further than it now reaches.
    for (int32_t e = 0; e < m_entries.getCount(); ++e) {
        const Entry& entry = m_entries[e];
        PSkinNode* skin = asSkinNode(entry.skin.resolve());
        const int32_t joints = skin ? int32_t(skin->getJointCount()) : 0;
        const int32_t n = joints < entry.count ? joints : entry.count;
        // An entry with nothing to write gets a null destination and count 0. Its size in
        // m_jobSizes is left alone, so the lists of later entries are still found at the right
        // place.
        m_jobDestinations[e] = n > 0 ? skin->getScaleVector(0) : nullptr;
        m_jobCounts[e] = n;
    }
    // These point into this object's own arrays, so they hold only until the table grows or the
    // object ends.
    return {m_entries.getCount(), m_jobDestinations.getData(), m_jobCounts.getData(), m_jobSizes.getData(),
            m_jobIndices.getData(),  m_jobIndices.getCount(),     m_table.getData(),     m_table.getCount()};
}

// ---------------------------------------------------------------- the job

namespace {

constexpr const char* kApplyJobName = "paBoneScalingApply_job_";

// Each entry's joints, gathered from the table in chunks into a fixed
// buffer and copied to the entry's destination.
void boneScalingApply(int32_t entries, float* const* destinations, const int32_t* counts, int32_t listSize,
               const int32_t* indices, const vec4* table, int32_t joints, const int32_t* listSizes)
{
    vec4 buffer[kGatherChunk];
    int32_t first = 0;
    for (int32_t e = 0; e < entries; ++e) {
        const int32_t n = counts[e];
        // A count of 250 is done as 100, 100 and 50 scales.
        for (int32_t done = 0; done < n; done += kGatherChunk) {
            const int32_t chunk = n - done < kGatherChunk ? n - done : kGatherChunk;
            for (int32_t i = 0; i < chunk; ++i) {
                const int32_t at = first + done + i;
                // A position past the list, a missing joint (-1) or an index beyond the table
                // yields a zero scale instead of an out-of-range read.
                const int32_t index = at < listSize ? indices[at] : -1;
                buffer[i] = index >= 0 && index < joints ? table[index] : vec4::Zero();
            }
            // done counts scales while the destination counts floats, hence the factor 4.
            memcpy(destinations[e] + size_t(done) * 4, buffer, size_t(chunk) * sizeof(vec4));
        }
        // Moves on by the listed size and not by what was written: an entry that lists 40 joints
        // but writes 30 still leaves the next list starting at 40. Without sizes the lists are
        // taken as packed by count.
        first += listSizes ? listSizes[e] : n;
    }
}

// Compares the sizes of the job's inputs with the entry count before any of them is read, so the
// array loops below stay within their data.
bool boneScalingApplyCheck(const CJob& job, paJobFault* fault)
{
    if (job.paramCount < 1 || job.inputCount != 5 || job.outputCount != 0)
        return fault->set("%s: 1 parameter, 5 inputs and no output", kApplyJobName);
    const paJobWord entries = job.getParam(0);
    if (entries < 0 || entries > 65536)
        return fault->set("%s: entry count %ld outside 0-65536", kApplyJobName, long(entries));
    // Widened to 64 bits so that the byte sizes and the running total below can't overflow.
    const int64_t n = entries;
    if (job.inputs[0].size != n * int64_t(sizeof(float*)))
        return fault->set("%s: input 0 is %d bytes for %ld destinations", kApplyJobName, job.inputs[0].size,
                          long(n));
    if (job.inputs[1].size != n * 4 || job.inputs[4].size != n * 4)
        return fault->set("%s: inputs 1 and 4 hold %d and %d bytes for %ld entries", kApplyJobName,
                          job.inputs[1].size, job.inputs[4].size, long(n));
    if (job.inputs[2].size % 4 != 0 || job.inputs[3].size % 16 != 0)
        return fault->set("%s: input 2 holds whole indices and input 3 whole scales", kApplyJobName);
    const auto* counts = static_cast<const int32_t*>(job.inputs[1].data);
    const auto* sizes = static_cast<const int32_t*>(job.inputs[4].data);
    int64_t listed = 0;
    for (int64_t e = 0; e < n; ++e) {
        // A count may be below its size, for a skin that has shrunk, but not above it; otherwise
        // the gather would run into the next entry's list.
        if (counts[e] < 0 || counts[e] > sizes[e] || sizes[e] < 0)
            return fault->set("%s: entry %ld writes %d of its %d joints", kApplyJobName, long(e), counts[e],
                              sizes[e]);
        if (counts[e] > 0 && !static_cast<float* const*>(job.inputs[0].data)[e])
            return fault->set("%s: entry %ld has no destination", kApplyJobName, long(e));
        listed += sizes[e];
    }
    // The lists together must fit in input 2. Spare indices at its end are accepted.
    if (listed * 4 > job.inputs[2].size)
        return fault->set("%s: input 2 holds %d bytes for %ld indices", kApplyJobName, job.inputs[2].size,
                          long(listed));
    return true;
}

void boneScalingApplyJob(CJob* job, CJobBuffer* inputs, int32_t, CJobBuffer*, int32_t)
{
    paJobFault fault;
    // The same check is registered with the job type; here a malformed job stops the program
    // before a destination is written.
    if (!boneScalingApplyCheck(*job, &fault))
        paFatal("%s", fault.text);
    boneScalingApply(int32_t(job->getParam(0)), static_cast<float* const*>(inputs[0].data),
              static_cast<const int32_t*>(inputs[1].data), inputs[2].size / 4,
              static_cast<const int32_t*>(inputs[2].data), static_cast<const vec4*>(inputs[3].data),
              inputs[3].size / 16, static_cast<const int32_t*>(inputs[4].data));
}

} // namespace

paJobType g_boneScalingApplyJobType(&boneScalingApplyJob, kApplyJobName, &boneScalingApplyCheck);

void CBoneScaling::fillJob(CJob* job)
{
    // The input order is a contract with the check and the job function: destinations, counts,
    // indices, table, list sizes.
    const JobArrays arrays = refreshJobArrays();
    job->setTypeWithParam(&g_boneScalingApplyJobType, arrays.entries);
    // The job reads the input arrays and writes through the pointers stored in this one, which is
    // why it declares no output.
    job->addInput(const_cast<float**>(arrays.destinations), int32_t(arrays.entries * sizeof(float*)));
    job->addInput(const_cast<int32_t*>(arrays.counts), arrays.entries * 4);
    job->addInput(const_cast<int32_t*>(arrays.indices), arrays.indexCount * 4);
    job->addInput(const_cast<vec4*>(arrays.table), arrays.joints * 16);
    job->addInput(const_cast<int32_t*>(arrays.sizes), arrays.entries * 4);
}

// Calls back once for each joint with a known parent, with the joint's name and then the parent's;
// a joint without a parent does not come up as the first argument. The callback must not append
// models to this object or its copies, as that can insert into the map being walked.
void CBoneScaling::collectJointHierarchy(lua_State* L, const paLuaFunction& callback) const
{
    for (auto it = m_shared->parents.begin(); it != m_shared->parents.end(); ++it) {
        callback.push();
        luaPushString(L, it->key);
        luaPushString(L, it->value);
        callback.call(2, 0);
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CBoneScalingClassInfo;
paLuaClassInfo g_CBoneScalingStackClassInfo;
paLuaClassInfo g_CBoneScalingLayerClassInfo;
paLuaClassInfo g_CBoneScalingRecordClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBoneScaling, g_CBoneScalingRegistration);

namespace {

// What scripts may not do to a prepared object or a copy is their error.
void boneScalingAppend(CBoneScaling& self, lua_State* L, CModel* model)
{
    // luaL_error does not return, so appendModel is reached only when it is allowed.
    if (const char* why = self.whyNotAppend())
        luaL_error(L, "%s", why);
    self.appendModel(model);
}
void boneScalingRemove(CBoneScaling& self, lua_State* L, CModel* model)
{
    if (const char* why = self.whyNotRemove())
        luaL_error(L, "%s", why);
    self.removeModel(model);
}
void boneScalingCopy(CBoneScaling& self, lua_State* L, CBoneScaling* other)
{
    if (const char* why = self.whyNotCopy(*other))
        luaL_error(L, "%s", why);
    self.copyFrom(*other);
}
void boneScalingCollect(CBoneScaling& self, lua_State* L, paLuaFunction callback) { self.collectJointHierarchy(L, callback); }
// Releases nothing: waiting for a pending job and letting go of the shared block are left to the
// destructor.
void boneScalingDeinit(CBoneScaling&) {}
CBoneScalingStack* boneScalingStackOf(CBoneScaling& self) { return self.getStack(); }
// A record is an index and a generation, not a reference: it does not keep the object alive, and
// scripts can ask isLive before relying on it.
CBoneScalingRecord boneScalingRecordOf(CBoneScaling& self) { return {self.getHandleIndex(), self.getHandleGeneration()}; }
bool boneScalingRecordIsLive(const CBoneScalingRecord& record) { return record.resolve() != nullptr; }

} // namespace

void luaRegisterCBoneScaling(paLuaTableScope& scope)
{
    // Layers and stacks get no constructor: scripts reach them through the stack property and the
    // stack's methods, while the shared block goes on owning them.
    luaBeginClass<CBoneScalingLayer>(scope, "CBoneScalingLayer").method("setJointScale", &CBoneScalingLayer::setJointScale);
    luaBeginClass<CBoneScalingStack>(scope, "CBoneScalingStack")
        .method("getOrCreateLayer", &CBoneScalingStack::getOrCreateLayer)
        .method("createLayer", &CBoneScalingStack::createLayer)
        .method("deleteLayer", &CBoneScalingStack::deleteLayer)
        .method("getLayer", &CBoneScalingStack::getLayer);
    luaBeginValueClass<CBoneScalingRecord>(scope, "CBoneScalingRecord", 0, luaConstructValue<CBoneScalingRecord>)
        .fetchSize()
        .property("isLive", &boneScalingRecordIsLive);
    luaBeginClass<CBoneScaling>(scope, "CBoneScaling")
        .ownedConstructor<>()
        .method("copyFrom", &boneScalingCopy)
        .method("appendModel", &boneScalingAppend)
        .method("removeModel", &boneScalingRemove)
        .method("applyScales", &CBoneScaling::applyScales)
        .method("deinit", &boneScalingDeinit)
        .method("EDITOR_collectJointHierarchy", &boneScalingCollect)
        .property("stack", &boneScalingStackOf)
        .property("record", &boneScalingRecordOf);
}
