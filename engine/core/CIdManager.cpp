/*
 * Hands out small ids from a pool and keeps lists of them in the order the pool's manager defines.
 * CIdManager reuses released ids before taking new ones and stores an order key with each; CIdList
 * asks its manager's lowerBound where an inserted id belongs. The native methods answer a broken
 * limit with paFatal, while the script functions test the limits beforehand and raise Lua errors.
 * Putting an id into a list and allocating it are separate steps, and neither does the other.
 */
#include "engine/core/CIdManager.h"

#include "engine/core/paFatal.h"
#include "engine/core/paFixedString.h"
#include "engine/luabind/paLuaBind.h"

#include <cstdio>
#include <cstring>

// Negative values become kNoId; others keep only their low byte, so 300 gives 44.
uint8_t idFromInteger(int64_t value)
{
    return value < 0 ? kNoId : uint8_t(value & 0xFF);
}

CIdManager::CIdManager() : count(0), freeCount(0)
{
    memset(freeStack, kNoId, sizeof(freeStack));
    memset(order, 0, sizeof(order));
}

// The id released last is handed out first. With 0, 1 and 2 in use, releasing 1 leaves count at 2;
// the next call returns 1 and the one after it 3.
uint8_t CIdManager::allocateId(int32_t orderKey)
{
    int32_t id;
    if (freeCount > 0) {
        id = freeStack[freeCount - 1];
        --freeCount;
    } else {
        // Count plus freeCount is the number of different ids handed out so far, so with no free
        // ids the next unused one equals count.
        id = count; // every id below count is in use
    }
    if (id < 0 || id >= kIdCount)
        paFatal("id manager: no free id (%d in use)", count);
    ++count;
    // The key is cut to one byte: 256 is stored as 0 and -1 as 255.
    order[id] = uint8_t(orderKey);
    return uint8_t(id);
}

// The id must be in use. Releasing it twice would put it on the stack twice and give it to two
// holders, and count would no longer match.
void CIdManager::releaseId(uint8_t id)
{
    if (id >= kIdCount)
        paFatal("id manager: release of id %d", id);
    if (freeCount >= kIdCount)
        paFatal("id manager: release of id %d with %d ids already free", id, freeCount);
    freeStack[freeCount] = id;
    ++freeCount;
    --count;
}

CIdList::CIdList(CIdManager* idManager) : count(0), manager(idManager)
{
    memset(ids, kNoId, sizeof(ids));
}

// Does not look for duplicates: an id inserted twice is listed twice. Among entries that tie in
// the manager's order, the new id goes first.
void CIdList::insertSorted(uint8_t id)
{
    if (count >= kIdCount)
        paFatal("id list: insertion of id %d into a full list", id);
    if (id >= kIdCount)
        paFatal("id list: insertion of id %d", id);
    if (!manager)
        paFatal("id list: insertion into a list without an id manager");
    const int32_t first = manager->lowerBound(ids, count, id);
    // The ranges overlap, hence memmove. With count 3 and first 1, the two entries at 1 and 2 move
    // to 2 and 3.
    memmove(ids + first + 1, ids + first, size_t(count - first));
    ids[first] = id;
    ++count;
}

void CIdList::remove(uint8_t id)
{
    int32_t position;
    if (!indexOf(id, &position))
        return;
    // Only the first match goes, and the slot behind the new end keeps its old byte: removing 5
    // from 5, 7, 9 leaves 7, 9, 9 with count 2.
    memmove(ids + position, ids + position + 1, size_t(count - position - 1));
    --count;
}

// A linear search, because the list is sorted by the manager's order and not by id value. When the
// id is absent, position is left unwritten.
bool CIdList::indexOf(uint8_t id, int32_t* position) const
{
    for (int32_t i = 0; i < count; ++i) {
        if (ids[i] == id) {
            *position = i;
            return true;
        }
    }
    return false;
}

bool CIdList::contains(uint8_t id) const
{
    int32_t position;
    return indexOf(id, &position);
}

uint8_t CIdList::at(int32_t index) const
{
    // The bound is the array's size and not count, so a slot past the end can be read; it holds
    // kNoId or a leftover byte.
    if (index < 0 || index >= kIdCount)
        paFatal("id list: slot %d is outside the list", index);
    return ids[index];
}

// Start with -1 and pass each result back in: a list of two gives 0, 1 and then -1 for the end. An
// empty list gives -1 at once.
int32_t CIdList::nextPosition(int32_t previous) const
{
    const int32_t next = previous + 1;
    return next >= 0 && next < count ? next : -1;
}

