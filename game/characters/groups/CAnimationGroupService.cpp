/*
 * Keeps clip names in lists by group and answers scripts from them. Adding a clip stores its own
 * list of groups and appends its name to the lists of those groups, so that both directions can be
 * looked up without a search through the clips. Lookups by name meet in one helper that returns a
 * borrowed list or null, and a random pick draws from such a list with a generator seeded from the
 * caller's number. The Lua half wraps the same lookups as generic-for iterations, a name table and
 * optional names.
 */
#include "game/characters/groups/CAnimationGroupService.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>

const CAnimationGroupService::NameList* CAnimationGroupService::findIn(const ListMap& map, const char* name)
{
    // A null name is looked up as the empty string. Equal names share one record, so the map can
    // compare pointers instead of text.
    const paString key = paString::fromCString(name ? name : "");
    const auto found = map.find(key.record());
    // The list stays where it is while other names are added, as an unordered_map does not move
    // its elements, but pointers to its entries end when the list itself grows.
    return found == map.end() ? nullptr : &found->second.names;
}

void CAnimationGroupService::appendTo(ListMap& map, const paString& key, const paString& name)
{
    // The first use of a key creates an empty entry. The entry must then take the key itself,
    // because the map holds only a bare pointer and the record has to live as long as the entry.
    Entry& entry = map[key.record()];
    if (entry.key.isNull() || entry.key != key)
        entry.key = key;
    // Nothing filters duplicates: a clip added twice stands in the list twice and is twice as
    // likely to be drawn.
    entry.names.push_back(name);
}

void CAnimationGroupService::addAnimation(const char* name, const CAnimationMetadata* metadata)
{
    const paString animation = paString::fromCString(name ? name : "");
    NameList groups;
    const int32_t count = metadata ? metadata->getGroupAliasCount() : 0;
    for (int32_t i = 0; i < count; ++i)
        if (const char* alias = metadata->getGroupAlias(i))
            groups.push_back(paString::fromCString(alias));
    // Assigned, not appended, so the clip's own groups are those of its latest addition, while the
    // group lists below only ever grow.
    Entry& own = m_groupsOfAnimation[animation.record()];
    own.key = animation;
    own.names = groups;
    // A clip without metadata has no groups and no hand. With any hand but left or right it
    // appears in the whole group's list alone.
    const CHand hand = metadata ? metadata->getStartHoldingHand() : CHand_None;
    for (const paString& group : groups) {
        appendTo(m_animationGroups, group, animation);
        if (hand == CHand_Left)
            appendTo(m_leftHandedGroups, group, animation);
        else if (hand == CHand_Right)
            appendTo(m_rightHandedGroups, group, animation);
    }
    // Outside the loop, so a clip of no group is still listed here.
    m_allAnimations.push_back(animation);
}

void CAnimationGroupService::addAnimations(const CAnimationSet& set)
{
    const int32_t count = set.getAnimationCount();
    for (int32_t i = 0; i < count; ++i) {
        // An index without a clip still adds its name, with no groups.
        const CAnimation* clip = set.getAnimationByIndex(i);
        addAnimation(set.getAnimationName(i), clip ? clip->getMetadata() : nullptr);
    }
}

bool CAnimationGroupService::isAnimationInGroup(const char* animation, const char* group) const
{
    // Asks the clip's own short list rather than the group's, which may be long.
    const NameList* groups = findGroupsOfAnimation(animation);
    if (!groups)
        return false;
    const paString wanted = paString::fromCString(group ? group : "");
    for (const paString& name : *groups)
        if (name == wanted)
            return true;
    return false;
}

const CAnimationGroupService::NameList* CAnimationGroupService::findGroupsOfAnimation(const char* animation) const
{
    return findIn(m_groupsOfAnimation, animation);
}

const CAnimationGroupService::NameList* CAnimationGroupService::findAnimationsInGroup(const char* group) const
{
    return findIn(m_animationGroups, group);
}

