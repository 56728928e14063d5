#pragma once
// A character's skeleton: named joints, each with a world matrix (row-major,
// row vectors: three basis rows, then the translation). It is built one of
// two ways, and both give the same joint indices, names, links and lookups:
//
// - natively: joints are added by name, each under a parent added before it
//   (or as a root), and posed directly; their matrices live in the
//   skeleton's own array. The headless match, the tools and the tests pose
//   skeletons so, without a scene.
// - from a rig ("rigs/<name>.rig", a blob asset): on the first isLoaded
//   after the blob has arrived, joint 0 "root" and one scene node per rig
//   record are made in the given database, parented as in the rig; their
//   matrices live in that database's transform cache, where the animation
//   poses them.
//
// getJoint finds a joint by its name's lower-case FNV-1a hash; of two names
// with one hash the later joint wins. Children keep the order they were added
// in (first child, next sibling).
//
// Each skeleton has a serial number of its own, so a cache of joint
// indices can tell a new skeleton from an old one at the same address, and
// records copied as bytes (the actor model) name their skeleton by it: a
// serial finds the skeleton while it lives, and nothing after.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBlobAsset;
class PDatabase;
class PNode;
class PTransformCache;
class paAssetManager;

class CCharacterSkeleton {
public:
    static constexpr int32_t kMaxJoints = 256;
    // Longer names are kept cut to this many characters (the hash is of the
    // whole name). Plain characters, not pooled strings: a skeleton may go on
    // the garbage collector's thread.
    static constexpr int32_t kNameCapacity = 47;
    // A rig file: a 16-byte header (8 reserved bytes, the records' offset
    // relative to its own field, the record count), then 100-byte records:
    // name[32] zero-terminated, parent int32 (negative: under the root), the
    // local matrix as 16 floats; all little-endian.
    static constexpr int32_t kRigHeaderBytes = 16;
    static constexpr int32_t kRigRecordBytes = 100;
    static constexpr int32_t kRigNameBytes = 32;

    // A culling capsule between two joints (their scene nodes by handle; 0
    // for a name the skeleton lacks).
    struct Capsule {
        uint64_t from;
        uint64_t to;
        float radius;
    };

    CCharacterSkeleton();
    ~CCharacterSkeleton();
    CCharacterSkeleton(const CCharacterSkeleton&) = delete;
    CCharacterSkeleton& operator=(const CCharacterSkeleton&) = delete;

    // The live skeleton of that serial, or null (0, or one that went). The
    // pointer holds until script code runs again.
    static CCharacterSkeleton* findBySerial(uint32_t serial);

    // ---- built natively
    // The new joint's index (an identity matrix), last child of parent (-1:
    // a root), or the existing joint's index for a name already there; -1
    // when the skeleton is full, parent is not a joint, or the skeleton is
    // loaded from a rig.
    int32_t addJoint(const char* name, int32_t parent = -1);

    // ---- built from a rig
    // Asks the asset manager for the blob "rigs/<name>.rig" and remembers the
    // database the joints go into; false (nothing asked) for a skeleton that
    // has joints, a rig or was disposed, for a name too long for the path, or
    // when the manager holds the name as another kind of asset.
    bool load(paAssetManager* assets, PDatabase* database, const char* rigName);
    // Builds the joints once the blob has arrived (once: later calls only
    // answer); a rig that failed to read or whose bytes do not hold together
    // stays unloaded, logged once.
    bool isLoaded();
    // Gives the joints' nodes and the blob back and empties the joints; a
    // second call does nothing.
    void dispose();
    bool isDisposed() const { return m_disposed; }
    bool isFromRig() const { return m_database != 0; }
    // The rig's blob asset (no new reference), null when none.
    CBlobAsset* blob() const { return m_blob; }

