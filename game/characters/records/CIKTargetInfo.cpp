#include "game/characters/records/CIKTargetInfo.h"

#include "engine/luabind/paLuaBind.h"
#include "game/characters/records/paRecordNames.h"

// ---------------------------------------------------------------- Lua classes "CIKTargetInfo", "CMoveTargetInfo"

paLuaClassInfo g_CIKTargetInfoClassInfo;
paLuaClassInfo g_CMoveTargetInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIKTargetInfo, g_CIKTargetInfoRegistration);

namespace {

using HandOf = CIKTargetHand CIKTargetInfo::*;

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
    present = value.present ? 1 : 0;
    position = value.present ? value.value : vec3{0.0f, 0.0f, 0.0f};
}

template <HandOf H>
paLuaId handTargetId(const CIKTargetInfo& info)
{
    return paLuaId{(info.*H).targetId};
}
template <HandOf H>
void setHandTargetId(CIKTargetInfo& info, paLuaId id)
{
    (info.*H).targetId = id.value;
}
template <HandOf H>
paLuaOptional<paString> handTargetJoint(const CIKTargetInfo& info)
{
    return recordOptionalName((info.*H).targetJointName);
}
template <HandOf H>
void setHandTargetJoint(CIKTargetInfo& info, paLuaOptional<paString> name)
{
    (info.*H).targetJointName = recordOptionalNameId(name);
}
template <HandOf H>
paLuaOptional<vec3> handTargetPosition(const CIKTargetInfo& info)
{
    return optionalPosition((info.*H).targetPosition, (info.*H).targetPositionPresent);
}
template <HandOf H>
void setHandTargetPosition(CIKTargetInfo& info, paLuaOptional<vec3> position)
{
    setOptionalPosition((info.*H).targetPosition, (info.*H).targetPositionPresent, position);
}
template <HandOf H, uint32_t CIKTargetHand::*Name>
paString handReference(const CIKTargetInfo& info)
{
    return recordOptionalName((info.*H).*Name).value;
}
template <HandOf H, uint32_t CIKTargetHand::*Name>
void setHandReference(CIKTargetInfo& info, paString name)
{
    (info.*H).*Name = recordNameId(name);
}

paLuaOptional<vec3> leftFoot(const CIKTargetInfo& info)
{
    return optionalPosition(info.leftFootTargetPosition, info.leftFootTargetPositionPresent);
}
void setLeftFoot(CIKTargetInfo& info, paLuaOptional<vec3> position)
{
    setOptionalPosition(info.leftFootTargetPosition, info.leftFootTargetPositionPresent, position);
}
paLuaOptional<vec3> rightFoot(const CIKTargetInfo& info)
{
    return optionalPosition(info.rightFootTargetPosition, info.rightFootTargetPositionPresent);
}
void setRightFoot(CIKTargetInfo& info, paLuaOptional<vec3> position)
{
    setOptionalPosition(info.rightFootTargetPosition, info.rightFootTargetPositionPresent, position);
}

constexpr HandOf kLeft = &CIKTargetInfo::leftHand;
constexpr HandOf kRight = &CIKTargetInfo::rightHand;
constexpr uint32_t CIKTargetHand::*kRefA = &CIKTargetHand::referenceAJointName;
constexpr uint32_t CIKTargetHand::*kRefB = &CIKTargetHand::referenceBJointName;

} // namespace

void luaRegisterCIKTargetInfo(paLuaTableScope& scope)
{
    luaBeginValueClass<CIKTargetInfo>(scope, "CIKTargetInfo").defaultConstructed()
        .property("leftHandTargetId", &handTargetId<kLeft>, &setHandTargetId<kLeft>)
        .property("leftHandTargetJointName", &handTargetJoint<kLeft>, &setHandTargetJoint<kLeft>)
        .property("leftHandTargetPosition", &handTargetPosition<kLeft>, &setHandTargetPosition<kLeft>)
        .property("leftHandReferenceAJointName", &handReference<kLeft, kRefA>, &setHandReference<kLeft, kRefA>)
        .property("leftHandReferenceBJointName", &handReference<kLeft, kRefB>, &setHandReference<kLeft, kRefB>)
        .property("rightHandTargetId", &handTargetId<kRight>, &setHandTargetId<kRight>)
        .property("rightHandTargetJointName", &handTargetJoint<kRight>, &setHandTargetJoint<kRight>)
        .property("rightHandTargetPosition", &handTargetPosition<kRight>, &setHandTargetPosition<kRight>)
        .property("rightHandReferenceAJointName", &handReference<kRight, kRefA>, &setHandReference<kRight, kRefA>)
        .property("rightHandReferenceBJointName", &handReference<kRight, kRefB>, &setHandReference<kRight, kRefB>)
        .property("leftFootTargetPosition", &leftFoot, &setLeftFoot)
        .property("rightFootTargetPosition", &rightFoot, &setRightFoot);
    luaBeginValueClass<CMoveTargetInfo>(scope, "CMoveTargetInfo").defaultConstructed()
        .field("target", &CMoveTargetInfo::target);
}