const CAnimationGroupService::NameList* CAnimationGroupService::findAnimationsInGroup(const char* group,
                                                                                      CHand hand) const
{
    if (hand == CHand_Left)
        return findIn(m_leftHandedGroups, group);
    if (hand == CHand_Right)
        return findIn(m_rightHandedGroups, group);
    return findIn(m_animationGroups, group);
}

const paString* CAnimationGroupService::pick(const NameList* list, float number)
{
    // A missing group and an empty list look the same to the caller; the test also keeps a bound
    // of zero away from the draw.
    if (!list || list->empty())
        return nullptr;
    // number x 2^23 truncated; a product beyond 32 bits keeps its low bits,
    // so any number a script gives picks the same entry everywhere.
    const float scaled = number * 8388608.0f;
    // Seed 0 remains for a NaN, which fails both range tests, and for products at or beyond about
    // 2^63, whose conversion to an integer C++ leaves undefined.
    int32_t seed = 0;
    // 0.5 gives the seed 4194304. 300 gives 2516582400, too large for 32 signed bits, and takes
    // the second branch, where the kept low bits read as -1778384896.
    if (scaled >= -2147483648.0f && scaled < 2147483648.0f)
        seed = int32_t(scaled);
    else if (scaled > -9.2233720e18f && scaled < 9.2233720e18f)
        seed = int32_t(uint32_t(uint64_t(int64_t(scaled))));
    // A new generator for each pick, so no earlier draw has an influence. The result depends on
    // the number and on the list's length and order alone, so machines must add their clips in the
    // same order to agree.
    Random random(seed);
    return &(*list)[size_t(random.nextIntBelow(int32_t(list->size())))];
}

const paString* CAnimationGroupService::randomAnimationInGroup(const char* group, float number) const
{
    return pick(findAnimationsInGroup(group), number);
}

const paString* CAnimationGroupService::randomAnimationInGroup(const char* group, CHand hand, float number) const
{
    return pick(findAnimationsInGroup(group, hand), number);
}

// ---------------------------------------------------------------- Lua class "CAnimationGroupService"

paLuaClassInfo g_CAnimationGroupServiceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimationGroupService, g_CAnimationGroupServiceRegistration);

namespace {

using Service = CAnimationGroupService;

// Which of the service's lists an iteration walks.
enum GroupListKind : lua_Integer { kGroupsOfAnimation, kAnimationsInGroup, kAllAnimations };

const Service::NameList* groupListOf(const Service& service, lua_Integer kind, const char* name)
{
    switch (kind) {
    case kGroupsOfAnimation: return service.findGroupsOfAnimation(name);
    case kAnimationsInGroup: return service.findAnimationsInGroup(name);
    default: return &service.getAllAnimations();
    }
}

// Hand-written: a generic-for step over a list the iterating method's
// argument chooses, which the builder's iterator entry (no arguments) cannot
// carry; it finds the list again at every step from its upvalues (service,
// kind, name).
int groupListStep(lua_State* L)
{
    // The service comes from the closure, not from the loop's first argument, and is checked
    // against the class again at each step.
    const Service* service =
        static_cast<const Service*>(luaCheckSelf(L, &g_CAnimationGroupServiceClassInfo, lua_upvalueindex(1)));
    // Finding the list anew means no native pointer is kept between steps, so the loop body may
    // add clips while it iterates.
    const Service::NameList* list =
        groupListOf(*service, lua_tointeger(L, lua_upvalueindex(2)), lua_tostring(L, lua_upvalueindex(3)));
    const lua_Integer position = lua_tointeger(L, 2);
    // The control value is one ahead of the index: in a list of two, 1 and 2 give names and 3 ends
    // the loop with nil. An unknown group ends it at once.
    if (!list || position < 1 || position > lua_Integer(list->size())) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, position + 1);
    lua_pushstring(L, (*list)[size_t(position - 1)].c_str());
    return 2;
}

