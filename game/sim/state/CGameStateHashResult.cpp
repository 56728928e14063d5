#include "game/sim/state/CGameStateHashResult.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

#include <new>

namespace {

// The range the list counts are coded in.
constexpr uint64_t kCountRange = 256;
constexpr uint64_t kGuidRange = ~uint64_t(0);

const paString& detailCategory()
{
    static const paString name = paString::makePermanent("HashDetailName");
    return name;
}

const paString& referenceCategory()
{
    static const paString name = paString::makePermanent("HashReferenceName");
    return name;
}

// Lua values that point at an entry die with it, so a script that kept one
// gets the argument error instead of freed memory.
template <class T>
void forgetEntries(const paGrowArray<T>& list, const paLuaClassInfo* info)
{
    if (!currentLuaState)
        return;
    for (const T& entry : list)
        luaForgetObjectPointer(info, &entry);
}

bool codeCount(paSerialiser& s, int32_t* count)
{
    uint64_t value = uint64_t(*count);
    if (s.isWriting() && value >= kCountRange) {
        s.setFailed();
        return false;
    }
    s.coder()->codeValue(&value, kCountRange);
    *count = int32_t(value);
    return s.isOk();
}

void codeU32(paSerialiser& s, uint32_t* value)
{
    int32_t v = int32_t(*value);
    serialiseInt32(s, &v);
    *value = uint32_t(v);
}

} // namespace

const paString& CGameStateHashResult::typeName()
{
    static const paString name = paString::makePermanent("paGameStateHashResult");
    return name;
}

CGameStateHashResult::CGameStateHashResult(int32_t detailCapacity, int32_t referenceCapacity)
    : paLuaObjectHandle(this, kWeakTable)
{
    if (detailCapacity > 0 && !details.setCapacity(detailCapacity))
        paFatal("CGameStateHashResult: no memory for %d details", detailCapacity);
    if (referenceCapacity > 0 && !references.setCapacity(referenceCapacity))
        paFatal("CGameStateHashResult: no memory for %d references", referenceCapacity);
}

CGameStateHashResult::~CGameStateHashResult() { clearLists(); }

bool CGameStateHashResult::addDetail(const paString& name, uint32_t offset, uint32_t size, uint32_t detailHash)
{
    CGameStateHashResultDetail* detail = details.pushBack();
    if (!detail)
        return false;
    ::new (detail) CGameStateHashResultDetail{name, offset, size, detailHash};
    return true;
}

bool CGameStateHashResult::addReference(const paString& name, const CGuid& guid, uint32_t referenceHash)
{
    CGameStateHashResultReference* reference = references.pushBack();
    if (!reference)
        return false;
    ::new (reference) CGameStateHashResultReference{name, guid, referenceHash};
    return true;
}

void CGameStateHashResult::clearLists()
{
    forgetEntries(details, &g_CGameStateHashResultDetailClassInfo);
    forgetEntries(references, &g_CGameStateHashResultReferenceClassInfo);
    for (CGameStateHashResultDetail& detail : details)
        detail.~CGameStateHashResultDetail();
    for (CGameStateHashResultReference& reference : references)
        reference.~CGameStateHashResultReference();
    details.clear();
    references.clear();
}

bool CGameStateHashResult::serialiseBody(paSerialiser& s)
{
    codeU32(s, &hash);

    int32_t count = details.getCount();
    if (!codeCount(s, &count))
        return false;
    if (s.isReading()) {
        clearLists();
        if (details.getCapacity() < count && !details.setCapacity(count))
            return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        CGameStateHashResultDetail read;
        CGameStateHashResultDetail& detail = s.isWriting() ? details[i] : read;
        serialiseString(s, paSerialisedString{&detail.name, &detailCategory()});
        codeU32(s, &detail.offset);
        codeU32(s, &detail.size);
        codeU32(s, &detail.hash);
        if (!s.isOk())
            return false;
        if (s.isReading() && !addDetail(read.name, read.offset, read.size, read.hash))
            return false;
    }

    count = references.getCount();
    if (!codeCount(s, &count))
        return false;
    if (s.isReading() && references.getCapacity() < count && !references.setCapacity(count))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        CGameStateHashResultReference read;
        CGameStateHashResultReference& reference = s.isWriting() ? references[i] : read;
        serialiseString(s, paSerialisedString{&reference.name, &referenceCategory()});
        serialiseRangedUInt64(s, &reference.guid.value, kGuidRange);
        codeU32(s, &reference.hash);
        if (!s.isOk())
            return false;
        if (s.isReading() && !addReference(read.name, read.guid, read.hash))
            return false;
    }
    return s.isOk();
}

