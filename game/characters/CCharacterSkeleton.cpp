/*
 * Builds a character's joint tree, poses it and exposes it to Lua. Joints are appended one by one,
 * parents before children, either through addJoint or by buildFromRig once the blob requested by
 * load has arrived. Because isLoaded does that building, it has to be polled before a rig skeleton
 * has any joints. Afterwards worldMatrix and setWorldMatrix hide where the matrices live, so
 * scale, heading, bounds and debug drawing work the same way for both kinds. Live skeletons are
 * chained in a locked list that findBySerial searches.
 */
#include "game/characters/CCharacterSkeleton.h"

#include "engine/asset/CBlobAsset.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/base/paDebugDraw.h"
#include "engine/core/base/paLog.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/sys/lock.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Starts at 1 so that serial 0 can mean no skeleton. The relaxed increment is enough, since a
// serial only has to be distinct and orders no other memory.
std::atomic<uint32_t> g_nextSerial{1};
// Skeletons may go on the garbage collector's thread.
plat::CriticalSection g_liveLock;
// Head of a doubly linked list threaded through m_previousLive and m_nextLive; read or change it
// and those links only under g_liveLock.
CCharacterSkeleton* g_firstLive = nullptr;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kIdentity3x4[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters: 78 56 34 12 gives 0x12345678. The casts to unsigned keep a top byte of 0x80 or more
// from being shifted into the sign of an int.
int32_t readInt32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

float readFloat(const uint8_t* p)
{
    const uint32_t bits = uint32_t(readInt32(p));
    float f;
    // Copying the bits avoids reading an integer through a float pointer; the bytes 00 00 80 3F
    // come out as 1.0.
    memcpy(&f, &bits, 4);
    return f;
}
} // namespace

CCharacterSkeleton::CCharacterSkeleton() : m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed))
{
    // The two matrix arrays have no initialisers in the class, so every slot is set here,
    // including those no joint uses yet.
    for (float* m : m_matrices)
        memcpy(m, kIdentity, sizeof kIdentity);
    for (float* a : m_adjustments)
        memcpy(a, kIdentity3x4, sizeof kIdentity3x4);
    // With no joints yet, this sets the box to its empty state, min above max.
    updateBounds();
    plat::ScopedLock lock(g_liveLock);
    m_nextLive = g_firstLive;
    if (g_firstLive)
        g_firstLive->m_previousLive = this;
    g_firstLive = this;
}

CCharacterSkeleton::~CCharacterSkeleton()
{
    // Gives back nodes and blob before the lock is taken, so g_liveLock is held only for the
    // unlinking.
    dispose();
    plat::ScopedLock lock(g_liveLock);
    (m_previousLive ? m_previousLive->m_nextLive : g_firstLive) = m_nextLive;
    if (m_nextLive)
        m_nextLive->m_previousLive = m_previousLive;
}

CCharacterSkeleton* CCharacterSkeleton::findBySerial(uint32_t serial)
{
    if (serial == 0)
        return nullptr;
    plat::ScopedLock lock(g_liveLock);
    for (CCharacterSkeleton* s = g_firstLive; s; s = s->m_nextLive)
        if (s->m_serial == serial)
            return s;
    return nullptr;
}

// Does no checking: callers make sure there is room, that parent is -1 or an existing index, and
// that the name is wanted. Raising m_count is also what makes jointNode and worldMatrix accept the
// new index.
int32_t CCharacterSkeleton::appendJoint(const char* name, int32_t parent)
{
    const int32_t index = m_count++;
    m_hashes[index] = fnv1aHashLower(name, kFnvOffsetBasis);
    snprintf(m_names[index], sizeof m_names[index], "%s", name);
    m_links[index] = {int16_t(parent), -1, -1, -1};
    if (parent >= 0) {
        // lastChild lets a child be added at the end without walking its siblings. If joint 0 has
        // children 1 and 2, appending 3 sets joint 2's nextSibling to 3 and joint 0's lastChild to
        // 3; for a first child, the parent's firstChild is set instead.
        Links& p = m_links[parent];
        (p.lastChild >= 0 ? m_links[p.lastChild].nextSibling : p.firstChild) = int16_t(index);
        p.lastChild = int16_t(index);
    }
    memcpy(m_matrices[index], kIdentity, sizeof kIdentity);
    memcpy(m_adjustments[index], kIdentity3x4, sizeof kIdentity3x4);
    return index;
}