void CIdList::copy(const CIdList& other)
{
    // The manager pointer is copied too, so later insertions follow the other list's manager.
    // Copying onto itself is skipped because memcpy does not allow overlap.
    if (&other != this)
        memcpy(static_cast<void*>(this), &other, sizeof(CIdList));
}

void CIdList::toText(paFixedString* text) const
{
    for (int32_t i = 0; i < count; ++i) {
        // The longest text for a byte, "[255]", takes six characters with its terminator.
        char item[8];
        snprintf(item, sizeof(item), "[%d]", ids[i]);
        text->append(item);
    }
}

// Binary search for the first entry that does not sort before the id; the list must already be in
// this manager's order. Entries before first sort before the id, those from first + n on do not.
// If three of four entries sort before it, half is 2 and first becomes 3; then entry 3 fails the
// test, n drops to 0 and 3 is returned. An empty list gives 0.
int32_t CIdManager::lowerBound(const uint8_t* ids, int32_t count, uint8_t id) const
{
    int32_t first = 0;
    int32_t n = count;
    while (n > 0) {
        const int32_t half = n / 2;
        if (sortsBefore(ids[first + half], id)) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return first;
}

// ------------------------------------------------------------------ script interface
//
// Scripts reach the limits that native callers keep to by design (a 129th
// id, a full list, a slot outside the record): here they raise Lua errors.

paLuaClassInfo g_CIdManagerClassInfo;
paLuaClassInfo g_CIdListBaseClassInfo;
paLuaClassInfo g_CIdListClassInfo;

void luaCheckInsertableId(lua_State* L, uint8_t id, const char* what)
{
    // kNoId also lies above the id limit, so it is tested first to get its own message.
    if (id == kNoId)
        luaL_error(L, "cannot insert nil into %s", what);
    if (id >= kIdCount)
        luaL_error(L, "cannot insert id %d into %s: ids are 0 to 127", int(id), what);
}

namespace {

paLuaId managerAllocateId(CIdManager* manager, lua_State* L, int32_t orderKey)
{
    const int32_t freeCount = manager->freeCount;
    // Works out the id allocateId would take without changing the manager, so a refusal leaves it
    // as it was. The two choices must be kept in step.
    const int32_t next = freeCount > 0 && freeCount <= kIdCount ? manager->freeStack[freeCount - 1] : manager->count;
    if (freeCount > kIdCount || next < 0 || next >= kIdCount)
        luaL_error(L, "all %d ids are in use", kIdCount);
    return paLuaId{manager->allocateId(orderKey)};
}

void managerReleaseId(CIdManager* manager, lua_State* L, paLuaId id)
{
    if (id.value >= kIdCount)
        luaL_error(L, "cannot release id %s", id.value == kNoId ? "nil" : "outside 0 to 127");
    if (manager->freeCount < 0 || manager->freeCount >= kIdCount)
        luaL_error(L, "more ids released than handed out");
    manager->releaseId(id.value);
}

int32_t managerIdCount(CIdManager* manager) { return manager->getIdCount(); }
int32_t managerFetchSize(CIdManager* manager) { return manager->getFetchSize(); }

CIdList* checkList(lua_State* L, int index)
{
    return static_cast<CIdList*>(luaCheckSelf(L, &g_CIdListClassInfo, index));
}

// CIdList(manager): a list without a manager (nil) is allowed; it takes one
// through copy before ids go in. The userdata owns the list only once it is
// built, as owned constructors do.
void constructIdList(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    // The new userdata is on top of the stack on entry; its index is noted before anything else
    // can be pushed.
    const int instance = lua_gettop(L);
    CIdManager* manager = nullptr;
    // A wrong argument raises its error here, before the list is built and the userdata marked as
    // owned.
    if (!lua_isnoneornil(L, 2))
        manager = static_cast<CIdManager*>(luaCheckClassArgument(L, &g_CIdManagerClassInfo, 2));
    currentLuaState = L;
    new (storage) CIdList(manager);
    luaMarkInstanceOwned(L, instance);
}

void listInsert(CIdList* list, lua_State* L, paLuaId id)
{
    // These three tests cover each case that insertSorted would answer with paFatal.
    luaCheckInsertableId(L, id.value, "an id list");
    if (list->count < 0 || list->count >= kIdCount)
        luaL_error(L, "the id list is full (%d ids)", kIdCount);
    if (!list->manager)
        luaL_error(L, "the id list has no id manager");
    list->insertSorted(id.value);
}

void listRemove(CIdList* list, paLuaId id) { list->remove(id.value); }
bool listContains(CIdList* list, paLuaId id) { return list->contains(id.value); }

int32_t listIndexOf(CIdList* list, paLuaId id)
{
    int32_t position;
    // Positions count from 1 for scripts, which leaves 0 to mean that the id is absent.
    return list->indexOf(id.value, &position) ? position + 1 : 0;
}

// The slot is read whether or not it is below count, as scripts expect; only
// a slot outside the record is refused.
paLuaId listAt(CIdList* list, lua_State* L, int32_t position)
{
    if (position < 1 || position > kIdCount)
        luaL_error(L, "position %d is outside the id list's %d slots", position, kIdCount);
    return paLuaId{list->at(position - 1)};
}

CIdManager* listManager(CIdList* list) { return list->manager; }
int32_t listFetchSize(CIdList* list) { return list->getFetchSize(); }
void listCopy(CIdList* list, CIdList* other) { list->copy(*other); }

// Iterator of iter: (list, previous 0-based position) -> next position, id.
int listNext(lua_State* L)
{
    const CIdList* list = checkList(L, 1);
    const lua_Integer previous = luaL_checkinteger(L, 2);
    currentLuaState = L;
    // Count is read afresh at each step. Removing the current id inside the loop moves the next
    // one into its slot, and the loop then passes over it.
    if (previous < -1 || previous + 1 >= list->count) {
        lua_pushnil(L);
        return 1;
    }
    const int32_t next = int32_t(previous + 1);
    lua_pushinteger(L, next);
    luaPushId(L, &list->ids[next]);
    return 2;
}

// Returns the three values of a generic for: step function, list and start value. Starting at -1
// makes the first position 0, so the positions seen in the loop count from 0, unlike those of at
// and indexOf.
int listIter(lua_State* L)
{
    checkList(L, 1);
    currentLuaState = L;
    lua_pushcfunction(L, listNext);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, -1);
    return 3;
}

int listClone(lua_State* L)
{
    const CIdList* list = checkList(L, 1);
    currentLuaState = L;
    void* storage = newAlignedClassInstanceUserdata(L, &g_CIdListClassInfo, int(sizeof(CIdList)), 0);
    // A byte copy stands in for a constructor, and the clone shares the original's manager.
    memcpy(storage, static_cast<const void*>(list), sizeof(CIdList));
    return 1;
}

int listText(lua_State* L)
{
    const CIdList* list = checkList(L, 1);
    currentLuaState = L;
    // One byte more than the capacity, for the terminator. Lua copies the text, so the buffer can
    // end with the function.
    char storage[CIdList::kTextCapacity + 1];
    paFixedString text;
    text.init(storage, CIdList::kTextCapacity);
    list->toText(&text);
    lua_pushstring(L, text.c_str());
    return 1;
}

} // namespace

