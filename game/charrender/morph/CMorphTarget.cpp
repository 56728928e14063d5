/*
 * Reads a morph target's packed tables and adds its weighted edits to the meshes of a scene
 * subtree. create() takes the bytes and parse() leaves views into them in m_tables, so the bytes
 * must outlive those views. apply() walks the nodes; for each, applyToNode() looks the mesh up by
 * name, brings back CPU data through the cache if it is gone, checks the vertex indices and then
 * edits the streams. Edits build on what the streams hold at that moment, so applying a target
 * twice adds it twice.
 */
#include "game/charrender/morph/CMorphTarget.h"

#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/model/CModel.h"
#include "game/charrender/morph/CMorphCache.h"
#include "game/charrender/morph/CMorphPack.h"
#include "game/charrender/morph/paMorphMesh.h"

#include <cstring>

namespace {

// Joins the bytes low first, so the value needs no alignment.
uint16_t read16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// Copied with memcpy because the floats sit at unaligned places: a delta's first one starts 2
// bytes into its 14-byte element.
float readFloat(const uint8_t* p)
{
    float f;
    memcpy(&f, p, 4);
    return f;
}

// The mesh element's {first delta, delta count, first rotation, rotation count}.
struct MeshRanges {
    uint32_t firstDelta, deltaCount, firstRotation, rotationCount;
};

MeshRanges meshRanges(const uint8_t* mesh)
{
    const uint8_t* p = mesh + CMorphTarget::kMeshNameBytes;
    return {read16(p), read16(p + 2), read16(p + 4), read16(p + 6)};
}

} // namespace

bool CMorphTarget::create(const uint8_t* data, uint32_t size, bool copy, CMorphPack* pack)
{
    // Drops the old pack link, copy and tables first. The bytes passed in must therefore not be
    // this target's own copy, which is freed here.
    empty();
    if (!copy && pack)
        pack->linkTarget(this);
    if (copy) {
        if (size > uint32_t(INT32_MAX))
            return false;
        // At least one byte is asked for, so that a null result means failure even for an empty
        // input.
        m_owned = static_cast<uint8_t*>(paAlloc(int32_t(size > 0 ? size : 1)));
        if (!m_owned)
            return false;
        memcpy(m_owned, data, size);
        data = m_owned;
    }
    m_data = data;
    m_size = size;
    parse();
    return true;
}

void CMorphTarget::empty()
{
    if (m_pack)
        m_pack->unlinkTarget(this);
    if (m_owned)
        paFree(m_owned);
    m_owned = nullptr;
    m_data = nullptr;
    m_size = 0;
    for (TableView& table : m_tables)
        table = TableView{};
    m_parsedWhole = false;
}

void CMorphTarget::parse()
{
    if (m_size < 4 || read16(m_data) != kMagic)
        return;
    // The rows stand in the order of the Table enum, because the row's index t is also the index
    // into m_tables.
    static constexpr struct {
        uint16_t tag;
        uint16_t elementSize;
    } kKnown[kTableCount] = {{0x10, kMeshSize}, {0x20, kDeltaSize}, {0x30, kRotationSize}};
    const uint32_t blocks = read16(m_data + 2);
    uint64_t at = 4;
    for (uint32_t b = 0; b < blocks; ++b) {
        if (at >= m_size)
            break; // data cut short: the blocks read so far count
        if (at + 6 > m_size) {
            paLogLine("morph target: a block header runs past the data's %u bytes", m_size);
            at = m_size + 1;
            break;
        }
        const uint16_t tag = read16(m_data + at);
        const uint16_t elementSize = read16(m_data + at + 2);
        const uint16_t count = read16(m_data + at + 4);
        // Computed in 64 bits: an element size and count of 65535 each already give 4294836225,
        // and adding the offset could wrap 32 bits.
        const uint64_t end = at + 6 + uint64_t(elementSize) * count;
        if (end > m_size) {
            // The elements would be read past the bytes: the block is not taken.
            paLogLine("morph target: a block of %u elements runs past the data's %u bytes", count, m_size);
            at = end;
            break;
        }
        for (int32_t t = 0; t < kTableCount; ++t) {
            if (kKnown[t].tag == tag && kKnown[t].elementSize == elementSize)
                m_tables[t] = TableView{m_data + at + 6, count};
        }
        at = end;
    }
    m_parsedWhole = at >= m_size;
    // A mesh that names deltas or rotations past their tables would read past
    // them: such a target is kept without tables.
    for (int32_t m = 0; m < m_tables[kMeshes].count; ++m) {
        // The fields are 16 bits wide, so their sums cannot wrap. A mesh with first delta 10 and 5
        // deltas needs a table of at least 15; where a table is absent its count is 0, and only an
        // empty range at 0 passes.
        const MeshRanges r = meshRanges(m_tables[kMeshes].first + int64_t(m) * kMeshSize);
        if (r.firstDelta + r.deltaCount > uint32_t(m_tables[kDeltas].count) ||
            r.firstRotation + r.rotationCount > uint32_t(m_tables[kRotations].count)) {
            paLogLine("morph target: mesh %d names deltas or rotations past their tables", m);
            for (TableView& table : m_tables)
                table = TableView{};
            return;
        }
    }
}

// Scans the table in order, so of two elements with one name the first is used.
const uint8_t* CMorphTarget::findMesh(const char* name) const
{
    for (int32_t m = 0; m < m_tables[kMeshes].count; ++m) {
        const uint8_t* mesh = m_tables[kMeshes].first + int64_t(m) * kMeshSize;
        // A name may fill all 34 bytes without a terminator, hence the extra byte for one.
        char meshName[kMeshNameBytes + 1];
        memcpy(meshName, mesh, kMeshNameBytes);
        meshName[kMeshNameBytes] = 0;
        if (stringsEqualNoCase(meshName, name))
            return mesh;
    }
    return nullptr;
}

