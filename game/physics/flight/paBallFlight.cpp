#include "game/physics/flight/paBallFlight.h"

#include "engine/core/math/random/paNoise3.h"
#include "engine/core/math/paQuat.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paRigidBody.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/scene/CPhysicsTask.h"
#include "game/physics/flight/paPitchEnvironment.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

float ballFlightClampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The air's factor shared by drag and Magnus lift: rho/2 Cd pi r^2 dt / m.
float airFactor(const CPhysicsSceneParams& p, float r, float dt, float mass)
{
    return p.airMassDensity * 0.5f * p.ballDragCoefficient * kPi * r * r * dt / mass;
}

bool halvesAgainst(int32_t kind, int32_t disposalType)
{
    switch (kind) {
    case CPhysicsEnum_BoundaryRope:
    case CPhysicsEnum_Net:
    case CPhysicsEnum_Player:
    case CPhysicsEnum_BatterTorso:
    case CPhysicsEnum_BatterHands:
        return true;
    case CPhysicsEnum_Stump:
    case CPhysicsEnum_Bail:
        // A delivery keeps its pace into the wicket.
        return disposalType != paDisposalTypes::kBowl;
    default:
        return false;
    }
}

} // namespace

bool isSupportingContact(const vec3& normalFromOther, int32_t otherKind)
{
    return normalFromOther.y >= paBallFlight::kSupportCosine && otherKind >= 0 && otherKind < 32 &&
           ((paPhysicsMasks::kSupporting >> otherKind) & 1u);
}

uint32_t cullBallColliders(const CPhysicsScene& scene, const CPhysicsState& state, uint32_t mask)
{
    const paRigidBody* ball = scene.ballRigidBody();
    if (!ball)
        return mask;
    const vec3 p = ball->m_bodyToWorldPosition;
    const float h = CPhysicsScene::kPredictionTime * state.timeScale;
    const vec3 ahead = p + ball->m_linearVelocity * h;
    if (lengthSqr3(p) < paBallFlight::kCullRadiusSqr && lengthSqr3(ahead) < paBallFlight::kCullRadiusSqr)
        return mask & ~paPhysicsMasks::kBoundaries;
    return mask;
}

void applyBallForces(CPhysicsScene* scene, const CPhysicsState& state, Time stepEnd, float dt)
{
    paRigidBody* ball = scene->ballRigidBody();
    const paCollisionShape* shape = scene->ballShape();
    if (!ball || !shape)
        return;
    const CPhysicsSceneParams& p = scene->params();
    const CPhysicsBallState& bs = state.ballState;
    const float r = shape->sphere.radius;
    const float m = ball->m_mass;

    // 1. Damping from where the state has the ball.
    const CPhysicsObjectState& os = state.ball();
    if (os.position.y - r < paBallFlight::kGroundContactHeight) {
        const float speed = length3(os.linearVelocity);
        ball->m_linearDamping = speed < p.ballLinearDampingAtLowSpeedThreshold ? p.ballLinearDampingAtLowSpeedOnGround
                                                                                : p.ballLinearDampingOnGround;
    } else {
        ball->m_linearDamping = p.ballLinearDampingInAir;
    }

    // 2. Drag against the wind, which a slow ball barely feels and a ball at
    // rest (no faster than the drag's own least speed) not at all: the fade
    // alone would give a still ball the whole wind and blow it along.
    if (bs.enableDrag) {
        const vec3 v = ball->m_linearVelocity;
        const float vv = lengthSqr3(v);
        vec3 w = vv > paBallFlight::kMinDragSpeed * paBallFlight::kMinDragSpeed ? p.wind : vec3::Zero();
        if (vv < paBallFlight::kWindFadeSpeed * paBallFlight::kWindFadeSpeed)
            w = w * (1.0f - std::sqrt(vv) / paBallFlight::kWindFadeSpeed);
        const vec3 u = v - w;
        const float s = length3(u);
        if (s > paBallFlight::kMinDragSpeed)
            bodySetLinearVelocity(ball, v - u * (airFactor(p, r, dt, m) * s * s / s));
    }

    // 3. Magnus lift, its vertical part damped.
    const float M = bs.magnusScale * p.magnusEffectScale;
    if (M != 0.0f) {
        const vec3 v = ball->m_linearVelocity;
        vec3 dv = cross3(ball->m_angularVelocity, v) * (airFactor(p, r, dt, m) * M);
        dv.y *= dv.y >= 0.0f ? paBallFlight::kMagnusUp : paBallFlight::kMagnusDown;
        bodySetLinearVelocity(ball, v + dv);
    }

    // 4. Swing, sideways to the horizontal path.
    if (bs.swingDirection != 0.0f && stepEnd.microseconds >= bs.swingStartTime.microseconds) {
        const vec3 v = ball->m_linearVelocity;
        const float speed = length3(v);
        const float horizontal = v.x * v.x + v.z * v.z;
        // A ball with no horizontal path has no side to swing to.
        if (speed >= p.swingStartSpeed && horizontal > 0.0f) {
            const float span = p.swingEndSpeed - p.swingStartSpeed;
            // Equal start and end speeds: full swing from that speed on.
            float f = span != 0.0f ? (speed - p.swingStartSpeed) / span : 1.0f;
            if (f > 1.0f)
                f = 1.0f;
            const float len = std::sqrt(horizontal);
            const vec3 n(v.z / len, 0.0f, -v.x / len);
            bodyApplyCentralImpulse(ball, n * (m * bs.swingDirection * f * p.swingAmount * dt));
        }
    }

    // 5. Spin limit.
    const float spin = length3(ball->m_angularVelocity);
    if (spin > p.ballMaxAngularSpeed)
        bodySetAngularVelocity(ball, ball->m_angularVelocity * (p.ballMaxAngularSpeed / spin));
}

