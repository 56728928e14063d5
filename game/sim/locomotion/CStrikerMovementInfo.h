#pragma once
// The compact, network-serialisable summary of one striker movement
// animation that the scripts share between the machines of a match. Ranged
// values are kept as steps on their grids (nearest step), facings as 16-bit
// angles, the target time relative to the start time. Registered as
// "CStrikerMovementInfo"; the object's type name is "paStrikerMovementInfo".
// The motion state stays on its own machine: it is not coded.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/codec/paQuantise.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

class CStrikerMovementInfo;
PA_LUA_CLASS(CStrikerMovementInfo, g_CStrikerMovementInfoClassInfo);

class CStrikerMovementInfo final : public paLuaRefCountedHandle, public paSerialisable<CStrikerMovementInfo> {
public:
    static constexpr const char* kRegisteredName = "CStrikerMovementInfo";
    static constexpr range1D kTargetTimeRange{0.0f, 32.0f, 0.01f, false};
    static constexpr range1D kFractionRange{0.0f, 1.0f, 0.01f, false};
    static constexpr range1D kPlayrateRange{0.0f, 2.0f, 0.01f, false};
    static constexpr range1D kBlendTimeRange{0.0f, 1.0f, 0.01f, false};
    static constexpr float kPoseOffsetLimit = 250.0f;
    static constexpr int32_t kNameMax = 127; // what the wire carries

    CStrikerMovementInfo() : paLuaRefCountedHandle(this) {}

    // "paStrikerMovementInfo".
    paString typeName() const;

    PA_LUA_HANDLE_CLASS_TABLE(g_CStrikerMovementInfoClassInfo)
    void addRef() override { paLuaRefCountedHandle::addRef(); }
    bool release() override { return paLuaRefCountedHandle::release(); }
    void destroy() override { paLuaRefCountedHandle::destroy(); }
    using paLuaRefCountedHandle::operator new;
    using paLuaRefCountedHandle::operator delete;

    // startTime plus the stored offset, held at the limits of Time.
    Time getTargetTime() const;
    // Stores t - startTime (startTime as it is now) as its nearest step.
    void setTargetTime(Time t);
    vec2 getTargetPoseOffset() const;
    void setTargetPoseOffset(const vec2& offset);

    // The 16-bit angle of a ground direction (x, z), and back.
    static uint16_t packFacing(const vec2& direction);
    static vec2 unpackFacing(uint16_t angle);

    bool serialiseFields(paSerialiser& s);
    static bool serialiseLua(paMarshalContext& context, const CMarshallerEntry& entry);

    uint64_t targetTime = 0;
    uint64_t startFraction = 0;
    quantisedVec2 targetPoseOffset{0, 0};
    uint64_t startPlayrate = 0;
    uint64_t endPlayrate = 0;
    uint64_t blendTime = 0;
    uint16_t effectiveStartFacing = 32767; // (0, 1)
    uint16_t endFacing = 32767;
    Time startTime{0};
    paString animName;
    uint8_t hand = 2; // CHand: 0 Left, 1 Right, 2 None
    uint8_t motionState = 0;
};

extern int32_t g_CStrikerMovementInfoRegistration;
void luaRegisterCStrikerMovementInfo(paLuaTableScope& scope);
