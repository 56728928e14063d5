/*
 * Lends ready-made character models out of named formats and takes them back with a delay. Each
 * format lists its models twice: one list holds what it owns, the other what is free to lend.
 * acquire takes from the free list, release only queues, and update moves the queue along until
 * giveBack empties a model and makes it free again. Ownership is found by searching the formats'
 * lists, so a model in none of them is ignored on return. The lower half lets scripts create and
 * dispose the pool, checking the script's tables before a model is made.
 */
#include "game/charrender/model/CCharacterModelPool.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"

#include <cstring>

namespace {

// T is deduced from both the list and the value, so the two types must match exactly; that is why
// owner casts const away before searching.
template <class T>
int32_t indexInList(const paGrowArray<T>& list, T value)
{
    for (int32_t i = 0; i < list.getCount(); ++i)
        if (list[i] == value)
            return i;
    return -1;
}

} // namespace

// An existing name keeps its Format object and its place in m_formats, so pointers from format()
// and the search order of acquire hold. Its old models leave both lists, lent ones included, so
// owner no longer finds them and releasing one does nothing; m_retired keeps them for dispose to
// delete.
bool CCharacterModelPool::createFormat(const char* name, int32_t instanceCount, const paComponentBudget* budgets,
                                       int32_t count, bool generalPurpose)
{
    Format* format = lookupFormat(name);
    if (format) {
        for (int32_t i = 0; i < format->all.getCount(); ++i)
            *m_retired.pushBack() = format->all[i];
        format->all.clear();
        format->free.clear();
    } else {
        format = new Format();
        format->name = paString::fromCString(name);
        *m_formats.pushBack() = format;
    }
    format->generalPurpose = generalPurpose;
    // If the sixth of 8 models fails, i is 5: five models are listed and can be lent although the
    // result is false. An instanceCount of 0 gives an empty format and true.
    for (int32_t i = 0; i < instanceCount; ++i) {
        CCharacterModel* model = CCharacterModel::create(budgets, count);
        if (!model) {
            paLogLine("CCharacterModelPool: format %s has %d of its %d models", name, i, instanceCount);
            return false;
        }
        *format->all.pushBack() = model;
        *format->free.pushBack() = model;
    }
    return true;
}

CCharacterModelPool::Format* CCharacterModelPool::lookupFormat(const char* name)
{
    for (int32_t i = 0; i < m_formats.getCount(); ++i)
        if (strcmp(m_formats[i]->name.c_str(), name) == 0)
            return m_formats[i];
    return nullptr;
}

// The cast only shares the search; lookupFormat changes nothing.
const CCharacterModelPool::Format* CCharacterModelPool::findFormat(const char* name) const
{
    return const_cast<CCharacterModelPool*>(this)->lookupFormat(name);
}

CCharacterModel* CCharacterModelPool::acquire(const char* formatName)
{
    Format* format = nullptr;
    // Tested before the single-format shortcut. With one format "hero" that is not
    // general-purpose, acquire("generalpurpose") gives null while acquire("villain") lends a hero
    // model.
    if (strcmp(formatName, kGeneralPurpose) == 0) {
        for (int32_t i = 0; i < m_formats.getCount() && !format; ++i)
            if (m_formats[i]->generalPurpose && m_formats[i]->free.getCount() > 0)
                format = m_formats[i];
    } else if (m_formats.getCount() == 1) {
        format = m_formats[0];
    } else {
        format = lookupFormat(formatName);
    }
    if (!format || format->free.getCount() == 0)
        return nullptr;
    // Lends the model freed last; taking it from the end leaves the others in place.
    CCharacterModel* model = format->free[format->free.getCount() - 1];
    format->free.removeAt(format->free.getCount() - 1);
    return model;
}

// The model stays filled and off the free list for now, so the caller must stop using it although
// it is not yet emptied. Null is ignored.
void CCharacterModelPool::release(CCharacterModel* model)
{
    if (model)
        *m_next.pushBack() = model;
}

CCharacterModelPool::Format* CCharacterModelPool::owner(const CCharacterModel* model) const
{
    for (int32_t i = 0; i < m_formats.getCount(); ++i)
        if (indexInList(m_formats[i]->all, const_cast<CCharacterModel*>(model)) >= 0)
            return m_formats[i];
    return nullptr;
}