    // ---- joints (both ways)
    // The joint's index, or -1.
    int32_t getJoint(const char* name) const;
    int32_t jointCount() const { return m_count; }
    // These take an index below jointCount(); -1 for none.
    int16_t parent(int32_t index) const { return m_links[index].parent; }
    int16_t firstChild(int32_t index) const { return m_links[index].firstChild; }
    int16_t nextSibling(int32_t index) const { return m_links[index].nextSibling; }
    const char* jointName(int32_t index) const { return m_names[index]; }
    // The joint's name hash; getJoint compares it.
    uint32_t jointHash(int32_t index) const { return m_hashes[index]; }
    // index is below jointCount(). A rig joint's matrix as its transform
    // cache holds it (the identity once its database went).
    const float* worldMatrix(int32_t index) const;
    // A rig joint's node takes it as its world matrix (its local matrix
    // follows from its parent's) and its cache brings it up to date.
    void setWorldMatrix(int32_t index, const float m[16]);
    // The matrix array of a natively built skeleton, one matrix per joint
    // index (the root joint's pose); null for one from a rig, whose matrices
    // live in its transform cache by the nodes' slots.
    float (*matrices())[16] { return isFromRig() ? nullptr : m_matrices; }
    // A rig joint's scene node; null for a native joint, an index out of
    // range, or a node that went with its database.
    PNode* jointNode(int32_t index) const;
    PNode* getJointNode(const char* name) const;
    PNode* getRootJoint() const { return jointNode(0); }
    // The rig joint's transform cache (null natively or once it went).
    PTransformCache* transformCache() const;
    // The joint's 3x4 adjustment (rows x, y, z of four floats; identity
    // until someone writes it), which skinning applies to its world
    // rotation; null for a name the skeleton lacks.
    float* getAdjustmentMatrix(const char* name);
    float* adjustmentMatrix(int32_t index) { return m_adjustments[index]; }

    // Lengths of the root joint's three basis rows; (1, 1, 1) without joints.
    vec3 scale() const;
    // The root's rows rescaled to the lengths (a zero row stays zero), their
    // directions and the translation kept.
    void setScale(const vec3& s);
    // The root's heading about y: atan2 of its z row's x and z.
    float yRotation() const;
    // The root's rotation replaced by one about y, row lengths and
    // translation kept.
    void setYRotation(float radians);

    // The joint's local matrix L becomes offset * L, its subtree carried
    // along: natively, where joints keep world matrices only, that is
    // W^-1 * offset * W applied to the joint and everything below it.
    void premultiplyLocal(int32_t index, const float offset[16]);
    // The box of the joints' world translations; empty (min above max)
    // without joints.
    void updateBounds();
    const vec3& getBoundsMin() const { return m_boundsMin; }
    const vec3& getBoundsMax() const { return m_boundsMax; }

    void clearCapsules() { m_capsules.clear(); }
    // False without memory (the capsule is not added).
    bool addCapsule(const char* from, const char* to, float radius);
    int32_t capsuleCount() const { return m_capsules.getCount(); }
    const Capsule& capsule(int32_t index) const { return m_capsules[index]; }

    // Hands each joint's position and its parent's to the debug line drawer.
    void debugRender() const;
    uint32_t serial() const { return m_serial; }

private:
    struct Links {
        int16_t parent;
        int16_t firstChild;
        int16_t nextSibling;
        int16_t lastChild;
    };
    // Appends the joint's name, hash, links and identity matrices.
    int32_t appendJoint(const char* name, int32_t parent);
    // False (logged) for bytes that do not hold together; nothing is made.
    bool checkRig(const uint8_t* data, uint32_t size, int32_t* count, const uint8_t** records) const;
    bool buildFromRig();
    void releaseNodes();

    uint32_t m_serial;
    // The live skeletons, for findBySerial.
    CCharacterSkeleton* m_previousLive = nullptr;
    CCharacterSkeleton* m_nextLive = nullptr;
    int32_t m_count = 0;
    uint32_t m_hashes[kMaxJoints] = {};
    Links m_links[kMaxJoints] = {};
    char m_names[kMaxJoints][kNameCapacity + 1] = {};
    float m_matrices[kMaxJoints][16];
    float m_adjustments[kMaxJoints][12];
    // Rig joints' nodes by handle: a node found again at each use, so one
    // that went with its database reads as none.
    uint64_t m_nodes[kMaxJoints] = {};
    uint32_t m_database = 0; // the rig's database by handle; 0 natively
    CBlobAsset* m_blob = nullptr;
    paGrowArray<Capsule> m_capsules;
    vec3 m_boundsMin;
    vec3 m_boundsMax;
    bool m_loaded = false;
    bool m_failed = false;
    bool m_disposed = false;
};

PA_LUA_CLASS(CCharacterSkeleton, g_CCharacterSkeletonClassInfo);
extern int32_t g_CCharacterSkeletonRegistration;
// "CCharacterSkeleton"(): addJoint(name, parent name or nil), setJointFrame(name, frame, scale
// or nil) poses a joint (its basis rows scaled), getJointFrame(name) gives
// its frame; a name the skeleton lacks, or a full skeleton, is an error.
// isLoaded, dispose, isDisposed, getJoint (a CNode or nil), getRootNode,
// debugRender, scale, yrotation, blob, debugPrintJointNames and
// initCullingCapsulesFromLuaTable({{from =, to =, radius =}, ...}); "load"
// (asset manager, game scene, rig name) is added where the game scene is
// known (game/charrender).
void luaRegisterCCharacterSkeleton(paLuaTableScope& scope);
