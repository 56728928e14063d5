#pragma once
// Blend-graph nodes. A skeleton's pose comes from a small acyclic graph:
// leaves sample clips, inner nodes blend their inputs, a top node hands the
// result to the scene. A node computes nothing itself: it names one
// operation of the animation network job (its kind) and builds that
// operation's parameter block; the network instance flattens the graph into
// the job's program. Nodes also write their replicated state to a byte
// stream and read it back blended into their current state.
//
// Graphs are wired by native owners only. Replicated state comes from peers
// and replays: nothing read from it is fatal, and nothing is read or written
// out of range (a short stream is a discontinuity and stops the read).
//
// The graph folder: CAnimationNode and the sample, root, top, two-input blend
// and layer nodes; the priority cross-fades CBodyContextBlendNode,
// CBodySlotBlendNode and CAnimatedPropBlendNode (CBodyBlendNodes.h); their
// parameter blocks and replicated state; the network jobs' scratch areas
// (paAnimationScratch.h).
#include "engine/core/serial/paByteStream.h"

#include <cstdint>

class CAnimationNode;
class CAnimationProvider;
class paAnimationScratch;

// Operation kinds of the job.
enum paAnimationOperation : int32_t {
    kOperationRootReset = 0,
    kOperationPriorityCrossFade = 1,
    kOperationLayeredBlend = 2,
    kOperationTwoInputBlend = 3,
    kOperationSample = 4,
    kOperationNone = 5,
};

// The nodes one collection visits: a node reached along two paths is visited
// twice. More than 64 visits is a named fatal stop (graphs are native).
struct paAnimationNodeList {
    static constexpr int32_t kCapacity = 64;
    struct Entry {
        CAnimationNode* node;
        uint8_t active;
    };
    int32_t count = 0;
    Entry entries[kCapacity];

    void append(CAnimationNode* node, bool active);
};

// Flags handed down by collect: the low 8 bits are the active flag (1 =
// active); the upper bits pass on unchanged.
constexpr int32_t kCollectActive = 1;
inline bool isCollectActive(int32_t flags) { return (flags & 0xFF) == kCollectActive; }
inline int32_t withCollectActive(int32_t flags, bool active) { return (flags & ~0xFF) | (active ? 1 : 0); }

// The parameter block every operation reads (16-byte aligned; 64-bit form):
// +0 u32 offset of the parameters, +4 u32 references laid out, +8 u32
// references filled, +12 unused, then 16-byte references {u64 address, u32
// size, u32 unused}; the parameters start at 16 + 16 x references.
// References point at memory the job reads in place (clip data, weights).
struct paDataReference {
    uint64_t address;
    uint32_t size;
    uint32_t unused;
};
static_assert(sizeof(paDataReference) == 16);

struct paParameterBlockHeader {
    uint32_t parameterOffset;
    uint32_t referenceCapacity;
    uint32_t referenceCount;
    uint32_t unused;
};
static_assert(sizeof(paParameterBlockHeader) == 16);

constexpr int32_t parameterOffsetFor(int32_t references) { return 16 + 16 * references; }

// A block of totalSize bytes from the scratch area with its header written
// for references; null when the area has no room.
paParameterBlockHeader* allocParameterBlock(paAnimationScratch* scratch, int32_t totalSize, int32_t references);
void addDataReference(paParameterBlockHeader* block, const void* address, uint32_t size);
inline paDataReference* dataReferences(const paParameterBlockHeader* block)
{
    return reinterpret_cast<paDataReference*>(reinterpret_cast<uintptr_t>(block) + sizeof(paParameterBlockHeader));
}
inline uint8_t* blockParameters(const paParameterBlockHeader* block)
{
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(block) + block->parameterOffset);
}

// A pose slot at identity for its channel kind: rotation (0, 0, 0, 1),
// translation (0, 0, 0, 0), scale (1, 1, 1, 1).
void identityPoseSlot(float* slot, int32_t kind);

// The context of readState.
struct CAnimationStateBlend {
    float factor = 1.0f;    // share of the incoming state to take, 0..1
    float deltaTime = 0.0f; // seconds
    uint8_t discontinuity = 0;
};

// incoming at factor 1; current + (incoming - current) x factor when factor
// is not 0, there is no discontinuity and the step is at most 0.5; else
// current.
float blendReplicatedValue(const CAnimationStateBlend& blend, float current, float incoming);

// Bounded reads and writes of replicated state. A read that does not fit
// answers false and leaves the stream's ok flag clear.
bool readStateU8(paByteStream& stream, uint8_t* out);
bool readStateI16(paByteStream& stream, int16_t* out);
bool readStateU32(paByteStream& stream, uint32_t* out);
void writeStateU8(paByteStream& stream, uint8_t value);
void writeStateI16(paByteStream& stream, int16_t value);
void writeStateU32(paByteStream& stream, uint32_t value);
// A weight as one byte: truncate(clamp(weight, 0, 1) x 255).
uint8_t weightByte(float weight);

class CAnimationNode {
public:
    virtual ~CAnimationNode() = default;
    virtual int32_t getParameterBlockSize(const CAnimationProvider* provider) const
    {
        (void)provider;
        return 0;
    }
    virtual int32_t getDataSize(const CAnimationProvider* provider) const
    {
        (void)provider;
        return 0;
    }
    // The block in the scratch area; null (size 0) for a node without one, or
    // when the area has no room (then *size is -1).
    virtual void* buildParameterBlock(const CAnimationProvider* provider, paAnimationScratch* scratch,
                                      int32_t* size) const
    {
        (void)provider;
        (void)scratch;
        *size = 0;
        return nullptr;
    }
    virtual bool startsFromDefaultPose() const { return false; }
    // Appends {this, active} and then collects the inputs.
    virtual void collect(paAnimationNodeList& list, int32_t flags) = 0;
    virtual int32_t getInputCount() const = 0;
    virtual CAnimationNode* getInput(int32_t i) const = 0;
    virtual void writeState(paByteStream& stream) const = 0;
    virtual void readState(paByteStream& stream, CAnimationStateBlend& blend, const CAnimationProvider* provider) = 0;
    virtual void markStateAbsent() = 0;
    virtual void propagateDepth(int32_t depth) = 0;
    virtual int32_t getOperationKind() const = 0;
};
