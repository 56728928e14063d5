#pragma once
// Collects the clips of animation sets into the named groups their metadata
// aliases give, so that scripts can ask whether a clip belongs to a group,
// list a group, or pick a clip of a group by a number (the same number picks
// the same clip on every machine), optionally among the clips that start
// with a given holding hand. Main thread only; scripts own the service.
#include "engine/animation/clips/CHand.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CAnimationMetadata;
class CAnimationSet;

class CAnimationGroupService {
public:
    using NameList = std::vector<paString>;

    // Lists the animation under each of its metadata's group aliases (and
    // under the left- or right-handed lists by its start holding hand); its
    // list of groups replaces an earlier one.
    void addAnimation(const char* name, const CAnimationMetadata* metadata);
    // Every clip of the set in index order.
    void addAnimations(const CAnimationSet& set);

    bool isAnimationInGroup(const char* animation, const char* group) const;
    // Null when the service holds no such name.
    const NameList* findGroupsOfAnimation(const char* animation) const;
    const NameList* findAnimationsInGroup(const char* group) const;
    // The list of a group for a hand: Left and Right their own, else the whole group.
    const NameList* findAnimationsInGroup(const char* group, CHand hand) const;
    const NameList& getAllAnimations() const { return m_allAnimations; }

    // An entry of the group's list (for the hand) picked by a Random seeded
    // with number x 2^23; null when the list is missing or empty.
    const paString* randomAnimationInGroup(const char* group, float number) const;
    const paString* randomAnimationInGroup(const char* group, CHand hand, float number) const;

private:
    // Keyed by the interned record (equal names share one), which the entry
    // holds a reference on. Lookups only: the lists keep their order of addition.
    struct Entry {
        paString key;
        NameList names;
    };
    using ListMap = std::unordered_map<const paStringRecord*, Entry>;

    static const NameList* findIn(const ListMap& map, const char* name);
    static void appendTo(ListMap& map, const paString& key, const paString& name);
    static const paString* pick(const NameList* list, float number);

    ListMap m_groupsOfAnimation;
    ListMap m_animationGroups;
    ListMap m_leftHandedGroups;
    ListMap m_rightHandedGroups;
    NameList m_allAnimations;
};

PA_LUA_CLASS(CAnimationGroupService, g_CAnimationGroupServiceClassInfo);
extern int32_t g_CAnimationGroupServiceRegistration;
// "CAnimationGroupService".
void luaRegisterCAnimationGroupService(paLuaTableScope& scope);
