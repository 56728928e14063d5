/*
 * Keeps copies of mesh geometry so that a morphed model can be put back. capture reads a mesh's
 * streams into one entry per name, and restoreNode writes one of the entry's two sets back;
 * restore, keepWorking and captureAll walk a node subtree and apply such steps to the nodes that
 * have morph streams. The first capture of a name fixes its base set, so it has to run while the
 * mesh is still unmorphed. Entries live until the cache is destroyed.
 */
#include "game/charrender/morph/CMorphCache.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "game/charrender/morph/paMorphMesh.h"

#include <cstring>
#include <new>

namespace {

const char* const kStreamNames[3] = {"positions", "normals", "tangents"};

// Copies the streams' x, y, z into the arrays (tangents only when asked).
void readStreams(const paMorphStreams& streams, float* const arrays[3], bool tangents)
{
    const PRenderStream* stream[3] = {streams.position, streams.normal, streams.tangent};
    // Vertex v fills floats v * 3 to v * 3 + 2, so vertex 5 lands in 15 to 17. Each array needs
    // room for streams.count vertices, which capture allocates and keepWorking checks.
    for (int32_t s = 0; s < (tangents ? 3 : 2); ++s) {
        const paMorphElements e = morphElements(stream[s]);
        for (uint32_t v = 0; v < streams.count; ++v) {
            const vec3 p = e.read(v);
            arrays[s][v * 3 + 0] = p.x;
            arrays[s][v * 3 + 1] = p.y;
            arrays[s][v * 3 + 2] = p.z;
        }
    }
}

// A missing tangent stream is accepted, but one that is present must be readable too, because
// readStreams would go on to read it.
bool canRead(const paMorphStreams& streams)
{
    return morphElements(streams.position).data && morphElements(streams.normal).data &&
           (!streams.tangent || morphElements(streams.tangent).data);
}

} // namespace

CMorphCache::~CMorphCache()
{
    luaForgetObjectPointer(&g_CMorphCacheClassInfo, this);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // Entries are built with placement new in paAlloc blocks, so each needs an explicit
        // destructor call before paFree; the arrays sit in the same block and go with it.
        it->entry->~Entry();
        paFree(it->entry);
    }
    m_entries.freeStringKeys();
}

CMorphCache::Entry* CMorphCache::find(const char* name) const
{
    const Slot* slot = m_entries.find(paString::fromCString(name));
    return slot ? slot->entry : nullptr;
}

CMorphCache::Entry* CMorphCache::capture(const char* name, const paMorphStreams& streams)
{
    // An existing entry is returned without comparing vertex counts; restoreNode compares them
    // before it writes.
    if (Entry* found = find(name))
        return found;
    if (!canRead(streams)) {
        paLogLine("morph cache: the mesh \"%s\" keeps no vertex data to capture", name);
        return nullptr;
    }
    // Six arrays of three floats per vertex follow the Entry: 1000 vertices need 18000 floats, or
    // 72000 bytes. The sum is done in 64 bits so that a huge count meets the INT32_MAX test before
    // the cast to int32_t.
    const int64_t floats = int64_t(streams.count) * 3;
    const int64_t bytes = int64_t(sizeof(Entry)) + floats * 6 * int64_t(sizeof(float));
    if (bytes > INT32_MAX) {
        paLogLine("morph cache: the mesh \"%s\" has too many vertices (%u)", name, streams.count);
        return nullptr;
    }
    void* block = paAlloc(int32_t(bytes));
    if (!block)
        paFatal("morph cache: out of memory");
    auto* entry = new (block) Entry();
    entry->count = streams.count;
    entry->hasTangents = streams.tangent != nullptr;
    float* arrays = reinterpret_cast<float*>(entry + 1);
    memset(static_cast<void*>(arrays), 0, size_t(floats * 6) * sizeof(float));
    // With 1000 vertices, base starts at floats 0, 3000 and 6000, and working at 9000, 12000 and
    // 15000.
    for (int32_t s = 0; s < 3; ++s) {
        entry->base[s] = arrays + floats * s;
        entry->working[s] = arrays + floats * (3 + s);
    }
    readStreams(streams, entry->base, entry->hasTangents);
    bool found = false;
    const int32_t index = m_entries.insertStringKey(paString::fromCString(name), &found);
    if (index < 0)
        paFatal("morph cache: no room for another mesh");
    m_entries.slotAt(index).entry = entry;
    return entry;
}