void luaRegisterCIdManager(paLuaTableScope& scope)
{
    luaBeginClass<CIdManager>(scope, "CIdManager")
        .ownedConstructor<>()
        .method("allocateId", &managerAllocateId)
        .method("releaseId", &managerReleaseId)
        .method("getIdCount", &managerIdCount)
        .method("getFetchSize", &managerFetchSize);
}

void luaRegisterCIdListBase(paLuaTableScope& scope)
{
    luaBeginClass<CIdListBase>(scope, "CIdListBase");
    auto list = luaBeginClass<CIdList, CIdListBase>(scope, "CIdList");
    // Constructed as owned constructors do, with an optional manager.
    paLuaClassInfo* info = list.info();
    info->instanceSize = [](lua_State*, const paLuaClassInfo*, int) { return int(sizeof(CIdList)); };
    info->newStorage = newAlignedInstanceUserdata;
    info->construct = constructIdList;
    info->afterConstruct = luaEmptyAfterConstruct;
    info->argumentCount = 1;
    info->release = luaEmptyRelease; // nothing to destroy
    luaSetCallMetamethod(list.state(), info);
    // activateId and registerId are further names for insert, and deactivateId for remove;
    // removing an id from a list does not release it in the manager.
    list.method("getFetchSize", &listFetchSize)
        .method("insert", &listInsert)
        .method("activateId", &listInsert)
        .method("registerId", &listInsert)
        .method("remove", &listRemove)
        .method("deactivateId", &listRemove)
        .method("contains", &listContains)
        .method("indexOf", &listIndexOf)
        .method("at", &listAt)
        .readOnlyField("count", &CIdList::count)
        .property("idManager", &listManager)
        .method("copy", &listCopy)
        .rawFunction("iter", listIter)
        .rawFunction("clone", listClone)
        .rawFunction("__tostring", listText)
        .rawFunction("__towatch", listText);
}