// Runs before the first write, so a mesh with one bad index is left wholly unedited instead of
// half morphed. Reading the elements here relies on parse() having checked the mesh's ranges
// against the tables.
bool CMorphTarget::checkVertices(const uint8_t* mesh, uint32_t count, const char* name) const
{
    const MeshRanges r = meshRanges(mesh);
    for (uint32_t i = 0; i < r.deltaCount; ++i) {
        if (read16(m_tables[kDeltas].first + int64_t(r.firstDelta + i) * kDeltaSize) >= count) {
            paLogLine("morph target: a delta of the mesh \"%s\" names a vertex past its %u", name, count);
            return false;
        }
    }
    for (uint32_t i = 0; i < r.rotationCount; ++i) {
        if (read16(m_tables[kRotations].first + int64_t(r.firstRotation + i) * kRotationSize) >= count) {
            paLogLine("morph target: a rotation of the mesh \"%s\" names a vertex past its %u", name, count);
            return false;
        }
    }
    return true;
}

// A mesh that cannot be morphed is skipped with true. False comes back only when CPU data is
// missing and there is no cache to restore it from.
bool CMorphTarget::applyToNode(PNode* node, float weight, CMorphCache* cache)
{
    paMorphStreams streams;
    if (!findMorphStreams(node, &streams))
        return true;
    const char* name = morphNodeName(node);
    const uint8_t* mesh = findMesh(name);
    if (!mesh)
        return true;
    // Captured before the edits below, since afterwards the unmorphed geometry could no longer be
    // read from the streams.
    const CMorphCache::Entry* entry = cache ? cache->capture(name, streams) : nullptr;
    if (!hasCpuData(streams.position) || !hasCpuData(streams.normal)) {
        if (!cache)
            return false;
        // The streams are looked up again after the restore, so that the count and pointers used
        // below describe what the node holds now.
        if (!entry || !CMorphCache::restoreNode(*entry, streams, false, name) || !findMorphStreams(node, &streams))
            return true;
    }
    if (!checkVertices(mesh, streams.count, name))
        return true;
    // Normals and tangents are read in the position stream's scalar type. A missing tangent stream
    // gives null data, which the loop below tests.
    const paMorphElements positions = morphElements(streams.position, streams.position);
    const paMorphElements normals = morphElements(streams.normal, streams.position);
    const paMorphElements tangents = morphElements(streams.tangent, streams.position);
    if (!positions.data || !normals.data)
        return true;
    // Keeps the CPU copy alive when the block is bound, so that the next target can still edit it;
    // CMorphSource::seal sets the flag again at the end of a build.
    setSealFlag(streams.position, false);
    setSealFlag(streams.normal, false);
    setSealFlag(streams.tangent, false);
    const MeshRanges r = meshRanges(mesh);
    for (uint32_t i = 0; i < r.deltaCount; ++i) {
        const uint8_t* d = m_tables[kDeltas].first + int64_t(r.firstDelta + i) * kDeltaSize;
        const uint16_t v = read16(d);
        const vec3 delta(readFloat(d + 2), readFloat(d + 6), readFloat(d + 10));
        // The weight is not clamped. A delta of (0, 0, 2) at weight 0.25 moves z by 0.5, and a
        // vertex listed twice moves twice.
        positions.write(v, positions.read(v) + delta * weight);
    }
    for (uint32_t i = 0; i < r.rotationCount; ++i) {
        const uint8_t* q = m_tables[kRotations].first + int64_t(r.firstRotation + i) * kRotationSize;
        const uint16_t v = read16(q);
        // Weight 0 gives no turn and weight 1 the stored one; a stored turn of 90 degrees at
        // weight 0.5 becomes 45 about the same axis.
        const quat turn =
            slerpQ(weight, quat::identity(), quat(readFloat(q + 2), readFloat(q + 6), readFloat(q + 10), readFloat(q + 14)));
        normals.write(v, turn.transform(normals.read(v)));
        if (tangents.data)
            tangents.write(v, turn.transform(tangents.read(v)));
    }
    markChanged(streams.position);
    markChanged(streams.normal);
    markChanged(streams.tangent);
    return true;
}

void CMorphTarget::apply(PNode* root, float weight, CMorphCache* cache)
{
    if (!m_tables[kMeshes].count)
        return;
    // A false result ends the whole walk: meshes already visited keep their edits and later ones
    // are not touched.
    for (PNode* node = root; node; node = nextInSubtree(root, node)) {
        if (!applyToNode(node, weight, cache))
            return;
    }
}

// ---------------------------------------------------------------- Lua class "CMorphTarget"

paLuaClassInfo g_CMorphTargetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMorphTarget, g_CMorphTargetRegistration);

namespace {

// Empties the target but leaves the object to its Lua owner; applyMorph on it then finds no meshes
// and does nothing.
void targetDestroy(CMorphTarget& target) { target.empty(); }
bool targetApply(CMorphTarget& target, CModel* model, float weight, paLuaOptional<CMorphCache*> cache)
{
    target.apply(model->getRoot(), weight, cache.present ? cache.value : nullptr);
    return true;
}

} // namespace

void luaRegisterCMorphTarget(paLuaTableScope& scope)
{
    // The classes that applyMorph takes as arguments are registered ahead of the class that names
    // them.
    luaRunClassRegistration(scope, g_CModelRegistration);
    luaRunClassRegistration(scope, g_CMorphCacheRegistration);
    luaBeginClass<CMorphTarget>(scope, "CMorphTarget")
        .ownedConstructor<>()
        .method("destroy", &targetDestroy)
        .method("applyMorph", &targetApply);
}
