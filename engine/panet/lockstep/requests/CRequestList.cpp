/*
 * Stores requests in an array plus one separate final request, holding each by count. Adding takes
 * a hold, and clearing or destroying the list drops it. Writing first gathers held copies of the
 * pointers, then codes a 16-bit count, the array, a flag and the final request if there is one;
 * reading rebuilds the list in that order. The script functions at the end translate optional
 * arguments and 1-based indices into calls on the same methods.
 */
#include "engine/panet/lockstep/requests/CRequestList.h"

#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/analytics/CBandwidthMonitor.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "engine/panet/codec/paValueCoders.h"

CRequestList::CRequestList() : paLuaObjectHandle(this), m_requests(kGrowBy) {}

CRequestList::~CRequestList()
{
    for (int32_t i = m_requests.getCount() - 1; i >= 0; --i)
        m_requests[i]->drop();
    m_requests.clear();
    if (CRequest* last = m_finalRequest) {
        m_finalRequest = nullptr;
        last->drop();
    }
}

bool CRequestList::refArrayAppend(CRequest* request)
{
    // The slot is obtained before the hold, so a failed append leaves the request's count
    // untouched.
    CRequest** slot = m_requests.pushBack();
    if (!slot)
        return false;
    *slot = request;
    request->hold();
    return true;
}

CRequest* CRequestList::at(int32_t i) const
{
    // An index equal to the array count means the final request, or null when there is none.
    // Negative indices are not checked, so callers must rule them out.
    return i < m_requests.getCount() ? m_requests[i] : m_finalRequest;
}

void CRequestList::add(CRequest* request)
{
    if (request)
        refArrayAppend(request);
}

void CRequestList::addFinalRequest(CRequest* request, bool force)
{
    // Once a forced final request is set, unforced ones are ignored, while another forced one
    // still replaces it. A forced null empties the slot and blocks unforced requests as well.
    if (!force && m_finalForced)
        return;
    m_finalForced = m_finalForced || force;
    // The new request is held before the old one is dropped. Setting the same request again takes
    // its count from 1 to 2 and back to 1; the other order would destroy it in between.
    if (request)
        request->hold();
    CRequest* old = m_finalRequest;
    m_finalRequest = request;
    if (old)
        old->drop();
}

void CRequestList::appendList(const CRequestList& other)
{
    // By index against the counts at the start: appending to this very list
    // moves its array and lengthens it.
    const int32_t arrayCount = other.m_requests.getCount();
    // The other list's final request becomes an ordinary array entry here, and this list's own
    // final request stays. Appending a list of two requests and a final one to itself gives an
    // array of five, with the final request held twice.
    CRequest* const last = other.m_finalRequest;
    for (int32_t i = 0; i < arrayCount; ++i)
        refArrayAppend(other.m_requests[i]);
    if (last)
        refArrayAppend(last);
}

void CRequestList::clear()
{
    for (int32_t i = m_requests.getCount() - 1; i >= 0; --i) {
        CRequest* request = m_requests[i];
        // Taken out of the array before the drop, so the list never contains a request that may
        // already be destroyed. Going from the back avoids shifting the remaining entries.
        m_requests.removeAt(i);
        request->drop();
    }
    if (CRequest* last = m_finalRequest) {
        m_finalRequest = nullptr;
        last->drop();
    }
}

// ---------------------------------------------------------------- coding

namespace {

// The requests a list is writing, each held until the writing ends.
struct HeldRequests {
    paGrowArray<CRequest*> requests;
    ~HeldRequests()
    {
        for (int32_t i = requests.getCount() - 1; i >= 0; --i)
            requests[i]->drop();
    }
    bool add(CRequest* request)
    {
        // A request enters the array only together with its hold, so the destructor's drops match
        // even when gathering stops halfway.
        CRequest** slot = requests.pushBack();
        if (!slot)
            return false;
        *slot = request;
        request->hold();
        return true;
    }
};

} // namespace