int32_t CCharacterSkeleton::addJoint(const char* name, int32_t parent)
{
    // The name is looked up before the other checks, so a repeated name returns its old index even
    // in a full skeleton, and the parent passed with it is ignored.
    const int32_t existing = getJoint(name);
    if (existing >= 0)
        return existing;
    // Requiring parent below m_count keeps each parent at a lower index than its children, so the
    // tree can hold no cycle and multiplySubtree's recursion ends.
    if (isFromRig() || m_count >= kMaxJoints || parent < -1 || parent >= m_count)
        return -1;
    return appendJoint(name, parent);
}

bool CCharacterSkeleton::load(paAssetManager* assets, PDatabase* database, const char* rigName)
{
    if (m_count > 0 || m_blob || m_disposed || !assets || !database)
        return false;
    char path[260];
    // snprintf returns the length it needed, so a result of 260 or more means the path was cut.
    // "rigs/" and ".rig" take 9 characters, leaving room for a rig name of up to 250.
    const int length = snprintf(path, sizeof path, "rigs/%s.rig", rigName);
    if (length < 0 || length >= int(sizeof path))
        return false;
    m_blob = assets->getBlobAsset(path);
    if (!m_blob)
        return false;
    // Set only after the blob was obtained, so a failed load leaves a native skeleton. From here
    // on isFromRig is true, even before the joints exist: addJoint refuses new names and
    // worldMatrix goes through the nodes.
    m_database = database->getHandle();
    return true;
}

bool CCharacterSkeleton::isLoaded()
{
    // Covers four cases in one answer: already built, failed earlier, nothing requested and still
    // loading. Only a blob that has just finished goes on, so the joints are built at most once.
    if (m_loaded || m_failed || !m_blob || !m_blob->isFinishedLoading())
        return m_loaded;
    if (!m_blob->isReadyForUse()) {
        paLogLine("CCharacterSkeleton: the rig \"%s\" did not load", m_blob->getName());
        m_failed = true;
        return false;
    }
    m_failed = !buildFromRig();
    m_loaded = !m_failed;
    return m_loaded;
}

bool CCharacterSkeleton::checkRig(const uint8_t* data, uint32_t size, int32_t* count,
                                  const uint8_t** records) const
{
    const char* name = m_blob->getName();
    if (!data || size < uint32_t(kRigHeaderBytes)) {
        paLogLine("CCharacterSkeleton: the rig \"%s\" is %u bytes, shorter than its header", name, size);
        return false;
    }
    // The count sits in the header's last four bytes. It must stay below kMaxJoints because
    // buildFromRig adds a root of its own: 255 records make 256 joints.
    const int32_t n = readInt32(data + 12);
    if (n < 0 || n >= kMaxJoints) {
        paLogLine("CCharacterSkeleton: the rig \"%s\" has %d joints (0 to %d)", name, n, kMaxJoints - 1);
        return false;
    }
    *count = n;
    *records = nullptr;
    if (n == 0)
        return true;
    const int64_t offset = readInt32(data + 8);
    // The offset counts from its own field at byte 8, so a stored 8 puts the records at byte 16,
    // right after the header. Two records there need a file of at least 16 + 200 = 216 bytes. The
    // 64-bit sums keep a huge offset from wrapping past the size check.
    const int64_t first = 8 + offset;
    if (offset == 0 || first < 0 || first + int64_t(n) * kRigRecordBytes > int64_t(size)) {
        paLogLine("CCharacterSkeleton: the rig \"%s\": %d records at %lld lie outside its %u bytes", name, n,
                  (long long)first, size);
        return false;
    }
    *records = data + first;
    // buildFromRig uses the names in place as C strings, so each must end within its 32 bytes or
    // reading it would run on into the parent and matrix.
    for (int32_t i = 0; i < n; ++i)
        if (!memchr(*records + i * kRigRecordBytes, 0, kRigNameBytes)) {
            paLogLine("CCharacterSkeleton: the rig \"%s\": record %d's name has no terminator", name, i);
            return false;
        }
    return true;
}

