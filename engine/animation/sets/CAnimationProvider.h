#pragma once
// The animation provider: up to eight animation sets joined into one name
// space. It hands out clip handles (bits 0-10 the clip's index in its set,
// bit 11 the slot's generation, bits 12-14 the slot; -1 none), finds clips by
// name (FNV-1a of the lower-cased name) or handle, and maps each clip's
// channels onto the pose channels of its master set (the first added).
//
// Registration is lazy: a set's clips are registered the first time a name
// lookup misses while the set and the master are loaded. The provider holds
// a reference to each set it holds, so their bytes stay while added.
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// One registered clip's channels on the master skeleton: a pose slot (index
// into the master's channel table) and a node for each keyed, then each
// constant channel; -1 where the master lacks them.
struct paChannelMap {
    int32_t keyedCount;
    int16_t* keyedPoseSlots;
    int16_t* keyedNodes;
    int32_t constantCount;
    int16_t* constantPoseSlots;
    int16_t* constantNodes;
};

class CAnimationProvider {
public:
    static constexpr int32_t kSlotCount = 8;

    CAnimationProvider();
    // Unregisters every clip and releases the sets it holds.
    ~CAnimationProvider();
    CAnimationProvider(const CAnimationProvider&) = delete;
    CAnimationProvider& operator=(const CAnimationProvider&) = delete;

    // A set already held gains a reference; a new one takes a free slot
    // (flipping its generation) and becomes the master when there is none.
    // Native callers may not add a ninth set (a fatal stop); tryAdd answers
    // false instead.
    bool addAnimationSet(CAnimationSet* set);
    bool tryAddAnimationSet(CAnimationSet* set);
    bool hasFreeSlot() const { return m_slotsInUse < kSlotCount; }
    void removeAnimationSet(CAnimationSet* set);

    int32_t getHandleFromHash(uint32_t hash);
    int32_t getAnimationHandle(const char* name);
    const CAnimation* getAnimationByName(const char* name);
    // Lookups by handle never register.
    const CAnimation* getAnimationByHandle(int32_t handle) const;
    const char* getAnimationName(int32_t handle) const;
    // 0 for a handle that is not registered (handles come from peers too).
    uint32_t getNameHashByHandle(int32_t handle) const;
    const paChannelMap* getChannelMap(int32_t handle) const;

    bool isLoaded() const;
    float getAnimationDuration(const char* name);
    bool contains(const char* name);
    // The master's node at a 1-based index; null outside it.
    const char* getNodeName(int32_t oneBasedIndex) const;
    CAnimationSet* getMasterSet() const { return m_master; }

    // The frame of the first event of the clip named eventName without regard
    // to case; false when none.
    bool getEventFrame(const char* clipName, const char* eventName, int32_t* frame);
    // The first event at or before frame whose name contains text without
    // regard to case; null when none.
    const char* getMostRecentOccurenceContaining(const char* clipName, int32_t frame, const char* text);

private:
    struct Slot {
        CAnimationSet* set;
        int32_t refCount;
        int32_t generation;
        uint8_t registered;
    };
    struct HandleSlot {
        int32_t handle;
        const CAnimation* clip;
        CAnimationSet* set;
        int32_t index;
        paChannelMap* map;
    };
    struct NameSlot {
        int32_t hash; // the name hash's bits
        int32_t handle;
    };
    struct HandleNameSlot {
        int32_t handle;
        uint32_t hash;
    };

    int32_t findSlot(const CAnimationSet* set) const;
    void registerSlot(int32_t slot);
    void unregisterSlot(int32_t slot);
    paChannelMap* buildChannelMap(const CAnimation* clip, const CAnimationSet* set, const int16_t* toMaster);

    CAnimationSet* m_master = nullptr; // lifetime: a set of a slot, which holds a reference to it
    Slot m_slots[kSlotCount] = {};
    int8_t m_freeList[kSlotCount]; // the slot pool "animSetSlotPool": free slots, next taken last
    int32_t m_freeCount = kSlotCount;
    int32_t m_slotsInUse = 0;
    int32_t m_highWater = 0;
    paHashMap<HandleSlot, paIntKey> m_handles;
    paHashMap<NameSlot, paIntKey> m_names;
    paHashMap<HandleNameSlot, paIntKey> m_handleNames;
};

PA_LUA_CLASS(CAnimationProvider, g_CAnimationProviderClassInfo);
extern int32_t g_CAnimationProviderRegistration;
// "CAnimationProvider".
void luaRegisterCAnimationProvider(paLuaTableScope& scope);
