#pragma once
// The unmorphed geometry of a head model's meshes, by mesh name, so that a
// face can be restored before a new set of weights is applied. Each entry
// holds, three floats per vertex, the base positions, normals and tangents
// captured once, and a working set a script may keep (cacheWip) and go
// back to (restoreWip). An entry is sized by the mesh it was captured from:
// a later mesh of that name with another vertex count is not restored from
// it.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDatabase;
class PNode;
struct paMorphStreams;

class CMorphCache {
public:
    struct Entry {
        uint32_t count = 0;        // vertices
        bool hasTangents = false;
        bool hasWorking = false;   // cacheWip has filled the working set
        float* base[3] = {};       // positions, normals, tangents
        float* working[3] = {};
    };

    CMorphCache() : m_entries(8) {}
    ~CMorphCache();
    CMorphCache(const CMorphCache&) = delete;
    CMorphCache& operator=(const CMorphCache&) = delete;

    Entry* find(const char* name) const;
    // The entry of the name, captured now from the streams when there is
    // none (which needs their CPU-side data); null when it cannot be.
    Entry* capture(const char* name, const paMorphStreams& streams);
    int32_t entryCount() const { return m_entries.getCount(); }

    // Every mesh of the subtree back to its base set (creating missing
    // entries first); with working, to the working set where one was kept.
    void restore(PNode* root, bool working);
    // The streams' current geometry into each mesh's working set; meshes
    // without an entry are left alone.
    void keepWorking(PNode* root);
    // An entry for every mesh of the subtree; a mesh drawn from more than
    // one data source ends the visit.
    void captureAll(PNode* root);
    // restore(root of the database, false); nothing without one.
    void restoreDatabase(CDatabase* database);

    // Writes an entry's set back into the node's streams, making CPU-side
    // blocks first when the position stream has none. False when the
    // entry does not fit the mesh.
    static bool restoreNode(const Entry& entry, paMorphStreams& streams, bool working, const char* name);

private:
    struct Slot {
        paString key;
        Entry* entry; // lifetime: owned (one paAlloc block with its arrays)
    };
    paHashMap<Slot, paStringKey> m_entries;
};

PA_LUA_CLASS(CMorphCache, g_CMorphCacheClassInfo);
extern int32_t g_CMorphCacheRegistration;
// CMorphCache (no constructor; a source's Cache): restore(database).
void luaRegisterCMorphCache(paLuaTableScope& scope);
