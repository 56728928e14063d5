#pragma once
// Joint classes: how strongly a layered animation acts on each node of a
// skeleton, one weight per node in node-table order, rounded up to whole
// groups of four (16-byte aligned, zero when made). Classes are keyed by the
// hash stored in their name's interned string, which layer nodes also write
// into their replicated state. Main thread only.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CAnimationSet;

struct CJointClass {
    paString name;
    int32_t nodeCount;  // the skeleton's when the class was registered
    int32_t groupCount; // (nodeCount + 3) / 4
    float* weights;     // groupCount x 4
};

class CJointClassSet {
public:
    CJointClassSet();
    ~CJointClassSet();
    CJointClassSet(const CJointClassSet&) = delete;
    CJointClassSet& operator=(const CJointClassSet&) = delete;

    // A class sized for the set's skeleton, all weights 0; nothing when a
    // class of that name's hash exists.
    void registerJointClass(const CAnimationSet* set, const char* name);
    // weights[node] of the node named (lower-cased) in the set; unknown
    // classes and nodes, and nodes beyond the class's own count, are ignored.
    void setJointWeight(const CAnimationSet* set, const char* className, const char* nodeName, float weight);
    // Frees every class and empties the set.
    void dispose();

    const CJointClass* findByName(const char* name) const;
    const CJointClass* findByHash(uint32_t hash) const;
    int32_t getCount() const { return m_classes.getCount(); }

private:
    struct Slot {
        int32_t hash; // the name's interned hash bits; -1 is the empty key
        CJointClass joint;
    };
    paHashMap<Slot, paIntKey> m_classes;
};

PA_LUA_CLASS(CJointClassSet, g_CJointClassSetClassInfo);
extern int32_t g_CJointClassSetRegistration;
// "CJointClassSet".
void luaRegisterCJointClassSet(paLuaTableScope& scope);