void CCharacterModelPool::giveBack(CCharacterModel* model)
{
    Format* format = owner(model);
    // A retired or foreign model has no owner here. One already free, as when queued twice in the
    // same batch, must not be added again, or two acquires would hand out the same model.
    if (!format || indexInList(format->free, model) >= 0)
        return;
    model->unloadAllComponents();
    model->skeleton = nullptr;
    *format->free.pushBack() = model;
}

void CCharacterModelPool::update()
{
    // m_current is drained before m_next moves into it. A model released between updates 1 and 2
    // moves to m_current at update 2 and is freed at update 3; with the steps swapped it would be
    // freed at update 2.
    for (int32_t i = 0; i < m_current.getCount(); ++i)
        giveBack(m_current[i]);
    m_current.clear();
    for (int32_t i = 0; i < m_next.getCount(); ++i)
        *m_current.pushBack() = m_next[i];
    m_next.clear();
}

// The returned text belongs to the format, so it must not be kept past dispose.
const char* CCharacterModelPool::formatOf(const CCharacterModel* model) const
{
    const Format* format = owner(model);
    return format ? format->name.c_str() : "";
}

void CCharacterModelPool::releaseAll()
{
    // A separate pass over all formats, because destroying an instance is reported to its listener
    // and the next pass unloads models.
    for (int32_t f = 0; f < m_formats.getCount(); ++f)
        for (int32_t i = 0; i < m_formats[f]->all.getCount(); ++i)
            m_formats[f]->all[i]->clearListeners();
    for (int32_t f = 0; f < m_formats.getCount(); ++f)
        for (int32_t i = 0; i < m_formats[f]->all.getCount(); ++i)
            giveBack(m_formats[f]->all[i]);
    // The queued models are free by now. An entry left here could be lent again and then emptied
    // under its new user by a later update.
    m_current.clear();
    m_next.clear();
}

// Also run by the destructor, so the lists must end up empty or a second run would delete the same
// models again.
void CCharacterModelPool::dispose()
{
    for (int32_t f = 0; f < m_formats.getCount(); ++f) {
        Format* format = m_formats[f];
        for (int32_t i = 0; i < format->all.getCount(); ++i) {
            format->all[i]->clearListeners();
            delete format->all[i]; // disposes it
        }
        delete format;
    }
    for (int32_t i = 0; i < m_retired.getCount(); ++i) {
        m_retired[i]->clearListeners();
        delete m_retired[i];
    }
    m_formats.clear();
    m_retired.clear();
    m_current.clear();
    m_next.clear();
}

// ---------------------------------------------------------------- Lua class "CCharacterModelPool"

paLuaClassInfo g_CCharacterModelPoolClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCharacterModelPool, g_CCharacterModelPoolRegistration);

