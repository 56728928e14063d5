#pragma once
// One head-morph target: for each named mesh, vertex position deltas and
// normal rotations that a weight scales. The data is a pack's bytes in
// place (the pack must stay loaded) or a copy the target owns:
//
//   u16 magic 0xFADE, u16 block count, blocks {u16 tag, u16 element size,
//   u16 element count, elements}: the mesh table (0x10, 42: name[34],
//   first delta, delta count, first rotation, rotation count as u16), the
//   position deltas (0x20, 14: u16 vertex, three f32) and the normal
//   rotations (0x30, 18: u16 vertex, quaternion x, y, z, w as f32). A block
//   of another (tag, size) pair is skipped; of two blocks with one pair the
//   last counts.
//
// The data is outside data: a block whose elements run past the data ends
// the parse, and a mesh table that names deltas or rotations past their
// tables leaves the target without tables, so that applying it does
// nothing. Vertex indices are checked against each mesh's streams when the
// target is applied.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CMorphCache;
class CMorphPack;
class PNode;

class CMorphTarget {
public:
    static constexpr uint16_t kMagic = 0xFADE;
    static constexpr int32_t kMeshSize = 42;
    static constexpr int32_t kMeshNameBytes = 34;
    static constexpr int32_t kDeltaSize = 14;
    static constexpr int32_t kRotationSize = 18;

    enum Table : int32_t { kMeshes, kDeltas, kRotations, kTableCount };

    CMorphTarget() = default;
    ~CMorphTarget() { empty(); }
    CMorphTarget(const CMorphTarget&) = delete;
    CMorphTarget& operator=(const CMorphTarget&) = delete;

    // Empties the target, then uses the bytes in place, or owns a copy of
    // them with copy; false when the copy cannot be made (the target stays
    // empty). The parse's own verdict is kept in parsedWhole. A target
    // using a pack's bytes in place is emptied when that pack goes, so it
    // never reads freed bytes.
    bool create(const uint8_t* data, uint32_t size, bool copy, CMorphPack* pack = nullptr);
    // Frees an owned copy and forgets the tables.
    void empty();

    bool ownsData() const { return m_owned != nullptr; }
    CMorphPack* referencedPack() const { return m_pack; }
    const uint8_t* data() const { return m_data; }
    // Elements of a table (0 when the target has none).
    int32_t count(Table table) const { return m_tables[table].count; }
    // The parse reached the data's end without a cut block.
    bool parsedWhole() const { return m_parsedWhole; }

    // Applies the target at the weight to every mesh node of the subtree
    // whose name the mesh table lists (ignoring case); with a cache, each
    // mesh's unmorphed geometry is kept there before its first edit.
    void apply(PNode* root, float weight, CMorphCache* cache);

private:
    struct TableView {
        const uint8_t* first = nullptr;
        int32_t count = 0;
    };
    // The mesh table's element for the name, or null.
    const uint8_t* findMesh(const char* name) const;
    void parse();
    // False (and a log line) when the node's listed vertices are not all
    // below the stream's count.
    bool checkVertices(const uint8_t* mesh, uint32_t count, const char* name) const;
    // False to end the traversal.
    bool applyToNode(PNode* node, float weight, CMorphCache* cache);

    friend class CMorphPack;

    uint8_t* m_owned = nullptr; // lifetime: owned (paAlloc), freed by empty
    // The pack whose bytes are used in place, and the other targets that
    // use it (the pack's list); null with a copy or none.
    CMorphPack* m_pack = nullptr;                // lifetime: the pack empties this target before it goes
    CMorphTarget* m_previousOfPack = nullptr;    // lifetime: each target unlinks itself in empty
    CMorphTarget* m_nextOfPack = nullptr;        // lifetime: each target unlinks itself in empty
    const uint8_t* m_data = nullptr;             // lifetime: m_owned, or m_pack's bytes while it is linked
    uint32_t m_size = 0;
    TableView m_tables[kTableCount];
    bool m_parsedWhole = false;
};

PA_LUA_CLASS(CMorphTarget, g_CMorphTargetClassInfo);
extern int32_t g_CMorphTargetRegistration;
// CMorphTarget(): destroy(), applyMorph(model, weight, cache or nil).
void luaRegisterCMorphTarget(paLuaTableScope& scope);