bool CCharacterSkeleton::buildFromRig()
{
    int32_t n = 0;
    const uint8_t* records = nullptr;
    // Both ways to fail come before the first node or joint is made, so a rejected rig leaves the
    // skeleton with no joints.
    if (!checkRig(static_cast<const uint8_t*>(m_blob->getBufferA()), m_blob->getSizeA(), &n, &records))
        return false;
    // The database is kept as a handle and looked up now, because it can have gone between load
    // and the blob's arrival.
    PDatabase* database = PDatabase::find(m_database);
    if (!database) {
        paLogLine("CCharacterSkeleton: the rig \"%s\"'s scene went before it loaded", m_blob->getName());
        return false;
    }
    // Makes n + 1 nodes, one for the root and one per record. jointNode still returns null for
    // them until appendJoint raises m_count past their index.
    for (int32_t i = 0; i <= n; ++i) {
        PResult result = kPOk;
        PNode* node = asNode(database->createUnique(&PTypes::JOINTNODE, "j", &result));
        m_nodes[i] = node ? node->getHandle() : 0;
    }
    appendJoint("root", -1);
    if (PNode* root = jointNode(0))
        root->setNickname("root");
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* record = records + i * kRigRecordBytes;
        const char* name = reinterpret_cast<const char*>(record);
        int32_t parent = readInt32(record + kRigNameBytes);
        // A parent that is not an earlier record could close a cycle in the
        // node tree; such a joint hangs under the root instead.
        if (parent >= i) {
            paLogLine("CCharacterSkeleton: the rig \"%s\": joint \"%s\" names parent %d, not an earlier joint",
                      m_blob->getName(), name, parent);
            parent = -1;
        }
        // Record i becomes joint i + 1, so a parent of 4 means joint 5 and -1 means joint 0, the
        // root. A lower value such as -5 gives index -4, for which jointNode returns null, and the
        // joint goes under the root too.
        PNode* parentNode = jointNode(parent + 1);
        const int32_t joint = appendJoint(name, parentNode ? parent + 1 : 0);
        PNode* node = jointNode(joint);
        // The joint is appended even without a node, so later records still land on joint i + 1
        // and parent numbers stay right.
        if (!node)
            continue;
        node->setNickname(name);
        float local[16];
        for (int32_t k = 0; k < 16; ++k)
            local[k] = readFloat(record + kRigNameBytes + 4 + 4 * k);
        node->setLocalMatrix(local);
        // Uses the same fallback as the appendJoint call above, so the node tree and the joint
        // links agree on the parent.
        if (PNode* p = parentNode ? parentNode : jointNode(0))
            p->addChild(node);
    }
    // Runs once all nodes have their parents and local matrices, in index order so that a parent
    // comes before its children. updateBounds below reads the world matrices and so must follow.
    if (PTransformCache* cache = transformCache())
        for (int32_t i = 0; i < m_count; ++i)
            if (PNode* node = jointNode(i))
                cache->update(node->getTransformSlot());
    updateBounds();
    return true;
}

void CCharacterSkeleton::releaseNodes()
{
    // Every joint leaves its parent first, so destroying one takes no other
    // joint with it.
    for (int32_t i = m_count - 1; i >= 0; --i)
        if (PNode* node = jointNode(i))
            if (PNode* p = node->getParent())
                p->removeChild(node);
    // A second pass, because deletion may start only when no joint has a parent left. Zeroing the
    // handle makes jointNode report none for that slot.
    for (int32_t i = m_count - 1; i >= 0; --i) {
        if (PNode* node = jointNode(i))
            delete node;
        m_nodes[i] = 0;
    }
}

void CCharacterSkeleton::dispose()
{
    if (m_disposed)
        return;
    // Must run while m_count still holds the old count, since both the loops and jointNode depend
    // on it.
    releaseNodes();
    m_count = 0;
    if (m_blob) {
        m_blob->release();
        m_blob = nullptr;
    }
    m_disposed = true;
}

int32_t CCharacterSkeleton::getJoint(const char* name) const
{
    // Only hashes are compared, so the lookup ignores case and works for names longer than the
    // stored 47 characters.
    const uint32_t hash = fnv1aHashLower(name, kFnvOffsetBasis);
    // From the last joint: of two names with one hash the later one wins.
    for (int32_t i = m_count - 1; i >= 0; --i)
        if (m_hashes[i] == hash)
            return i;
    return -1;
}

PNode* CCharacterSkeleton::jointNode(int32_t index) const
{
    if (index < 0 || index >= m_count || m_nodes[index] == 0)
        return nullptr;
    return PNode::fromHandle(m_nodes[index]);
}

PNode* CCharacterSkeleton::getJointNode(const char* name) const { return jointNode(getJoint(name)); }

PTransformCache* CCharacterSkeleton::transformCache() const
{
    // All of a rig's nodes are made in one database, so the first joint that still has a node
    // answers for the rest.
    for (int32_t i = 0; i < m_count; ++i)
        if (PNode* node = jointNode(i))
            return node->getTransformCache();
    return nullptr;
}

