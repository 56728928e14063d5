#pragma once
// The named places a fielder can stand, as the preset fields, the fielding
// restrictions and the tactics' usage vectors index them.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum FieldingPosition : int32_t {
    FP_StraightHit = 0, // also an unset position of a preset
    FP_LongOff, FP_StraightOff, FP_WideOff, FP_LongOn, FP_WideOn, FP_StraightOn, FP_MidOff, FP_DeepMidOff,
    FP_ShortMidOff, FP_SillyMidOff, FP_MidOn, FP_DeepMidOn, FP_ShortMidOn, FP_SillyMidOn, FP_Cover, FP_ShortCover,
    FP_ExtraCover, FP_DeepCover, FP_DeepExtraCover, FP_Midwicket, FP_ShortMidwicket, FP_DeepMidwicket,
    FP_DeepForwardMidwicket, FP_Point, FP_ForwardPoint, FP_BackwardPoint, FP_CoverPoint, FP_DeepCoverPoint,
    FP_DeepBackwardPoint, FP_DeepPoint, FP_SillyPoint, FP_SquareLeg, FP_ForwardSquareLeg, FP_BackwardSquareLeg,
    FP_DeepBackwardSquareLeg, FP_DeepSquareLeg, FP_DeepForwardSquareLeg, FP_ShortLeg, FP_Gully, FP_SquareGully,
    FP_LegGully, FP_LegSlip, FP_Square, FP_BackwardShortLeg, FP_FineLeg, FP_ShortFineLeg, FP_DeepFineLeg, FP_LongLeg,
    FP_StraightLeg, FP_LongStop, FP_Slip1, FP_Slip2, FP_Slip3, FP_Slip4, FP_Slip5, FP_Slip6, FP_Slip7, FP_Slip8,
    FP_Slip9, FP_FlySlip, FP_ThirdMan, FP_ShortThirdMan, FP_DeepThirdMan, FP_FineThirdMan, FP_WicketKeeper,
    FieldingPositionCount, // 66
};
static_assert(FP_ShortMidOff == 9 && FP_SillyPoint == 31 && FP_ShortLeg == 38 && FP_Slip1 == 51 && FP_FlySlip == 60 &&
              FieldingPositionCount == 66);

PA_LUA_VALUE_CLASS(FieldingPosition, g_FieldingPositionClassInfo);
// Binds the enum "FieldingPosition" (0 to 66, Count 67: the count is itself
// an enumerator).
extern int32_t g_FieldingPositionRegistration;
void luaRegisterFieldingPosition(paLuaTableScope& scope);
