-- The headless delivery's world, shared by the scripts that bowl in it: a
-- scene with the ball, the pitch's and the air's numbers, the three stumps
-- and two bails at the batter's end; the pitch worn evenly to half; and the
-- bowler's release from 8.5 m behind the popping crease.

-- The scene (over the given id manager, or a new one) and its parameters.
function makeDeliveryScene(ids)
    local scene = CPhysicsScene(ids or CIdManager(), nil, nil)
    createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16, friction = 0.5,
                                    restitution = 0.5})
    local p = CPhysicsSceneParams()
    p.airMassDensity, p.ballDragCoefficient = 1.2, 0.45
    p.pitchWidth, p.pitchLength = 3.05, 20.12
    p.pitchFrictionPristine, p.pitchFrictionDegraded = 0.3, 0.6
    p.pitchRestitutionPristine, p.pitchRestitutionDegraded = 0.7, 0.5
    p.pitchMaxDegradation = 1
    p.groundFriction, p.groundRestitution = 0.5, 0.5
    p.ballLinearDampingInAir, p.ballLinearDampingOnGround = 0.999, 0.95
    p.swingStartSpeed, p.swingEndSpeed, p.swingAmount = 20, 35, 1.5
    p.minimumStumpDislodgementImpactSpeed, p.maximumStumpDislodgementImpactAngle = 5, 60
    scene.params = p
    for k = 0, 2 do
        scene:createStump(nil, 1, k, vec2((k - 1) * 0.1143, 10.06), nil, 0.711, 0.2, 0.018, 0.3, 0.5)
    end
    for b = 0, 1 do scene:createBail(1, b, vec2(b * 0.11 - 0.055, 10.06), nil, 0.72, 0.008, 0.11, 0.02, 0.3) end
    return scene, p
end

-- The pitch's decay, half worn over the whole strip.
function wornPitchDecay()
    local decay = CPitchDecayState()
    decay:resize(vec2(1.525, 10.06))
    decay:fill(0.5)
    return decay
end

-- The state of the scene at the release: a seam-up ball bowled at 33 m/s
-- with back spin and a little swing.
function deliveryRelease(scene, time)
    local release = CPhysicsState()
    scene:writeToPhysicsState(release)
    release.time = time
    release.position = vec3(0.02, 2.2, -8.5)
    release.velocity = vec3(0, -3.0, 33)
    release.angularVelocity = vec3(-30, 0, 0)
    local b = release.ballState
    b.enableDrag = true
    b.friction, b.restitution = 0.5, 0.5
    b.swingDirection, b.magnusScale = 0.3, 0.02
    b.disposalType = "bowl"
    return release
end
