/*
 * Binds the hand and foot target record and the move target to Lua. The record keeps ids, name ids
 * and positions with separate presence bytes, so nearly everything passes through accessors that
 * translate to and from Lua's optional values. The hand accessors are templates over the hand they
 * work on, and the foot accessors share the same two position helpers.
 */
#include "game/characters/records/CIKTargetInfo.h"

#include "engine/luabind/paLuaBind.h"
#include "game/characters/records/paRecordNames.h"

// ---------------------------------------------------------------- Lua classes "CIKTargetInfo", "CMoveTargetInfo"

paLuaClassInfo g_CIKTargetInfoClassInfo;
// Both classes have their own class info but share the one registration below.
paLuaClassInfo g_CMoveTargetInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIKTargetInfo, g_CIKTargetInfoRegistration);

namespace {

using IKHandOf = CIKTargetHand CIKTargetInfo::*;

// Copies the position only when its flag is set; otherwise the result keeps its default value and
// is marked absent.
paLuaOptional<vec3> optionalPosition(const vec3& position, uint8_t present)
{
    paLuaOptional<vec3> out;
    out.present = present != 0;
    if (out.present)
        out.value = position;
    return out;
}
// Absent leaves (0, 0, 0) behind.
void setOptionalPosition(vec3& position, uint8_t& present, const paLuaOptional<vec3>& value)
{
    // The flag is what marks a position as present: (0, 0, 0) is a valid target, so the
    // coordinates alone could not tell.
    present = value.present ? 1 : 0;
    position = value.present ? value.value : vec3{0.0f, 0.0f, 0.0f};
}

// The hand is a template argument, so each instance is an ordinary function whose address can be
// given to the binding, and left and right cannot drift apart.
template <IKHandOf H>
paLuaId handTargetId(const CIKTargetInfo& info)
{
    // Wraps the raw byte in paLuaId so that the binding treats it as an id rather than a plain
    // number; a fresh record holds kNoTarget here.
    return paLuaId{(info.*H).targetId};
}
template <IKHandOf H>
void setHandTargetId(CIKTargetInfo& info, paLuaId id)
{
    (info.*H).targetId = id.value;
}
template <IKHandOf H>
paLuaOptional<paString> handTargetJoint(const CIKTargetInfo& info)
{
    // Unlike the reference joints below, a target joint can be absent, so the optional is handed
    // on whole.
    return recordOptionalName((info.*H).targetJointName);
}
template <IKHandOf H>
void setHandTargetJoint(CIKTargetInfo& info, lua_State* L, paLuaOptional<paString> name)
{
    (info.*H).targetJointName = recordOptionalNameId(L, name);
}
template <IKHandOf H>
paLuaOptional<vec3> handTargetPosition(const CIKTargetInfo& info)
{
    return optionalPosition((info.*H).targetPosition, (info.*H).targetPositionPresent);
}
template <IKHandOf H>
void setHandTargetPosition(CIKTargetInfo& info, paLuaOptional<vec3> position)
{
    // Flag and coordinates change together, so a cleared target leaves no old position in the
    // record.
    setOptionalPosition((info.*H).targetPosition, (info.*H).targetPositionPresent, position);
}
// The second argument picks which of the hand's name fields is used. Only the value of the
// optional is returned, so scripts get a string even when no name is set, and the setter likewise
// takes a plain string.
template <IKHandOf H, uint32_t CIKTargetHand::*Name>
paString handReference(const CIKTargetInfo& info)
{
    return recordOptionalName((info.*H).*Name).value;
}
template <IKHandOf H, uint32_t CIKTargetHand::*Name>
void setHandReference(CIKTargetInfo& info, lua_State* L, paString name)
{
    (info.*H).*Name = recordNameId(L, name);
}

paLuaOptional<vec3> ikLeftFoot(const CIKTargetInfo& info)
{
    return optionalPosition(info.leftFootTargetPosition, info.leftFootTargetPositionPresent);
}
void setIKLeftFoot(CIKTargetInfo& info, paLuaOptional<vec3> position)
{
    setOptionalPosition(info.leftFootTargetPosition, info.leftFootTargetPositionPresent, position);
}
paLuaOptional<vec3> ikRightFoot(const CIKTargetInfo& info)
{
    return optionalPosition(info.rightFootTargetPosition, info.rightFootTargetPositionPresent);
}
void setIKRightFoot(CIKTargetInfo& info, paLuaOptional<vec3> position)
{
    setOptionalPosition(info.rightFootTargetPosition, info.rightFootTargetPositionPresent, position);
}

// These must be constant expressions, since they serve as template arguments in the registration.
constexpr IKHandOf kIKLeftHand = &CIKTargetInfo::leftHand;
constexpr IKHandOf kIKRightHand = &CIKTargetInfo::rightHand;
constexpr uint32_t CIKTargetHand::*kIKReferenceA = &CIKTargetHand::referenceAJointName;
constexpr uint32_t CIKTargetHand::*kIKReferenceB = &CIKTargetHand::referenceBJointName;

} // namespace

void luaRegisterCIKTargetInfo(paLuaTableScope& scope)
{
    // The stick-started bytes are left out on purpose of this list, and the presence bytes show
    // only through the optional positions.
    luaBeginValueClass<CIKTargetInfo>(scope, "CIKTargetInfo").defaultConstructed()
        .property("leftHandTargetId", &handTargetId<kIKLeftHand>, &setHandTargetId<kIKLeftHand>)
        .property("leftHandTargetJointName", &handTargetJoint<kIKLeftHand>, &setHandTargetJoint<kIKLeftHand>)
        .property("leftHandTargetPosition", &handTargetPosition<kIKLeftHand>, &setHandTargetPosition<kIKLeftHand>)
        .property("leftHandReferenceAJointName", &handReference<kIKLeftHand, kIKReferenceA>, &setHandReference<kIKLeftHand, kIKReferenceA>)
        .property("leftHandReferenceBJointName", &handReference<kIKLeftHand, kIKReferenceB>, &setHandReference<kIKLeftHand, kIKReferenceB>)
        .property("rightHandTargetId", &handTargetId<kIKRightHand>, &setHandTargetId<kIKRightHand>)
        .property("rightHandTargetJointName", &handTargetJoint<kIKRightHand>, &setHandTargetJoint<kIKRightHand>)
        .property("rightHandTargetPosition", &handTargetPosition<kIKRightHand>, &setHandTargetPosition<kIKRightHand>)
        .property("rightHandReferenceAJointName", &handReference<kIKRightHand, kIKReferenceA>, &setHandReference<kIKRightHand, kIKReferenceA>)
        .property("rightHandReferenceBJointName", &handReference<kIKRightHand, kIKReferenceB>, &setHandReference<kIKRightHand, kIKReferenceB>)
        .property("leftFootTargetPosition", &ikLeftFoot, &setIKLeftFoot)
        .property("rightFootTargetPosition", &ikRightFoot, &setIKRightFoot);
    // The target is a plain vec2 with no absent state, so a direct field is enough.
    luaBeginValueClass<CMoveTargetInfo>(scope, "CMoveTargetInfo").defaultConstructed()
        .field("target", &CMoveTargetInfo::target);
}