float* CCharacterSkeleton::getAdjustmentMatrix(const char* name)
{
    const int32_t index = getJoint(name);
    return index < 0 ? nullptr : m_adjustments[index];
}

// Returns a pointer into live storage, not a copy; setScale and setYRotation therefore copy the
// matrix before changing it. The index is not checked for a native skeleton.
const float* CCharacterSkeleton::worldMatrix(int32_t index) const
{
    if (!isFromRig())
        return m_matrices[index];
    const PNode* node = jointNode(index);
    return node ? node->getWorldMatrix() : kIdentity;
}

void CCharacterSkeleton::setWorldMatrix(int32_t index, const float m[16])
{
    if (!isFromRig()) {
        // Only this joint changes: native children keep their world matrices, unlike in
        // premultiplyLocal. m must not point at the joint's own stored matrix, as memcpy does not
        // allow overlap.
        memcpy(m_matrices[index], m, sizeof m_matrices[index]);
        return;
    }
    if (PNode* node = jointNode(index)) {
        node->setWorldMatrix(m);
        node->getTransformCache()->update(node->getTransformSlot());
    }
}

vec3 CCharacterSkeleton::scale() const
{
    if (m_count == 0)
        return {1.0f, 1.0f, 1.0f};
    const float* m = worldMatrix(0);
    return {length3({m[0], m[1], m[2]}), length3({m[4], m[5], m[6]}), length3({m[8], m[9], m[10]})};
}

void CCharacterSkeleton::setScale(const vec3& s)
{
    if (m_count == 0)
        return;
    float m[16];
    memcpy(m, worldMatrix(0), sizeof m);
    const float lengths[3] = {s.x, s.y, s.z};
    for (int32_t row = 0; row < 3; ++row) {
        float* r = m + row * 4;
        const float length = length3({r[0], r[1], r[2]});
        // Each row is brought to length 1 and then to the wanted length: (0, 2, 0) with 3 wanted
        // becomes (0, 3, 0). A zero row has no direction, and dividing by its length would give
        // NaN, so it is left alone.
        if (length > 0.0f)
            for (int32_t k = 0; k < 3; ++k)
                r[k] = r[k] / length * lengths[row];
    }
    setWorldMatrix(0, m);
}

float CCharacterSkeleton::yRotation() const
{
    if (m_count == 0)
        return 0.0f;
    const float* m = worldMatrix(0);
    // Dividing by the length in the xz plane takes scale and tilt out of the heading. A z row of
    // (2, 0, 0) gives atan2(1, 0), a quarter turn; one that points straight up or down has no
    // heading and gives 0.
    const float length = std::sqrt(m[8] * m[8] + m[10] * m[10]);
    return length > 0.0f ? paAtan2(m[8] / length, m[10] / length) : 0.0f;
}

void CCharacterSkeleton::setYRotation(float radians)
{
    if (m_count == 0)
        return;
    // Taken before the rows are replaced, because the old row lengths are the only record of the
    // scale.
    const vec3 s = scale();
    float sine = 0.0f, cosine = 1.0f;
    paSinCos(radians, &sine, &cosine);
    float m[16];
    memcpy(m, worldMatrix(0), sizeof m);
    // The z row is (sine, 0, cosine) times its length, which is what yRotation reads back: a
    // quarter turn gives (s.z, 0, 0) and so atan2(1, 0).
    const float rows[12] = {cosine * s.x, 0.0f, -sine * s.x, 0.0f, 0.0f, s.y, 0.0f, 0.0f,
                            sine * s.z, 0.0f, cosine * s.z, 0.0f};
    for (int32_t k = 0; k < 12; ++k)
        if (k % 4 != 3)
            m[k] = rows[k];
    setWorldMatrix(0, m);
}

namespace {

// The joint and all below it times m (native matrices).
void multiplySubtree(const CCharacterSkeleton& skeleton, float (*matrices)[16], int32_t joint, const float m[16])
{
    // A child's world matrix is its local matrix times its parent's, so multiplying both on the
    // right by the same m leaves the child's local matrix unchanged. The result overwrites its own
    // first factor, so multiplyMatrix has to allow that.
    multiplyMatrix(matrices[joint], matrices[joint], m);
    for (int32_t child = skeleton.firstChild(joint); child >= 0; child = skeleton.nextSibling(child))
        multiplySubtree(skeleton, matrices, child, m);
}

} // namespace