bool CGameStateHashResult::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CGameStateHashResult>(context, &g_CGameStateHashResultClassInfo);
}

bool CGameStateHashResult::release()
{
    setTable(kWeakTable);
    return slot() == kNoSlot;
}

void CGameStateHashResult::hold()
{
    if (m_useCount++ == 0)
        addRef();
}

void CGameStateHashResult::drop()
{
    if (m_useCount <= 0)
        paFatal("CGameStateHashResult: a reference dropped that was never taken");
    if (--m_useCount == 0 && release())
        destroy();
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CGameStateHashResultClassInfo;
paLuaClassInfo g_CGameStateHashResultDetailClassInfo;
paLuaClassInfo g_CGameStateHashResultReferenceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameStateHashResult, g_CGameStateHashResultRegistration);

namespace {

paLuaInteger resultHash(const CGameStateHashResult& result) { return paLuaInteger{lua_Integer(result.hash)}; }
int32_t detailCount(const CGameStateHashResult& result) { return result.details.getCount(); }
int32_t referenceCount(const CGameStateHashResult& result) { return result.references.getCount(); }

// i is 1-based. An index outside the list is the script's error, never a
// read past the list.
template <class T>
T* entryAt(lua_State* L, const paGrowArray<T>& list, paLuaInteger i, const char* what)
{
    if (i.value < 1 || i.value > list.getCount())
        luaL_error(L, "CGameStateHashResult: %s %d is outside 1 to %d", what, int(i.value), int(list.getCount()));
    return &list[int32_t(i.value - 1)];
}

CGameStateHashResultDetail* getDetail(CGameStateHashResult& result, lua_State* L, paLuaInteger i)
{
    return entryAt(L, result.details, i, "detail");
}

CGameStateHashResultReference* getReference(CGameStateHashResult& result, lua_State* L, paLuaInteger i)
{
    return entryAt(L, result.references, i, "reference");
}

paLuaInteger detailOffset(const CGameStateHashResultDetail& d) { return paLuaInteger{lua_Integer(d.offset)}; }
paLuaInteger detailSize(const CGameStateHashResultDetail& d) { return paLuaInteger{lua_Integer(d.size)}; }
paLuaInteger detailHash(const CGameStateHashResultDetail& d) { return paLuaInteger{lua_Integer(d.hash)}; }
paLuaInteger referenceHash(const CGameStateHashResultReference& r) { return paLuaInteger{lua_Integer(r.hash)}; }

} // namespace

void luaRegisterCGameStateHashResult(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaBeginClass<CGameStateHashResult>(scope, "CGameStateHashResult")
        .property("hash", &resultHash)
        .property("detailCount", &detailCount)
        .property("referenceCount", &referenceCount)
        .method("getDetail", &getDetail)
        .method("getReference", &getReference);
    luaBeginClass<CGameStateHashResultDetail>(scope, "CGameStateHashResultDetail")
        .readOnlyField("name", &CGameStateHashResultDetail::name)
        .property("offset", &detailOffset)
        .property("size", &detailSize)
        .property("hash", &detailHash);
    luaBeginClass<CGameStateHashResultReference>(scope, "CGameStateHashResultReference")
        .readOnlyField("name", &CGameStateHashResultReference::name)
        .readOnlyField("guid", &CGameStateHashResultReference::guid)
        .property("hash", &referenceHash);
}
