#pragma once
// The fielding camera's maths for the scripts: which ground point the camera
// follows while the ball is in play, and where the camera stands behind a
// focus point, turning towards the look point at a limited rate and holding
// a lock direction while the two are close. Both keep what they remember
// between frames in a state table the script passes in, and both hand their
// result to a script function for a last adjustment.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// Stores "gameCameraMath_fielding_followBallPosition" and
// "gameCameraMath_fielding_cameraTarget" in the scope's table.
extern int32_t g_FieldingCameraMathRegistration;
void luaRegisterFieldingCameraMath(paLuaTableScope& scope);
