#pragma once
// The scene settings the ball tests fly over: still air at sea level, the
// drag of a cricket ball, a 3 x 20 m pitch and an outfield that bounce alike,
// so that results depend on the flight and not on where the ball lands.
#include "game/physics/scene/CPhysicsSceneParams.h"

namespace tvtest {

inline CPhysicsSceneParams evenPitchParams()
{
    CPhysicsSceneParams p;
    p.airMassDensity = 1.2f;
    p.ballDragCoefficient = 0.45f;
    p.pitchWidth = 3.0f;
    p.pitchLength = 20.0f;
    p.pitchFrictionPristine = p.pitchFrictionDegraded = 0.3f;
    p.pitchRestitutionPristine = p.pitchRestitutionDegraded = 0.8f;
    p.groundFriction = 0.3f;
    p.groundRestitution = 0.8f;
    return p;
}

} // namespace tvtest
