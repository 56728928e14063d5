#pragma once
// What happens to the ball's body in one physics step, shared by every task
// that moves the ball so that a predicted flight matches the real one: the
// colliders it may meet, its damping and the air's forces (drag against the
// wind, Magnus lift, swing), its contact response with the ground (pitch
// wear, outfield bumps, seam, cracks) and with other colliders, the bounce
// count and the time-scale blend. Called in that order per step:
// cullBallColliders, applyBallForces, copyBallSurfaceToShape, the world step
// (resolveBallContact from the task's listener), blendTimeScale, and, once
// the bodies are back in the state, countBallBounce.
//
// Forces use the unscaled step length while the world moves by the step
// times the state's time scale: slow motion keeps the same forces per step.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "game/physics/flight/CBallTrajectory.h"

#include <cstdint>

class CPhysicsScene;
class CPhysicsState;
class CPhysicsTaskListener;
class paPitchEnvironment;
struct paContactPair;

// The trajectory flag bits (CBallTrajectory::Flags) the contact response
// raises for a step.
namespace paBallFlags {
constexpr uint32_t kHitCrack = CBallTrajectory::FLAG_HAS_HIT_CRACK;
constexpr uint32_t kBounced = CBallTrajectory::FLAG_HAS_BOUNCED;
constexpr uint32_t kSeamBounced = CBallTrajectory::FLAG_HAS_SEAM_BOUNCED;
constexpr uint32_t kHitStumpOrBail = CBallTrajectory::FLAG_HIT_STUMP_OR_BAIL;
} // namespace paBallFlags

namespace paBallFlight {
constexpr float kGroundContactHeight = 0.01f;
constexpr float kWindFadeSpeed = 4.0f;
constexpr float kMinDragSpeed = 0.001f;
constexpr float kMagnusUp = 0.1f;
constexpr float kMagnusDown = 0.15f;
constexpr float kCullRadiusSqr = 2500.0f;
constexpr float kBumpSpeedLimit = 2.0f;
constexpr float kBumpFrequency = 4.0f;
constexpr float kBumpOffsetZ = 50.0f;
constexpr float kSeamThreshold = 0.173f;
constexpr float kSeamKickMinimum = 0.001f;
constexpr float kBumpApproach = -0.5f;
constexpr float kRestitutionCap = 0.99f;
constexpr float kCrackGrip = 1.4f;
constexpr float kCrackKickMinimum = 0.1f;
constexpr float kHalvingSpeed = 2.0f;
constexpr float kSupportCosine = 0.70710677f;
} // namespace paBallFlight

// The fields every ball task's listener keeps for the contact response.
struct paBallContactContext {
    CPhysicsScene* scene = nullptr;
    int32_t disposalType = 0;
    const paPitchEnvironment* environment = nullptr; // none: no wear, no cracks
    uint32_t flags = 0;
    uint32_t mask = 0;
    CPhysicsTaskListener* listener = nullptr; // takes the crack impacts; may be none
};

// The mask for this step: the boundary kinds dropped while the ball is and
// stays (over the world's prediction time) within 50 m of the pitch centre.
uint32_t cullBallColliders(const CPhysicsScene& scene, const CPhysicsState& state, uint32_t mask);
// Damping choice, drag, Magnus lift, swing and the spin limit.
void applyBallForces(CPhysicsScene* scene, const CPhysicsState& state, Time stepEnd, float dt);
void copyBallSurfaceToShape(CPhysicsScene* scene, const CPhysicsState& state);
// The ball's side of a contact the world found; always asks the world to
// solve it (the world's kTakeContact). Pairs without a ball are left alone.
uint32_t resolveBallContact(paBallContactContext* context, paContactPair* pair);
// velocityBefore is the ball's velocity in the state before the step.
void countBallBounce(CPhysicsState* state, const vec3& velocityBefore, bool onGround);
void blendTimeScale(CPhysicsState* state, float dt);
// Whether a contact normal seen from the ball holds it up against a kind.
bool isSupportingContact(const vec3& normalFromOther, int32_t otherKind);