bool CMorphCache::restoreNode(const Entry& entry, paMorphStreams& streams, bool working, const char* name)
{
    if (entry.count != streams.count) {
        paLogLine("morph cache: the mesh \"%s\" has %u vertices, its cache entry %u", name, streams.count, entry.count);
        return false;
    }
    if (!hasCpuData(streams.position)) {
        if (!rebuildCpuBlocks(streams)) {
            paLogLine("morph cache: no vertex data could be made for the mesh \"%s\"", name);
            return false;
        }
    }
    // Asking for the working set of an entry that never had one kept falls back to the base set.
    float* const* arrays = working && entry.hasWorking ? entry.working : entry.base;
    PRenderStream* stream[3] = {streams.position, streams.normal, streams.tangent};
    const int32_t setCount = entry.hasTangents && streams.tangent ? 3 : 2;
    paMorphElements elements[3];
    // Every set to be written is checked before the first write, so a stream that cannot be
    // written does not leave the mesh partly restored.
    for (int32_t s = 0; s < setCount; ++s) {
        elements[s] = morphElements(stream[s], streams.position);
        if (!elements[s].data) {
            paLogLine("morph cache: the %s of the mesh \"%s\" cannot be written", kStreamNames[s], name);
            return false;
        }
    }
    // Clears the flag that CMorphSource::seal sets, since the geometry is about to change again.
    for (PRenderStream* s : stream)
        setSealFlag(s, false);
    for (int32_t s = 0; s < setCount; ++s) {
        for (uint32_t v = 0; v < entry.count; ++v)
            elements[s].write(v, vec3(arrays[s][v * 3], arrays[s][v * 3 + 1], arrays[s][v * 3 + 2]));
    }
    for (PRenderStream* s : stream)
        markChanged(s);
    return true;
}

void CMorphCache::restore(PNode* root, bool working)
{
    for (PNode* node = root; node; node = nextInSubtree(root, node)) {
        paMorphStreams streams;
        if (!findMorphStreams(node, &streams))
            continue;
        const char* name = morphNodeName(node);
        // capture makes a missing entry from the current geometry, so the first restore of such a
        // mesh writes back what it already holds.
        if (const Entry* entry = capture(name, streams))
            restoreNode(*entry, streams, working, name);
    }
}

void CMorphCache::keepWorking(PNode* root)
{
    for (PNode* node = root; node; node = nextInSubtree(root, node)) {
        paMorphStreams streams;
        if (!findMorphStreams(node, &streams))
            continue;
        const char* name = morphNodeName(node);
        Entry* entry = find(name);
        // No entry is made here: the current geometry may already be morphed and would become the
        // base set.
        if (!entry)
            continue;
        if (entry->count != streams.count || !canRead(streams)) {
            paLogLine("morph cache: the mesh \"%s\" cannot be kept as its working set", name);
            continue;
        }
        readStreams(streams, entry->working, entry->hasTangents && streams.tangent);
        entry->hasWorking = true;
    }
}

void CMorphCache::captureAll(PNode* root)
{
    for (PNode* node = root; node; node = nextInSubtree(root, node)) {
        uint32_t sources = 0;
        if (!morphMeshSource(node, &sources))
            continue;
        // Meshes captured earlier in the walk keep their entries; later ones get theirs when
        // restore or a direct capture reaches them.
        if (sources > 1)
            return;
        paMorphStreams streams;
        if (findMorphStreams(node, &streams))
            capture(morphNodeName(node), streams);
    }
}

void CMorphCache::restoreDatabase(CDatabase* database)
{
    PDatabase* scene = database ? database->getDatabase() : nullptr;
    PObject* root = scene ? scene->firstRootNode() : nullptr;
    if (root)
        restore(asNode(root), false);
}

// ---------------------------------------------------------------- Lua class "CMorphCache"

paLuaClassInfo g_CMorphCacheClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMorphCache, g_CMorphCacheRegistration);

namespace {

void cacheRestore(CMorphCache& cache, CDatabase* database) { cache.restoreDatabase(database); }

} // namespace

void luaRegisterCMorphCache(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CDatabaseRegistration);
    luaBeginClass<CMorphCache>(scope, "CMorphCache")
        .method("restore", &cacheRestore);
}
