#pragma once
// The requests of one package: an array of counted requests and an optional
// final request that always comes last. Logical element i is array element i
// below the array's count and the final request beyond it; the list holds one
// reference to each element. Coded as "paRequestList".
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

class CBandwidthMonitor;
class CRequest;
class CRequestList;
PA_LUA_CLASS(CRequestList, g_CRequestListClassInfo);

class CRequestList : public paLuaObjectHandle, public paSerialisable<CRequestList> {
public:
    static constexpr const char* kRegisteredName = "paRequestList";
    static constexpr int32_t kGrowBy = 512;
    // The array's count travels in 16 bits.
    static constexpr int32_t kMaxCodedRequests = 65535;

    CRequestList();
    // Lets go of the array from the last element to the first, then of the
    // final request.
    ~CRequestList() override;

    static const paString& typeName() { return registeredName(); }
    PA_LUA_HANDLE_CLASS_TABLE(g_CRequestListClassInfo)

    // Appends with a reference; false (nothing added) when the array cannot grow.
    bool refArrayAppend(CRequest* request);
    // Logical element i, 0 <= i < count().
    CRequest* at(int32_t i) const;
    int32_t count() const { return m_requests.getCount() + (m_finalRequest ? 1 : 0); }
    int32_t arrayCount() const { return m_requests.getCount(); }
    bool hasFinalRequest() const { return m_finalRequest != nullptr; }

    // Null does nothing.
    void add(CRequest* request);
    // Without force, a final request forced before stays; null clears it.
    void addFinalRequest(CRequest* request, bool force);
    // Appends every logical element of other (its final request too) as
    // ordinary array elements; other is unchanged (it may be this list).
    void appendList(const CRequestList& other);
    // Lets every element go; a forced final request stays remembered.
    void clear();

    bool isPredicted() const { return m_isPredicted; }
    void setPredicted(bool predicted) { m_isPredicted = predicted; }
    CBandwidthMonitor* bandwidthMonitor() const { return m_bandwidthMonitor; }
    void setBandwidthMonitor(CBandwidthMonitor* monitor) { m_bandwidthMonitor = monitor; }
    // A package's list lives and dies with its package: scripts cannot dispose it.
    bool isOwnedByPackage() const { return m_ownedByPackage; }
    void setOwnedByPackage(bool owned) { m_ownedByPackage = owned; }

    // The array's count (16 bits), its requests, then the final request
    // behind a presence flag. Writing holds every request it codes until it
    // is done, from a copy of the list made at the start: nothing that runs
    // meanwhile can free one, or change what the count told the reader.
    bool serialiseFields(paSerialiser& s);
    // The Lua form: a CRequestList value.
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

    // Deletes through the most derived class, from the start of the object.
    void destroy() override { delete this; }

    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

private:
    friend class CRequestListTestPeer; // what only tests read
    bool writeFields(paSerialiser& s) const;

    CRequest* m_finalRequest = nullptr;
    CBandwidthMonitor* m_bandwidthMonitor = nullptr;
    paGrowArray<CRequest*> m_requests;
    bool m_isPredicted = false;
    bool m_finalForced = false;
    bool m_ownedByPackage = false;
};

extern int32_t g_CRequestListRegistration;
void luaRegisterCRequestList(paLuaTableScope& scope);