namespace {

using P = CCharacterModelPool;

// The scripts' whole model memory is bounded, so a data mistake is a Lua
// error rather than the process running out of memory.
constexpr int64_t kMaxPoolBytes = int64_t(1) << 30;

// Plain data without destructors, so a Lua error raised halfway through the checks leaves nothing
// to clean up.
struct FormatRequest {
    const char* name;
    int32_t instanceCount;
    bool generalPurpose;
    int32_t componentCount;
    paComponentBudget budgets[CCharacterModel::kMaxComponents];
};

// The integer at table[key] (raw, no metamethod runs), a Lua error otherwise.
int32_t rawPoolInteger(lua_State* L, int table, const char* key, const char* what, int32_t entry, int32_t low,
                   int32_t high)
{
    // The push moves the stack top, so table must be an absolute index.
    lua_pushstring(L, key);
    lua_rawget(L, table);
    if (lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "CCharacterModelPool.create: %s %d needs a number \"%s\"", what, int(entry), key);
    const lua_Number value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    // Written as a negated range so that NaN fails too, and tested before the cast, which needs a
    // value in int32 range. 2.5 is in range but differs from its cast 2, so it is refused.
    if (!(value >= low && value <= high) || value != lua_Number(int32_t(value)))
        luaL_error(L, "CCharacterModelPool.create: %s %d's \"%s\" must be an integer from %d to %d", what, int(entry),
                   key, int(low), int(high));
    return int32_t(value);
}

// Reads format entry i (1-based) at the top of the stack; Lua errors for
// anything missing or out of range.
void readPoolFormat(lua_State* L, int32_t i, FormatRequest* out)
{
    const int entry = lua_gettop(L);
    if (!lua_istable(L, entry))
        luaL_error(L, "CCharacterModelPool.create: format %d is not a table", int(i));
    lua_pushstring(L, "formatName");
    lua_rawget(L, entry);
    if (lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "CCharacterModelPool.create: format %d needs a string \"formatName\"", int(i));
    out->name = lua_tostring(L, -1); // kept alive by the script's table while create runs
    lua_pop(L, 1);
    out->instanceCount = rawPoolInteger(L, entry, "instanceCount", "format", i, 0, P::kMaxInstances);
    lua_pushstring(L, "generalpurpose");
    lua_rawget(L, entry);
    // Optional: a missing key reads as nil and gives false.
    out->generalPurpose = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    lua_pushstring(L, "formatMemory");
    lua_rawget(L, entry);
    const int memory = lua_gettop(L);
    if (!lua_istable(L, memory))
        luaL_error(L, "CCharacterModelPool.create: format %d needs a table \"formatMemory\"", int(i));
    out->componentCount = int32_t(lua_objlen(L, memory));
    if (out->componentCount < 1 || out->componentCount > CCharacterModel::kMaxComponents)
        luaL_error(L, "CCharacterModelPool.create: format %d has %d components (1 to %d)", int(i),
                   int(out->componentCount), int(CCharacterModel::kMaxComponents));
    for (int32_t k = 0; k < out->componentCount; ++k) {
        lua_rawgeti(L, memory, k + 1);
        if (!lua_istable(L, -1))
            luaL_error(L, "CCharacterModelPool.create: format %d component %d is not a table", int(i), int(k + 1));
        const int component = lua_gettop(L);
        out->budgets[k].mainKB = rawPoolInteger(L, component, "mainKB", "component", k + 1, 0, 65536);
        out->budgets[k].vboKB = rawPoolInteger(L, component, "vboKB", "component", k + 1, 0, 65536);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Every entry is checked before any model is made.
void poolCreate(P& pool, lua_State* L, const paLuaTable& formats)
{
    const int table = formats.index();
    const int32_t count = int32_t(lua_objlen(L, table));
    if (count > 64)
        luaL_error(L, "CCharacterModelPool.create: %d formats (at most 64)", int(count));
    // Its size must match the limit of 64 checked above.
    FormatRequest requests[64];
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        lua_rawgeti(L, table, i + 1);
        readPoolFormat(L, i + 1, &requests[i]);
        lua_pop(L, 1);
        int64_t bytes = 0;
        // Each budget is at most 65536 KB, so the sum fits 32 bits before it is widened. Two
        // components of 512 + 1536 KB make 4 MB a model; 256 instances reach exactly 1 GB, which
        // still passes.
        for (int32_t k = 0; k < requests[i].componentCount; ++k)
            bytes += int64_t(requests[i].budgets[k].mainKB + requests[i].budgets[k].vboKB) * 1024;
        total += bytes * requests[i].instanceCount;
        if (total > kMaxPoolBytes)
            luaErrorf(L, "CCharacterModelPool.create: the formats need more than %lld bytes",
                      static_cast<long long>(kMaxPoolBytes));
    }
    // Formats made before a failing one stay in the pool.
    for (int32_t i = 0; i < count; ++i)
        if (!pool.createFormat(requests[i].name, requests[i].instanceCount, requests[i].budgets,
                               requests[i].componentCount, requests[i].generalPurpose))
            luaL_error(L, "CCharacterModelPool.create: format \"%s\"'s models could not be made", requests[i].name);
}

// A model being streamed is written by the blob reader and listed by its
// character manager: the manager must let go of it first.
void poolDispose(P& pool, lua_State* L)
{
    // The error leaves the function, so a locked model found here stops the call before anything
    // is destroyed.
    for (int32_t f = 0; f < pool.formatCount(); ++f)
        for (int32_t i = 0; i < pool.format(f)->all.getCount(); ++i)
            if (pool.format(f)->all[i]->isLocked())
                luaL_error(L, "CCharacterModelPool.dispose: a model is being streamed; dispose its character manager "
                              "or wait for it first");
    pool.dispose();
}

} // namespace

void luaRegisterCCharacterModelPool(paLuaTableScope& scope)
{
    // acquire, release and update are not bound, so lending stays with native code.
    luaBeginClass<P>(scope, "CCharacterModelPool")
        .ownedConstructor<>()
        .method("create", &poolCreate)
        .method("dispose", &poolDispose);
}
