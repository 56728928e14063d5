#include "game/metagame/clubs/FieldingPosition.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

// ---------------------------------------------------------------- Lua enum "FieldingPosition"

paLuaClassInfo g_FieldingPositionClassInfo;
PA_LUA_REGISTRATION(luaRegisterFieldingPosition, g_FieldingPositionRegistration);

void luaRegisterFieldingPosition(paLuaTableScope& scope)
{
    // ORDER: FieldingPosition.
    static const char* const kNames[FieldingPositionCount + 1] = {
        "StraightHit", "LongOff", "StraightOff", "WideOff", "LongOn", "WideOn", "StraightOn", "MidOff", "DeepMidOff",
        "ShortMidOff", "SillyMidOff", "MidOn", "DeepMidOn", "ShortMidOn", "SillyMidOn", "Cover", "ShortCover",
        "ExtraCover", "DeepCover", "DeepExtraCover", "Midwicket", "ShortMidwicket", "DeepMidwicket",
        "DeepForwardMidwicket", "Point", "ForwardPoint", "BackwardPoint", "CoverPoint", "DeepCoverPoint",
        "DeepBackwardPoint", "DeepPoint", "SillyPoint", "SquareLeg", "ForwardSquareLeg", "BackwardSquareLeg",
        "DeepBackwardSquareLeg", "DeepSquareLeg", "DeepForwardSquareLeg", "ShortLeg", "Gully", "SquareGully",
        "LegGully", "LegSlip", "Square", "BackwardShortLeg", "FineLeg", "ShortFineLeg", "DeepFineLeg", "LongLeg",
        "StraightLeg", "LongStop", "Slip1", "Slip2", "Slip3", "Slip4", "Slip5", "Slip6", "Slip7", "Slip8", "Slip9",
        "FlySlip", "ThirdMan", "ShortThirdMan", "DeepThirdMan", "FineThirdMan", "WicketKeeper",
        "FieldingPositionCount"};
    luaAddEnum(scope.state(), &g_FieldingPositionClassInfo, "FieldingPosition", kNames, FieldingPositionCount + 1);
}