// The iteration function, the service and 1: the steps give 2 and the
// first name, 3 and the second, and so on.
paLuaPushed iterateGroupList(lua_State* L, lua_Integer kind, const char* name)
{
    // The three values pushed here become upvalues 1 to 3 in this order, which the step relies on.
    // Holding the service as an upvalue also keeps Lua from collecting it while the iteration
    // function lives.
    lua_pushvalue(L, 1);
    lua_pushinteger(L, kind);
    lua_pushstring(L, name ? name : "");
    lua_pushcclosure(L, groupListStep, 3);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 1);
    return paLuaPushed{3};
}

paLuaPushed iterGroupsContainingAnim(Service&, lua_State* L, const char* animation)
{
    return iterateGroupList(L, kGroupsOfAnimation, animation);
}
paLuaPushed iterAnimationsInGroup(Service&, lua_State* L, const char* group)
{
    return iterateGroupList(L, kAnimationsInGroup, group);
}
paLuaPushed iterAllAnimations(Service&, lua_State* L) { return iterateGroupList(L, kAllAnimations, nullptr); }

// Hand-written: a new table of name -> name, which no bound type describes.
paLuaPushed getAnimationsInGroup(Service& service, lua_State* L, const char* group)
{
    const Service::NameList* list = service.findAnimationsInGroup(group);
    // An unknown group gives an empty table, not nil. The size is only a hint for the hash part;
    // duplicates in the list fall together under one key, and the list's order is lost.
    lua_createtable(L, 0, list ? int(list->size()) : 0);
    if (list)
        for (const paString& name : *list) {
            lua_pushstring(L, name.c_str());
            lua_setfield(L, -2, name.c_str());
        }
    return paLuaPushed{1};
}

// The flag, not the pointer, says whether there is a name, so an empty pick reaches the binding as
// no value.
paLuaOptional<const char*> pickedName(const paString* name) { return {name ? name->c_str() : nullptr, name != nullptr}; }
// A pick's number seeds the draw; one that is not finite seeds nothing.
void checkPickNumber(lua_State* L, double number)
{
    // Both widths are tested because a double such as 1e39 is finite yet becomes infinite as a
    // float. luaL_error does not return, so the draw after it is not reached.
    if (!std::isfinite(number) || !std::isfinite(float(number)))
        luaL_error(L, "randomAnimationInGroup: the number %f is not finite", number);
}
paLuaOptional<const char*> randomInGroup(Service& service, lua_State* L, const char* group, double number)
{
    checkPickNumber(L, number);
    return pickedName(service.randomAnimationInGroup(group, float(number)));
}
paLuaOptional<const char*> randomInGroupForHand(Service& service, lua_State* L, const char* group, CHand hand,
                                                double number)
{
    checkPickNumber(L, number);
    return pickedName(service.randomAnimationInGroup(group, hand, float(number)));
}
void addOneAnimation(Service& service, const char* name, const CAnimationMetadata* metadata)
{
    service.addAnimation(name, metadata);
}
bool animationInGroup(Service& service, const char* animation, const char* group)
{
    return service.isAnimationInGroup(animation, group);
}

} // namespace

void luaRegisterCAnimationGroupService(paLuaTableScope& scope)
{
    // The two C++ overloads of the random pick need separate Lua names; the wrappers also narrow
    // the number to float after the check.
    luaBeginClass<Service>(scope, "CAnimationGroupService")
        .ownedConstructor<>()
        .method("addAnimation", &addOneAnimation)
        .method("addAnimations", &Service::addAnimations)
        .method("isAnimationInGroup", &animationInGroup)
        .method("iterGroupsContainingAnim", &iterGroupsContainingAnim)
        .method("iterAnimationsInGroup", &iterAnimationsInGroup)
        .method("getAnimationsInGroup", &getAnimationsInGroup)
        .method("randomAnimationInGroup", &randomInGroup)
        .method("randomAnimationInGroupWithHandedness", &randomInGroupForHand)
        .method("iterAllAnimations", &iterAllAnimations);
}
