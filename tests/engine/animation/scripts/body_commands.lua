-- Commands made from parameter tables, every parameter read back (the nil-able
-- ones too), a transition table, and both blend spaces. Run by
-- body_command_test.cpp with the test factory makeTestBodyCommandFrom.

local controller = TestBodyController()

-- A fresh command from an empty table reads the defaults.
local fresh = makeTestBodyCommandFrom("idle", controller, {}).params
local none = Time.FromMicroseconds(-1)
assert(fresh.anim == "idle" and fresh.startTime == none and fresh.targetTime == none)
assert(fresh.time == 127 and fresh.loopCount == 0 and fresh.looping and fresh.playrate == 1)
assert(fresh.poseOffset == nil and fresh.poseDirection == nil and fresh.targetPos == nil)
assert(fresh.targetFacing == nil and fresh.targetPoseDirection == nil)
assert(fresh.leftHandIKTargetId == nil and fresh.rightHandIKTargetId == nil)
assert(fresh.leftHandIKTargetPosition == nil and fresh.rightHandIKTargetPosition == nil)

-- Every settable parameter through the table; keys that name none are ignored.
local command = makeTestBodyCommandFrom("walk", controller, {
    startTime = Time.FromSeconds(2), targetTime = Time.FromSeconds(3),
    poseOffset = vec2(1, 2), poseDirection = vec2(0, 1), targetPos = vec2(5, 6),
    moveThroughTargetPos = false, targetFacing = vec2(1, 0), targetPoseDirection = vec2(0, -1),
    leftHandIKTargetId = 4, leftHandIKTargetJointName = "hand_l", leftHandIKTargetPosition = vec3(1, 2, 3),
    leftHandIKReferenceAJointName = "elbow_l", leftHandIKReferenceBJointName = "shoulder_l",
    rightHandIKTargetId = 7, rightHandIKTargetJointName = "hand_r", rightHandIKTargetPosition = vec3(4, 5, 6),
    rightHandIKReferenceAJointName = "elbow_r", rightHandIKReferenceBJointName = "shoulder_r",
    timeFraction = 0.25, animdriveRate = 1.5, offset = 3, tags = CAnimationBitMask("tagA"),
    time = -4, loopCount = 300, preference = 2, locomotionState = CMotionStateEnum.Invalid,
    looping = false, disableFootFallMatching = true, animDriveRotation = true,
    strictMotionFromPosePosition = true, playrate = 0.5, targetPlayRate = 2,
    footFallMatching = true, -- read-only: ignored
    notAParameter = 1,
})
local p = command.params
assert(p.anim == "walk")
assert(p.startTime == Time.FromSeconds(2) and p.targetTime == Time.FromSeconds(3))
assert(p.poseOffset.x == 1 and p.poseOffset.y == 2 and p.poseDirection.y == 1)
assert(p.targetPos.x == 5 and p.targetPos.y == 6 and p.moveThroughTargetPos == false)
assert(p.targetFacing.x == 1 and p.targetPoseDirection.y == -1)
assert(p.leftHandIKTargetId == 4 and p.leftHandIKTargetJointName == "hand_l" and p.leftHandIKTargetPosition.z == 3)
assert(p.leftHandIKReferenceAJointName == "elbow_l" and p.leftHandIKReferenceBJointName == "shoulder_l")
assert(p.rightHandIKTargetId == 7 and p.rightHandIKTargetJointName == "hand_r" and p.rightHandIKTargetPosition.x == 4)
assert(p.rightHandIKReferenceAJointName == "elbow_r" and p.rightHandIKReferenceBJointName == "shoulder_r")
assert(p.timeFraction == 0.25 and p.animdriveRate == 1.5 and p.offset == 3)
assert(command:testBit("tagA") and not command:testBit("tagB"))
assert(p.time == -4 and p.loopCount == 255 and p.preference == 2 and p.locomotionState == CMotionStateEnum.Invalid)
assert(p.looping == false and p.disableFootFallMatching and p.animDriveRotation and p.strictMotionFromPosePosition)
assert(p.footFallMatching == false, "footFallMatching has no setter")
assert(p.playrate == 0.5 and p.targetPlayRate == 2)

-- The nil-able ones go back to unset.
p.targetPos = nil p.poseOffset = nil p.leftHandIKTargetId = nil p.rightHandIKTargetPosition = nil
assert(p.targetPos == nil and p.poseOffset == nil and p.leftHandIKTargetId == nil and p.rightHandIKTargetPosition == nil)

-- A value of the wrong type for a parameter is the script's error.
assert(not pcall(makeTestBodyCommandFrom, "walk", controller, {loopCount = "many"}))

-- A transition table.
local transitions = CTransitionTable()
transitions:addTransition("default", "default", 10, CTransitionType.Synch)
transitions:addTransition("walk", "run", 4, CTransitionType.Blend)
transitions:addTransition("walk", "run", 5, CTransitionType.None)
local t = transitions:getTransition("walk", "run")
assert(t.frameCount == 5 and t.transitionType == CTransitionType.None)
assert(transitions:getTransition("", "run") == nil)
assert(not pcall(transitions.addTransition, transitions, "", "run", 1, CTransitionType.Blend))

-- Both blend spaces over the corners of a square and its centre.
local points = {{x = 0, y = 0}, {x = 2, y = 0}, {x = 2, y = 2}, {x = 0, y = 2}, {x = 1, y = 1}}
for _, make in ipairs({CDelaunayBlender, COldDelaunayBlender}) do
    local blender = make()
    blender:initialise(points)
    local triangles = {}
    blender:getTriangles(triangles)
    assert(#triangles == 4, #triangles)
    local weights = {}
    assert(blender:interpolate(vec2(1, 0.5), weights) >= 0)
    local sum, x, y = 0, 0, 0
    for i, w in pairs(weights) do
        sum = sum + w
        x = x + w * points[i + 1].x
        y = y + w * points[i + 1].y
    end
    assert(math.abs(sum - 1) < 1e-6 and math.abs(x - 1) < 1e-6 and math.abs(y - 0.5) < 1e-6)
end