void CCharacterSkeleton::premultiplyLocal(int32_t index, const float offset[16])
{
    if (index < 0 || index >= m_count)
        return;
    float(*native)[16] = matrices();
    if (native) {
        float inverse[16], change[16];
        // With world matrix W, change is W^-1 * offset * W, so the joint itself ends up as W *
        // change = offset * W. It is worked out in full before multiplySubtree overwrites W. W
        // must be invertible, so a joint scaled to zero cannot be handled this way.
        invertAffineMatrix(inverse, native[index]);
        multiplyMatrix(change, inverse, offset);
        multiplyMatrix(change, change, native[index]);
        multiplySubtree(*this, native, index, change);
    } else if (PTransformCache* cache = transformCache()) {
        const PNode* node = jointNode(index);
        if (!node)
            return;
        const int32_t slot = node->getTransformSlot();
        float local[16];
        // The cache keeps local matrices, so offset goes straight in front and the children's
        // local matrices need no change.
        multiplyMatrix(local, offset, cache->localMatrix(slot));
        cache->setLocalMatrix(slot, local);
    }
}

void CCharacterSkeleton::updateBounds()
{
    // The inverted start lets the first joint set both corners. Posing a joint through
    // setWorldMatrix or premultiplyLocal does not call this, so the box shows the pose at the last
    // call.
    m_boundsMin = {FLT_MAX, FLT_MAX, FLT_MAX};
    m_boundsMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int32_t i = 0; i < m_count; ++i) {
        const float* m = worldMatrix(i);
        m_boundsMin = {fminf(m_boundsMin.x, m[12]), fminf(m_boundsMin.y, m[13]), fminf(m_boundsMin.z, m[14])};
        m_boundsMax = {fmaxf(m_boundsMax.x, m[12]), fmaxf(m_boundsMax.y, m[13]), fmaxf(m_boundsMax.z, m[14])};
    }
}

bool CCharacterSkeleton::addCapsule(const char* from, const char* to, float radius)
{
    Capsule* c = m_capsules.pushBack();
    if (!c)
        return false;
    // A native joint has no node, so its handle is stored as 0, just as for an unknown name.
    const PNode* a = getJointNode(from);
    const PNode* b = getJointNode(to);
    *c = {a ? a->getHandle() : 0, b ? b->getHandle() : 0, radius};
    return true;
}

void CCharacterSkeleton::debugRender() const
{
    // Joint 0 is skipped because it can have no earlier joint as parent; any further roots are
    // passed over by the check on p.
    for (int32_t i = 1; i < m_count; ++i) {
        const int32_t p = parent(i);
        if (p < 0)
            continue;
        const float* a = worldMatrix(i);
        const float* b = worldMatrix(p);
        debugDrawLine({a[12], a[13], a[14]}, {b[12], b[13], b[14]}, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f);
    }
}

// ---------------------------------------------------------------- Lua class "CCharacterSkeleton"

paLuaClassInfo g_CCharacterSkeletonClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCharacterSkeleton, g_CCharacterSkeletonRegistration);

