/*
 * Orders, owns and codes packages. registerTypes fills one type key per kind, and the kind's value
 * later picks both key and type name. Reading starts in serialiseKind, which makes the object;
 * serialise then opens the time context, codes the request list, then the stamp fields, and closes
 * the context. A list enters a package through adoptList, whether the package was made locally or
 * read, and the destructor deletes it.
 */
#include "engine/panet/lockstep/packages/paPackage.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/transport/paSequenceNumbers.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

namespace {

// By kind: one class, two types.
paMarshalTypeKey s_typeKeys[2];

constexpr uint64_t kMachineRange = 2;
constexpr uint64_t kSequenceRange = 65536;

// A signed field coded in [0, n): a value outside it fails the block (the
// coder refuses it) rather than wrapping into another number.
void serialiseRanged(paSerialiser& s, int32_t* value, uint64_t n)
{
    // Sign extension turns a negative value into a huge unsigned one: the default machine -1
    // becomes 2^64 - 1, far outside [0, 2), so an unassigned field fails the block.
    uint64_t v = uint64_t(int64_t(*value));
    serialiseRangedUInt64(s, &v, n);
    if (s.isReading())
        *value = int32_t(v);
}

} // namespace

bool paPackageKey::operator<(const paPackageKey& other) const
{
    if (time.microseconds != other.time.microseconds)
        return time.microseconds < other.time.microseconds;
    if (machine != other.machine)
        return machine < other.machine;
    return compareSequenceNumbers(sequenceNumber, other.sequenceNumber);
}

void pushTimeContext(paSerialiser& s, Time* value)
{
    // The value is coded before it is pushed, so it is measured against the enclosing context;
    // when reading, the push needs the decoded time.
    serialiseInt64Delta(s, &value->microseconds);
    s.pushContext(&paSerialiser::kTimeContext, uint64_t(value->microseconds));
}

void popTimeContext(paSerialiser& s) { s.popContext(&paSerialiser::kTimeContext); }

paPackage::paPackage(EPackageKind kind, CRequestList* requestList, Time time, int32_t machine, bool localPredicted)
    : time(time), machine(machine), localPredicted(localPredicted), m_kind(kind)
{
    adoptList(requestList);
}

paPackage::paPackage(EPackageKind kind) : m_kind(kind) {}

paPackage::~paPackage() { delete m_requestList; }

void paPackage::adoptList(CRequestList* list)
{
    // Checked before the old list is deleted, which also catches a package being given the list it
    // already has.
    if (list && list->isOwnedByPackage())
        paFatal("paPackage: the request list belongs to another package");
    delete m_requestList;
    m_requestList = list;
    if (list) {
        list->setOwnedByPackage(true);
        // A list a script made is the package's now, not the collector's.
        list->setTable(paLuaObjectHandle::kStrongTable);
    }
}

int32_t paPackage::typeId() const { return s_typeKeys[int32_t(m_kind)].lastIndex; }

const paMarshalTypeKey* paPackage::typeKey() const { return &s_typeKeys[int32_t(m_kind)]; }

const paString& paPackage::typeNameOf(EPackageKind kind)
{
    static const paString names[2] = {paString::makePermanent("paSimulationPackage"),
                                      paString::makePermanent("paSessionPackage")};
    return names[int32_t(kind)];
}

paString paPackage::typeName() const { return typeNameOf(m_kind); }

namespace {

template <EPackageKind Kind>
bool serialiseKind(paMarshalContext& context, const CMarshallerEntry& entry, paMarshalObject** object)
{
    // The new package is stored in *object before its body is read, so the caller has it even when
    // the body fails.
    if (context.serialiser->isReading())
        *object = new paPackage(Kind);
    return paPackage::serialise(context, entry, object);
}

} // namespace

bool paPackage::serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
{
    paSerialiser& s = *context.serialiser;
    paPackage* package = static_cast<paPackage*>(*object);

    pushTimeContext(s, &package->time);
    CRequestList* list = package->m_requestList;
    const bool listOk = serialiseObjectAs(s, &list);
    // Adopted at once, because the count test further down needs the list while reading too.
    if (s.isReading() && listOk)
        package->adoptList(list);
    // Without a list the stamp fields are skipped: in a package being read, the count test would
    // follow a null pointer.
    if (listOk) {
        // The package's own time is the context's top here, so the coded difference is 0, as in
        // 5'000'000 against 5'000'000.
        serialiseInt64Delta(s, &package->time.microseconds);
        serialiseRanged(s, &package->machine, kMachineRange);
        serialiseRanged(s, &package->sequenceNumber, kSequenceRange);
        serialiseRanged(s, &package->wipeSequenceNumber, kSequenceRange);
        serialiseBool(s, &package->ephemeral);
        serialiseBool(s, &package->hasPrevious);
        if (package->hasPrevious)
            serialiseRanged(s, &package->previousSequenceNumber, kSequenceRange);
        // Writer and reader test the same list, so they agree on whether the flag is present; with
        // requests in the list, the reader keeps the default false.
        if (package->m_requestList->count() == 0)
            serialiseBool(s, &package->ephemeralStart);
    }
    // Reached on failure too, so the push above is matched by a pop.
    popTimeContext(s);
    return listOk && s.isOk();
}

void paPackage::registerTypes(CMarshallingRegistrar& registrar)
{
    // The session's package first: registration order is the wire index.
    registrar.registerMessageType(typeNameOf(EPackageKind::Session).c_str(), serialiseKind<EPackageKind::Session>,
                                  [](int32_t index) { s_typeKeys[1].lastIndex = index; }, &s_typeKeys[1]);
    // Simulation registers second yet keeps key 0: the slot follows the kind's value, not the
    // registration order.
    registrar.registerMessageType(typeNameOf(EPackageKind::Simulation).c_str(), serialiseKind<EPackageKind::Simulation>,
                                  [](int32_t index) { s_typeKeys[0].lastIndex = index; }, &s_typeKeys[0]);
}

// ---------------------------------------------------------------- Lua class "CPackage"

paLuaClassInfo g_CPackageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPackage, g_CPackageRegistration);

// Packages reach scripts through package lists; scripts make none.
void luaRegisterCPackage(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMessageRegistration);
    luaRunClassRegistration(scope, g_CRequestListRegistration);
    luaBeginClass<paPackage, CMessage>(scope, "CPackage")
        .readOnlyField("sequenceNumber", &paPackage::sequenceNumber)
        .readOnlyField("wipeSequenceNumber", &paPackage::wipeSequenceNumber)
        .property("requestList", &paPackage::requestList);
}