void copyBallSurfaceToShape(CPhysicsScene* scene, const CPhysicsState& state)
{
    paCollisionShape* shape = scene->ballShape();
    if (!shape)
        return;
    shape->m_friction = state.ballState.friction;
    shape->m_restitution = state.ballState.restitution;
}

namespace {

struct Sides {
    paRigidBody* ball;
    paCollisionShape* ballShape;
    paCollisionShape* otherShape;
    float* ballFriction;
    float* otherFriction;
    float* otherRestitution;
    vec3 point; // on the ball
    vec3 normal; // from the other side toward the ball
};

void groundResponse(paBallContactContext* ctx, const Sides& s)
{
    const CPhysicsSceneParams& p = ctx->scene->params();
    paRigidBody* ball = s.ball;
    const float r = s.ballShape->sphere.radius;
    const float x = s.point.x, z = s.point.z;
    const vec3 n = s.normal;

    // 1. Surface: the pitch's wear, or the outfield's bumps.
    const bool onPitch = x >= -p.pitchWidth * 0.5f && x <= p.pitchWidth * 0.5f && z >= -p.pitchLength * 0.5f &&
                         z <= p.pitchLength * 0.5f;
    bool bump = false;
    vec3 nb;
    if (onPitch) {
        const float decay = ctx->environment ? ctx->environment->pitchDecayAt(vec2(x, z)) : 0.0f;
        const float q = p.pitchMaxDegradation != 0.0f ? ballFlightClampf(decay / p.pitchMaxDegradation, 0.0f, 1.0f) : 0.0f;
        *s.otherFriction = p.pitchFrictionPristine + (p.pitchFrictionDegraded - p.pitchFrictionPristine) * q;
        *s.otherRestitution = p.pitchRestitutionPristine + (p.pitchRestitutionDegraded - p.pitchRestitutionPristine) * q;
    } else {
        const vec3 v = ball->m_linearVelocity;
        if (length3(v) >= p.ballLinearDampingAtLowSpeedThreshold && std::fabs(v.y) < paBallFlight::kBumpSpeedLimit) {
            const float fx = paBallFlight::kBumpFrequency * x, fz = paBallFlight::kBumpFrequency * z;
            const vec3 raw(noise3Sample(fx, 0.0f, fz), p.groundSmoothness,
                           noise3Sample(fx, 0.0f, fz + paBallFlight::kBumpOffsetZ));
            const float len = length3(raw);
            // A flat lattice point under a smoothness of 0 has no direction.
            if (len > 0.0f) {
                nb = raw / len;
                bump = true;
                *s.otherRestitution = 1.0f;
            }
        }
    }

    // 2.
    ctx->flags |= paBallFlags::kBounced;

    // 3. Seam: a ball landing on its seam grips less and kicks sideways.
    const vec3 seam = ball->m_bodyToWorldOrientation.rotate(vec3(1.0f, 0.0f, 0.0f));
    const float cs = dot3(n, seam);
    if (std::fabs(cs) < paBallFlight::kSeamThreshold) {
        *s.ballFriction *= p.seamBounceFrictionScale;
        const vec3 v = ball->m_linearVelocity;
        const float horizontal = v.x * v.x + v.z * v.z;
        if (onPitch && horizontal > paBallFlight::kSeamKickMinimum) {
            const float hl = std::sqrt(horizontal);
            const vec2 l(-v.z / hl, v.x / hl);
            const float sl = std::sqrt(seam.x * seam.x + seam.z * seam.z);
            if (sl > 0.0f) {
                vec2 sd(seam.x / sl, seam.z / sl);
                if (cs <= 0.0f)
                    sd = -sd;
                const float k = (sd.x * l.x + sd.y * l.y) * std::fmax(-v.y, 0.0f) * p.seamBounceBumpScale;
                bodySetLinearVelocity(ball, v + vec3(l.x, 0.0f, l.y) * k);
            }
        }
        ctx->flags |= paBallFlags::kSeamBounced;
    }

    // 4. The outfield bump: the ball answers a tilted ground of its own.
    if (bump) {
        const vec3 centre = ball->m_bodyToWorldPosition;
        const vec3 Q = centre - nb * r;
        const vec3 arm = Q - ball->m_worldCenterOfMass;
        float u = dot3(ball->m_linearVelocity + cross3(ball->m_angularVelocity, arm), nb);
        if (u < 0.0f) {
            if (u < paBallFlight::kBumpApproach) {
                const float e = ballFlightClampf(s.ballShape->m_restitution * *s.otherRestitution, 0.0f,
                                                 paBallFlight::kRestitutionCap);
                u = (1.0f + e) * u;
            }
            const float K = effectiveInverseMass(ball, Q, nb);
            if (K > 0.0f) {
                const float j = -u / K;
                bodyApplyImpulse(ball, nb * j, Q);
                const paFrictionSide ballSide{ball->m_invMass, ball->m_invInertiaTensorWorld, ball->m_worldCenterOfMass,
                                              false};
                const paFrictionSide ground{0.0f, nullptr, vec3::Zero(), true};
                const vec3 rel = ball->m_linearVelocity + cross3(ball->m_angularVelocity, arm);
                const vec3 f = frictionImpulse(nb, Q, Q, rel, j, s.ballShape->m_friction, *s.otherFriction, ballSide,
                                               ground);
                bodyApplyImpulse(ball, f, Q);
            }
        }
    }

    // 5. Cracks: the impact opens the crack; a landing on one grips and kicks.
    if (ctx->environment && ctx->environment->hasCracks()) {
        paCrackHit hit;
        if (ctx->environment->queryCrack(vec2(x, z), &hit)) {
            const vec3 v = ball->m_linearVelocity;
            const float down = std::fmax(-v.y, 0.0f);
            if (ctx->listener)
                ctx->listener->reportCrackImpact(hit, p.pitchCrackDegradationRate * down);
            if (hit.alpha >= 0.0f) {
                const vec2 d(hit.contactPos.x - x, hit.contactPos.y - z);
                const float D = std::sqrt(d.x * d.x + d.y * d.y);
                if (r > D) {
                    *s.otherFriction = paBallFlight::kCrackGrip;
                    ctx->flags |= paBallFlags::kHitCrack;
                }
                if (D > 0.0f) {
                    vec2 g = hit.to - hit.from;
                    const float gl = std::sqrt(g.x * g.x + g.y * g.y);
                    g = gl > 0.0f ? g / gl : vec2(d.y / D, -d.x / D);
                    const float hl = std::sqrt(v.x * v.x + v.z * v.z);
                    const vec2 h = hl > 0.0f ? vec2(v.x / hl, v.z / hl)
                                             : (ball->m_bodyToWorldPosition.z < 0.0f ? vec2(0.0f, 1.0f) : vec2(0.0f, -1.0f));
                    const float o = std::fabs(h.x * g.x + h.y * g.y);
                    const float k = std::fmax(paBallFlight::kCrackKickMinimum,
                                              ballFlightClampf(hit.alpha, 0.0f, 1.0f) * down * p.pitchCrackImpactForceScale * o);
                    bodySetLinearVelocity(ball, v - vec3(d.x / D, 0.0f, d.y / D) * k);
                    ctx->flags |= paBallFlags::kHitCrack;
                }
            }
        }
    }
}

} // namespace