namespace {

using S = CCharacterSkeleton;

int32_t checkJoint(const S& s, lua_State* L, const char* name)
{
    const int32_t index = s.getJoint(name);
    // luaL_error does not return, so callers can use the result as a valid index.
    if (index < 0)
        luaL_error(L, "CCharacterSkeleton: no joint \"%s\"", name);
    return index;
}
void addJoint(S& s, lua_State* L, const char* name, paLuaOptional<const char*> parent)
{
    if (s.isFromRig())
        luaL_error(L, "CCharacterSkeleton: joints come from the rig; addJoint is for skeletons built by hand");
    const int32_t p = parent.present ? checkJoint(s, L, parent.value) : -1;
    // A rig skeleton and an unknown parent have already raised errors above, which leaves a full
    // skeleton as the only reason for -1.
    if (s.addJoint(name, p) < 0)
        luaL_error(L, "CCharacterSkeleton: the skeleton is full (%d joints)", S::kMaxJoints);
}
void setJointFrame(S& s, lua_State* L, const char* name, const frame& f, paLuaOptional<float> scale)
{
    const int32_t index = checkJoint(s, L, name);
    float m[16];
    f.toMatrix(m);
    const float k = scale.present ? scale.value : 1.0f;
    // Elements 0 to 11 without the fourth column are the three basis rows; the translation from 12
    // on is not scaled.
    for (int32_t i = 0; i < 12; ++i)
        if (i % 4 != 3)
            m[i] *= k;
    s.setWorldMatrix(index, m);
}
frame getJointFrame(const S& s, lua_State* L, const char* name)
{
    return frame::fromMatrix(s.worldMatrix(checkJoint(s, L, name)));
}
// Takes a non-const skeleton because asking may build the joints.
bool isLoaded(S& s) { return s.isLoaded(); }
void dispose(S& s) { s.dispose(); }
bool isDisposed(const S& s) { return s.isDisposed(); }
paLuaPushed getJointNode(const S& s, lua_State* L, const char* name) { return {luaPushNode(L, s.getJointNode(name))}; }
paLuaPushed getRootNode(const S& s, lua_State* L) { return {luaPushNode(L, s.getRootJoint())}; }
void debugRender(const S& s) { s.debugRender(); }
vec3 getScale(const S& s) { return s.scale(); }
void setScale(S& s, const vec3& v) { s.setScale(v); }
float getYRotation(const S& s) { return s.yRotation(); }
void setYRotation(S& s, float radians) { s.setYRotation(radians); }
paLuaPushed getBlob(const S& s, lua_State* L)
{
    return {luaPushObjectPointer(L, &g_CBlobAssetClassInfo, s.blob())};
}
void debugPrintJointNames(const S&) {}

// Capsule i's fields, read raw (no metamethod runs script code while the
// skeleton is in hand): true with the names and radius, false when the entry
// is not {from = name, to = name, radius = number}. Leaves the stack as found.
bool readCapsule(lua_State* L, int table, int32_t i, const char** from, const char** to, float* radius)
{
    lua_rawgeti(L, table, i);
    bool ok = lua_istable(L, -1);
    if (ok) {
        const char* keys[3] = {"from", "to", "radius"};
        for (int k = 0; k < 3; ++k) {
            lua_pushstring(L, keys[k]);
            lua_rawget(L, -2 - k); // the entry sits below the k values and the key
        }
        // lua_type is used rather than lua_isstring, which also accepts numbers; lua_tostring
        // would then turn such a value into a string.
        ok = lua_type(L, -3) == LUA_TSTRING && lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER;
        if (ok) {
            // The strings live on in the script's table while the call runs.
            *from = lua_tostring(L, -3);
            *to = lua_tostring(L, -2);
            *radius = float(lua_tonumber(L, -1));
        }
        lua_pop(L, 3);
    }
    lua_pop(L, 1);
    return ok;
}

// Every entry is checked before the capsules change, so a script's mistake
// is a Lua error that leaves them as they were.
void initCullingCapsules(S& s, lua_State* L, const paLuaTable& table)
{
    // The raw length, without metamethods, in keeping with readCapsule's raw reads.
    const int32_t count = int32_t(lua_objlen(L, table.index()));
    const char* from = nullptr;
    const char* to = nullptr;
    float radius = 0.0f;
    for (int32_t i = 1; i <= count; ++i)
        if (!readCapsule(L, table.index(), i, &from, &to, &radius))
            luaL_error(L, "CCharacterSkeleton: capsule %d needs \"from\" and \"to\" joint names and a \"radius\"",
                       int(i));
    s.clearCapsules();
    for (int32_t i = 1; i <= count; ++i) {
        // The result can be ignored: the first pass accepted this same entry and no script code
        // has run since.
        readCapsule(L, table.index(), i, &from, &to, &radius);
        if (!s.addCapsule(from, to, radius))
            luaL_error(L, "CCharacterSkeleton: no memory for capsule %d", int(i));
    }
}

} // namespace

// Script names do not all match the C++ ones: "getJoint" is bound to getJointNode, so scripts
// receive a scene node and not an index.
void luaRegisterCCharacterSkeleton(paLuaTableScope& scope)
{
    luaBeginClass<S>(scope, "CCharacterSkeleton")
        .ownedConstructor<>()
        .method("isLoaded", &isLoaded)
        .method("dispose", &dispose)
        .method("isDisposed", &isDisposed)
        .method("getJoint", &getJointNode)
        .method("getRootNode", &getRootNode)
        .method("debugRender", &debugRender)
        .property("scale", &getScale, &setScale)
        .property("yrotation", &getYRotation, &setYRotation)
        .property("blob", &getBlob)
        .method("debugPrintJointNames", &debugPrintJointNames)
        .method("initCullingCapsulesFromLuaTable", &initCullingCapsules)
        .method("addJoint", &addJoint)
        .method("setJointFrame", &setJointFrame)
        .method("getJointFrame", &getJointFrame);
}
