#pragma once
// What machines exchange to compare their solid states: an overall hash, one
// detail per named member of the game-state block and one entry per object
// reference. The states are not digested: every result made here carries
// hash 0 and empty lists, so peers always agree, while the record, its Lua
// interface and its wire form stay complete. Sent as the serialisable
// "CGameStateHashResult"; its own type name is "paGameStateHashResult".
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

struct CGameStateHashResultDetail {
    paString name;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t hash = 0;
};

struct CGameStateHashResultReference {
    paString name;
    CGuid guid;
    uint32_t hash = 0;
};

class CGameStateHashResult;
PA_LUA_CLASS(CGameStateHashResult, g_CGameStateHashResultClassInfo);
PA_LUA_CLASS(CGameStateHashResultDetail, g_CGameStateHashResultDetailClassInfo);
PA_LUA_CLASS(CGameStateHashResultReference, g_CGameStateHashResultReferenceClassInfo);

class CGameStateHashResult : public paLuaObjectHandle, public paSerialisable<CGameStateHashResult> {
public:
    static constexpr const char* kRegisteredName = "CGameStateHashResult";
    // Each list's count travels in range 256.
    static constexpr int32_t kMaxCodedEntries = 255;

    // Hash 0, empty lists with room for the given counts.
    explicit CGameStateHashResult(int32_t detailCapacity = 0, int32_t referenceCapacity = 0);
    ~CGameStateHashResult() override;

    static const paString& typeName(); // "paGameStateHashResult"
    PA_LUA_HANDLE_CLASS_TABLE(g_CGameStateHashResultClassInfo)

    uint32_t hash = 0;
    paGrowArray<CGameStateHashResultDetail> details;
    paGrowArray<CGameStateHashResultReference> references;

    // Appends with a reference to the name; false when the list cannot grow.
    bool addDetail(const paString& name, uint32_t offset, uint32_t size, uint32_t detailHash);
    bool addReference(const paString& name, const CGuid& guid, uint32_t referenceHash);
    // Empties both lists, releasing the names.
    void clearLists();

    // The wire form, both directions. Reading replaces both lists; a list
    // longer than kMaxCodedEntries fails the block when writing.
    bool serialiseBody(paSerialiser& s);
    bool serialiseFields(paSerialiser& s) { return serialiseBody(s); }
    // The Lua form: a CGameStateHashResult value.
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

    // Holders' count (the protocol of counted objects): holding at 0 makes
    // the Lua value strong; dropping the last destroys the result when it has
    // no Lua value, else leaves it to the collector.
    void addRef() override { setTable(kStrongTable); }
    bool release() override;
    void destroy() override { delete this; }
    void hold();
    void drop();
    int32_t useCount() const { return m_useCount; }

    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

private:
    int32_t m_useCount = 0;
};

extern int32_t g_CGameStateHashResultRegistration;
void luaRegisterCGameStateHashResult(paLuaTableScope& scope);