uint32_t resolveBallContact(paBallContactContext* ctx, paContactPair* pair)
{
    if (!pair->shapeA || !pair->shapeB || !pair->contact)
        return paContactListener::kTakeContact;
    const bool ballIsA = pair->shapeA->m_collisionType == CPhysicsEnum_Ball;
    const bool ballIsB = pair->shapeB->m_collisionType == CPhysicsEnum_Ball;
    if (!ballIsA && !ballIsB)
        return paContactListener::kTakeContact;
    Sides s;
    if (ballIsA) {
        s = {pair->bodyA, pair->shapeA, pair->shapeB, &pair->frictionA, &pair->frictionB, &pair->restitutionB,
             pair->contact->pointA, pair->contact->normal};
    } else {
        s = {pair->bodyB, pair->shapeB, pair->shapeA, &pair->frictionB, &pair->frictionA, &pair->restitutionA,
             pair->contact->pointB, -pair->contact->normal};
    }
    if (!s.ball)
        return paContactListener::kTakeContact;
    const int32_t other = s.otherShape->m_collisionType;
    if (other == CPhysicsEnum_Ground)
        groundResponse(ctx, s);

    // Soft colliders and a thrown ball's wicket take half its pace first.
    if (halvesAgainst(other, ctx->disposalType) &&
        std::fabs(dot3(s.ball->m_linearVelocity, s.normal)) > paBallFlight::kHalvingSpeed) {
        bodySetLinearVelocity(s.ball, s.ball->m_linearVelocity * 0.5f);
        bodySetAngularVelocity(s.ball, s.ball->m_angularVelocity * 0.5f);
    }
    return paContactListener::kTakeContact;
}

void countBallBounce(CPhysicsState* state, const vec3& velocityBefore, bool onGround)
{
    CPhysicsBallState& bs = state->ballState;
    const float after = state->ball().linearVelocity.y;
    const bool bounced = (velocityBefore.y < 0.0f && after >= 0.0f) || (bs.bounceCount == 0 && onGround);
    if (!bounced)
        return;
    bs.bounceCount += 1;
    bs.lastBounceTime = state->time;
    // Swing and lift act only until the second bounce.
    if (bs.bounceCount >= 2) {
        bs.swingDirection = 0.0f;
        bs.magnusScale = 0.0f;
    }
}

void blendTimeScale(CPhysicsState* state, float dt)
{
    if (state->timeScale == state->targetTimeScale)
        return;
    const float step = state->targetTimeScaleChangeRate * dt;
    if (state->timeScale < state->targetTimeScale) {
        state->timeScale += step;
        if (!(state->timeScale < state->targetTimeScale))
            state->timeScale = state->targetTimeScale;
    } else {
        state->timeScale -= step;
        if (!(state->timeScale > state->targetTimeScale))
            state->timeScale = state->targetTimeScale;
    }
}