bool CRequestList::writeFields(paSerialiser& s) const
{
    const int32_t arrayCount = m_requests.getCount();
    // Count and final request are read once, and the coding below uses only these and the held
    // pointers, so a change to the list during coding cannot upset the loop.
    CRequest* const last = m_finalRequest;
    HeldRequests held;
    // More requests than the count can say would have the reader take the
    // rest as other fields.
    bool ok = arrayCount <= kMaxCodedRequests && held.requests.setCapacity(arrayCount + 1);
    for (int32_t i = 0; ok && i < arrayCount; ++i)
        ok = held.add(m_requests[i]);
    // The final request lands right behind the array, at index arrayCount: with three requests it
    // is held.requests[3]. That is why the capacity is one more than the array count.
    if (ok && last)
        ok = held.add(last);
    if (!ok) {
        s.setFailed();
        return false;
    }

    // The limit was tested above because this cast would wrap: 65536 requests would be coded as 0.
    uint16_t count = uint16_t(arrayCount);
    serialiseUInt16(s, &count);
    for (int32_t i = 0; s.isOk() && i < arrayCount; ++i) {
        CRequest* request = held.requests[i];
        // The coder's size before and after the object gives what this request added, reported
        // under its type name.
        const int32_t before = s.coder()->size();
        if (!serialiseObjectAs(s, &request))
            return false;
        if (m_bandwidthMonitor)
            m_bandwidthMonitor->addEntry(kBandwidthRequest, request->typeName().c_str(),
                                         uint32_t(s.coder()->size() - before));
    }
    bool hasFinal = last != nullptr;
    serialiseBool(s, &hasFinal);
    if (hasFinal) {
        CRequest* request = held.requests[arrayCount];
        if (!serialiseObjectAs(s, &request))
            return false;
    }
    return s.isOk();
}

bool CRequestList::serialiseFields(paSerialiser& s)
{
    if (s.isWriting())
        return writeFields(s);

    uint16_t count = 0;
    serialiseUInt16(s, &count);
    if (!s.isOk())
        return false;
    if (m_requests.getCapacity() < count)
        m_requests.setCapacity(count);
    for (int32_t i = 0; i < int32_t(count); ++i) {
        CRequest* request = nullptr;
        // On failure the requests read so far stay in the list with their holds, and its
        // destructor drops them.
        if (!serialiseObjectAs(s, &request))
            return false;
        if (!refArrayAppend(request)) {
            // No holder has taken this request yet, so it is destroyed directly; drop would stop
            // with a fatal error at a count of 0.
            request->destroy();
            s.setFailed();
            return false;
        }
    }

    bool hasFinal = false;
    serialiseBool(s, &hasFinal);
    if (hasFinal) {
        CRequest* request = nullptr;
        if (!serialiseObjectAs(s, &request))
            return false;
        request->hold();
        m_finalRequest = request;
    }
    return s.isOk();
}

bool CRequestList::serialiseLua(paMarshalContext& context, const CMarshallerEntry&)
{
    return serialiseLuaHeldObject<CRequestList>(context, &g_CRequestListClassInfo);
}

// ---------------------------------------------------------------- Lua class "CRequestList"

namespace {

void requestListDisposeList(CRequestList* list, lua_State* L)
{
    // luaL_error does not return, so a package's list never reaches the disposal below; the
    // package's destructor deletes it.
    if (list->isOwnedByPackage())
        luaL_error(L, "CRequestList: this list belongs to a package, which disposes it");
    luaDisposeScriptHandle(L, list, "CRequestList");
}

void addRequest(CRequestList* list, paLuaOptional<CRequest*> request)
{
    if (request.present)
        list->add(request.value);
}

void addFinal(CRequestList* list, paLuaOptional<CRequest*> request, bool force)
{
    // Called without a request, this passes null and so removes the current final request, unless
    // a forced one blocks it.
    list->addFinalRequest(request.present ? request.value : nullptr, force);
}

// get(index), 1-based: past the array the final request answers; nil outside
// the list.
CRequest* getRequest(const CRequestList* list, paLuaInteger index)
{
    if (index.value < 1 || (index.value > list->arrayCount() && !list->hasFinalRequest()))
        return nullptr;
    // With three array entries and a final request, index 3 gives at(2), while 4 and 9 both give
    // at(3), the final request. The value is narrowed to 32 bits only once it is known to lie
    // within the array.
    return list->at(index.value > list->arrayCount() ? list->arrayCount() : int32_t(index.value - 1));
}

} // namespace

paLuaClassInfo g_CRequestListClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRequestList, g_CRequestListRegistration);

void luaRegisterCRequestList(paLuaTableScope& scope)
{
    // CRequest is registered first, because the methods bound below take and return requests.
    luaRunClassRegistration(scope, g_CRequestRegistration);
    luaBeginClass<CRequestList>(scope, "CRequestList")
        .handleConstructor<>()
        .method("dispose", requestListDisposeList)
        .method("add", addRequest)
        .method("addFinalRequest", addFinal)
        .method("appendList", &CRequestList::appendList)
        .method("clear", &CRequestList::clear)
        .method("hasFinalRequest", &CRequestList::hasFinalRequest)
        .method("get", getRequest)
        .property("count", &CRequestList::count)
        .property("isPredicted", &CRequestList::isPredicted);
}
