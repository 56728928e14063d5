#pragma once
// The unit of lock-step exchange: the requests one machine issued for one
// step of a replicated state, stamped with the step's time and a per-machine
// sequence number. "paSimulationPackage" and "paSessionPackage" share this
// record and its wire format; the kind picks the type.
//
// Inside a package, times are coded against the package time: the body opens
// the serialiser's time context with it, so the requests it carries code
// their own times as small differences.
#include "engine/core/time/paTime.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/marshal/paMarshalTypes.h"

#include <cstdint>

class CMarshallingRegistrar;
class CRequestList;
class paPackage;
class paSerialiser;
PA_LUA_CLASS(paPackage, g_CPackageClassInfo);

enum class EPackageKind : int32_t {
    Simulation = 0,
    Session = 1,
};

// The global order of packages: time, then machine, then the 14-bit sequence
// number with wrap-around (equal sequence numbers are not ordered).
struct paPackageKey {
    Time time;
    int32_t machine;
    int32_t sequenceNumber;

    bool operator<(const paPackageKey& other) const;
};

class paPackage : public CMessage {
public:
    // Made by a factory: takes the list over (it dies with the package).
    paPackage(EPackageKind kind, CRequestList* requestList, Time time, int32_t machine, bool localPredicted);
    // Made by reading: no list until the body is read.
    explicit paPackage(EPackageKind kind);
    ~paPackage() override;

    int32_t typeId() const override;
    // Each kind has its own key.
    const paMarshalTypeKey* typeKey() const override;
    paString typeName() const override;
    const paLuaClassInfo* getClassInfo() const override { return &g_CPackageClassInfo; }
    static const paString& typeNameOf(EPackageKind kind);

    EPackageKind kind() const { return m_kind; }
    paPackageKey key() const { return {time, machine, sequenceNumber}; }
    CRequestList* requestList() const { return m_requestList; }

    Time time;
    int32_t machine = -1;
    int32_t sequenceNumber = -1;
    int32_t wipeSequenceNumber = 0;
    int32_t previousSequenceNumber = 0;
    bool hasPrevious = false;
    bool localPredicted = false;
    bool ephemeral = false;
    bool ephemeralStart = false;
    bool sentTo[2] = {false, false};

    // The body; machine must be 0 or 1 and the sequence numbers assigned
    // (0 to 65535), or the block fails.
    static bool serialise(paMarshalContext& context, const CMarshallerEntry& entry, paMarshalObject** object);
    // Registers both package types as message types, the session's first.
    static void registerTypes(CMarshallingRegistrar& registrar);

private:
    void adoptList(CRequestList* list);

    EPackageKind m_kind;
    CRequestList* m_requestList = nullptr;
};

// Codes the value against the time context's top (0 when empty) and pushes
// the coded (reading: the decoded) value; popTimeContext removes it.
void pushTimeContext(paSerialiser& s, Time* value);
void popTimeContext(paSerialiser& s);

extern int32_t g_CPackageRegistration;
void luaRegisterCPackage(paLuaTableScope& scope);
