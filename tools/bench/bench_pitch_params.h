#pragma once
// The scene settings the ball benchmarks fly over: still air at sea level,
// the drag of a cricket ball, a regulation pitch that bounces alike
// everywhere, so that a run times the flight and not where it lands.
#include "game/physics/scene/CPhysicsSceneParams.h"

inline CPhysicsSceneParams benchPitchParams()
{
    CPhysicsSceneParams p;
    p.airMassDensity = 1.2f;
    p.ballDragCoefficient = 0.45f;
    p.pitchWidth = 3.05f;
    p.pitchLength = 20.12f;
    p.pitchFrictionPristine = p.pitchFrictionDegraded = 0.3f;
    p.pitchRestitutionPristine = p.pitchRestitutionDegraded = 0.6f;
    p.groundFriction = 0.4f;
    p.groundRestitution = 0.5f;
    return p;
}
