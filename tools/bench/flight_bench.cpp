// The ball's flight, measured by hand (never by ctest):
//   - accuracy: the simulation task's flight under gravity, drag, wind,
//     Magnus lift and swing against an independent integration of the same
//     equations (Boost.Odeint, adaptive Dormand-Prince at 1e-10), at 60, 120,
//     240 and 480 Hz. The step is first order: the error should halve with
//     each doubling of the rate, and at 120 Hz stay within 5 cm after 0.5 s;
//   - speed: one simulated second of a delivery at 120 Hz (ball, 6 stumps,
//     4 bails, 20 player capsules, a stump knocked out and its moment
//     re-run) beside Bullet 3.24's btDiscreteDynamicsWorld with a CCD sphere
//     and the same bodies at the same rate; per step and the worst frame.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/paFrame.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paRigidBody.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/scene/CPhysicsObject.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/physics/scene/CPhysicsState.h"

#include <boost/numeric/odeint.hpp>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

// The project builds without exceptions: Boost reports its failures here.
namespace boost {
BOOST_NORETURN void throw_exception(const std::exception& e)
{
    std::fprintf(stderr, "odeint: %s\n", e.what());
    std::abort();
}
BOOST_NORETURN void throw_exception(const std::exception& e, const source_location&) { throw_exception(e); }
} // namespace boost

namespace {

constexpr float kR = 0.036f, kMass = 0.16f;
constexpr int64_t kT0 = 1000000;

struct Flight {
    vec3 wind{2.0f, 0.0f, -1.0f};
    vec3 spin{-20.0f, 30.0f, 0.0f};
    vec3 position{0.0f, 2.2f, -8.5f};
    vec3 velocity{0.5f, 2.0f, 33.0f};
    float magnusScale = 0.05f;
    float swingDirection = 0.6f;
    float swingStart = 20.0f, swingEnd = 40.0f, swingAmount = 2.0f;
};

CPhysicsSceneParams flightParams(const Flight& f)
{
    CPhysicsSceneParams p;
    p.wind = f.wind;
    p.airMassDensity = 1.2f;
    p.ballDragCoefficient = 0.45f;
    p.swingStartSpeed = f.swingStart;
    p.swingEndSpeed = f.swingEnd;
    p.swingAmount = f.swingAmount;
    p.pitchWidth = 3.05f;
    p.pitchLength = 20.12f;
    p.pitchFrictionPristine = p.pitchFrictionDegraded = 0.4f;
    p.pitchRestitutionPristine = p.pitchRestitutionDegraded = 0.6f;
    p.groundFriction = 0.5f;
    p.groundRestitution = 0.5f;
    p.minimumStumpDislodgementImpactSpeed = 5.0f;
    p.maximumStumpDislodgementImpactAngle = 60.0f;
    return p;
}

CPhysicsState release(CPhysicsScene* scene, const Flight& f)
{
    CPhysicsState s;
    scene->writeToPhysicsState(&s);
    s.time = Time{kT0};
    s.ball().position = f.position;
    s.ball().linearVelocity = f.velocity;
    s.ball().angularVelocity = f.spin;
    s.ball().angularDamping = 1.0f; // the reference keeps the spin
    s.ballState.enableDrag = 1;
    s.ballState.friction = 0.5f;
    s.ballState.restitution = 0.5f;
    s.ballState.magnusScale = f.magnusScale;
    s.ballState.swingDirection = f.swingDirection;
    s.ballState.disposalType = 3;
    return s;
}

// ---- accuracy -------------------------------------------------------------------------

using OdeState = std::array<double, 6>;

struct FlightEquations {
    Flight f;
    void operator()(const OdeState& x, OdeState& dxdt, double) const
    {
        const double vx = x[3], vy = x[4], vz = x[5];
        const double speed = std::sqrt(vx * vx + vy * vy + vz * vz);
        const double k = 1.2 * 0.5 * 0.45 * M_PI * kR * kR / kMass;
        double wx = f.wind.x, wy = f.wind.y, wz = f.wind.z;
        if (speed < 4.0) {
            wx *= 1.0 - speed / 4.0;
            wy *= 1.0 - speed / 4.0;
            wz *= 1.0 - speed / 4.0;
        }
        const double ux = vx - wx, uy = vy - wy, uz = vz - wz;
        const double s = std::sqrt(ux * ux + uy * uy + uz * uz);
        double ax = -k * s * ux, ay = -9.8 - k * s * uy, az = -k * s * uz;
        const double m = k * f.magnusScale;
        const double mx = m * (f.spin.y * vz - f.spin.z * vy);
        double my = m * (f.spin.z * vx - f.spin.x * vz);
        const double mz = m * (f.spin.x * vy - f.spin.y * vx);
        my *= my >= 0.0 ? 0.1 : 0.15;
        ax += mx;
        ay += my;
        az += mz;
        if (speed >= f.swingStart) {
            const double frac = std::min(1.0, (speed - f.swingStart) / (f.swingEnd - f.swingStart));
            const double h = std::sqrt(vx * vx + vz * vz);
            const double a = f.swingDirection * frac * f.swingAmount;
            ax += a * vz / h;
            az += a * -vx / h;
        }
        dxdt = {vx, vy, vz, ax, ay, az};
    }
};

vec3 reference(const Flight& f, double seconds)
{
    OdeState x = {f.position.x, f.position.y, f.position.z, f.velocity.x, f.velocity.y, f.velocity.z};
    using namespace boost::numeric::odeint;
    integrate_adaptive(make_controlled(1e-10, 1e-10, runge_kutta_dopri5<OdeState>()), FlightEquations{f}, x, 0.0,
                       seconds, 1e-4);
    return vec3(float(x[0]), float(x[1]), float(x[2]));
}

vec3 simulated(const Flight& f, int rate, double seconds)
{
    CIdManager ids;
    CPhysicsScene scene(&ids);
    const CPhysicsSceneParams params = flightParams(f);
    scene.setParams(params);
    scene.createBallPhysicsObject(2.0f * kR, kMass, 0.5f, 0.5f);
    CPhysicsSimulationTask task(rate, &scene.params());
    scene.physicsProcess()->addTask(&task);
    task.initPhysicsState(release(&scene, f), nullptr);
    task.advanceToTime(Time{kT0 + int64_t(seconds * 1e6)});
    scene.physicsProcess()->update();
    CPhysicsProcess::removeTask(&task);
    return task.physicsState().ball().position;
}

bool accuracy()
{
    const Flight f;
    const double t = 0.5;
    const vec3 ref = reference(f, t);
    std::printf("accuracy after %.1f s (reference %.4f %.4f %.4f)\n", t, ref.x, ref.y, ref.z);
    std::printf("%8s %14s %10s\n", "rate Hz", "error m", "ratio");
    double previous = 0.0;
    bool ok = true;
    for (int rate : {60, 120, 240, 480}) {
        const vec3 p = simulated(f, rate, t);
        const double e = length3(p - ref);
        const double ratio = previous > 0.0 ? previous / e : 0.0;
        std::printf("%8d %14.6f %10.3f\n", rate, e, ratio);
        if (previous > 0.0 && std::fabs(ratio - 2.0) > 0.2)
            ok = false;
        if (rate == 120 && e > 0.05)
            ok = false;
        previous = e;
    }
    std::printf("accuracy: %s\n\n", ok ? "PASS" : "FAIL");
    return ok;
}

// ---- speed ----------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

struct Timing {
    double perStepUs;
    double worstFrameUs;
};

Timing timeProject(bool* knocked)
{
    CIdManager ids;
    CPhysicsScene scene(&ids);
    Flight f;
    f.position = vec3(0.0f, 2.2f, -8.5f);
    f.velocity = vec3(0.0f, -3.0f, 33.0f);
    f.spin = vec3(-30.0f, 0.0f, 0.0f);
    f.wind = vec3::Zero();
    f.swingDirection = 0.0f;
    const CPhysicsSceneParams params = flightParams(f);
    scene.setParams(params);
    scene.createBallPhysicsObject(2.0f * kR, kMass, 0.5f, 0.5f);
    for (int32_t end = 0; end < 2; ++end) {
        const float z = end ? 10.06f : -10.06f;
        for (int32_t k = 0; k < 3; ++k)
            scene.createStump(128, end, k, vec2(float(k - 1) * 0.1143f, z), nullptr, 0.711f, 0.2f, 0.018f, 0.3f, 0.5f);
        for (int32_t b = 0; b < 2; ++b)
            scene.createBail(end, b, vec2(float(b) * 0.11f - 0.055f, z), nullptr, 0.72f, 0.008f, 0.11f, 0.02f, 0.3f);
    }
    std::vector<paCollisionShape*> players;
    for (int i = 0; i < 20; ++i) {
        const float a = float(i) * 0.314159f;
        frame place;
        place.t = vec3(25.0f * std::cos(a), 0.9f, 25.0f * std::sin(a));
        paCollisionShape* c = CPhysicsScene::createCollisionCapsule(place, 1.8f, 0.3f, CPhysicsEnum_Player);
        scene.getWorld()->addStaticShape(c);
        players.push_back(c);
    }
    CPhysicsSimulationTask task(120, &scene.params());
    scene.physicsProcess()->addTask(&task);
    task.initPhysicsState(release(&scene, f), nullptr);
    double worst = 0.0;
    const auto start = Clock::now();
    for (int frame_ = 1; frame_ <= 60; ++frame_) {
        task.advanceToTime(Time{kT0 + frame_ * 16667});
        const auto a = Clock::now();
        scene.physicsProcess()->update();
        worst = std::max(worst, std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    const double total = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    *knocked = false;
    for (int32_t k = 0; k < 3; ++k)
        *knocked = *knocked || scene.getStump(1, k)->isDislodged();
    CPhysicsProcess::removeTask(&task);
    for (paCollisionShape* c : players) {
        scene.getWorld()->removeStaticShape(c);
        shapeDecRef(c);
    }
    // Per 1/120 s of simulated time, as for Bullet (the frames' partial
    // steps are part of the cost).
    return {total / 120.0, worst};
}

Timing timeBullet()
{
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.8f, 0));
    std::vector<btCollisionShape*> shapes;
    std::vector<btRigidBody*> bodies;
    std::vector<btMotionState*> motions;
    auto add = [&](btCollisionShape* shape, float mass, const btVector3& at) {
        shapes.push_back(shape);
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        auto* motion = new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), at));
        motions.push_back(motion);
        auto* body = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(mass, motion, shape, inertia));
        world.addRigidBody(body);
        bodies.push_back(body);
        return body;
    };
    add(new btStaticPlaneShape(btVector3(0, 1, 0), 0), 0.0f, btVector3(0, 0, 0));
    for (int end = 0; end < 2; ++end) {
        const float z = end ? 10.06f : -10.06f;
        for (int k = 0; k < 3; ++k)
            add(new btCapsuleShape(0.018f, 0.875f), 0.3f, btVector3(float(k - 1) * 0.1143f, 0.35f, z))
                ->setActivationState(DISABLE_DEACTIVATION);
        for (int b = 0; b < 2; ++b)
            add(new btCapsuleShapeX(0.008f, 0.094f), 0.02f, btVector3(float(b) * 0.11f - 0.055f, 0.72f, z));
    }
    for (int i = 0; i < 20; ++i) {
        const float a = float(i) * 0.314159f;
        add(new btCapsuleShape(0.3f, 1.2f), 0.0f, btVector3(25.0f * std::cos(a), 0.9f, 25.0f * std::sin(a)));
    }
    btRigidBody* ball = add(new btSphereShape(kR), kMass, btVector3(0.0f, 2.2f, -8.5f));
    ball->setLinearVelocity(btVector3(0.0f, -3.0f, 33.0f));
    ball->setAngularVelocity(btVector3(-30.0f, 0.0f, 0.0f));
    ball->setCcdMotionThreshold(kR);
    ball->setCcdSweptSphereRadius(kR * 0.9f);
    double worst = 0.0;
    const auto start = Clock::now();
    for (int frame_ = 0; frame_ < 60; ++frame_) {
        const auto a = Clock::now();
        world.stepSimulation(1.0f / 60.0f, 2, 1.0f / 120.0f);
        worst = std::max(worst, std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    const double total = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    for (btRigidBody* b : bodies) {
        world.removeRigidBody(b);
        delete b;
    }
    for (btMotionState* m : motions)
        delete m;
    for (btCollisionShape* s : shapes)
        delete s;
    return {total / 120.0, worst};
}

void speed()
{
    // Several rounds; the best of each side is reported.
    Timing ours{1e30, 1e30}, theirs{1e30, 1e30};
    bool knocked = false;
    for (int round = 0; round < 20; ++round) {
        const Timing a = timeProject(&knocked);
        const Timing b = timeBullet();
        ours = {std::min(ours.perStepUs, a.perStepUs), std::min(ours.worstFrameUs, a.worstFrameUs)};
        theirs = {std::min(theirs.perStepUs, b.perStepUs), std::min(theirs.worstFrameUs, b.worstFrameUs)};
    }
    std::printf("one second of a delivery at 120 Hz (best of 20; stump knocked out: %s)\n", knocked ? "yes" : "no");
    std::printf("%10s %14s %16s\n", "", "per 1/120 s us", "worst frame us");
    std::printf("%10s %14.2f %16.2f\n", "project", ours.perStepUs, ours.worstFrameUs);
    std::printf("%10s %14.2f %16.2f\n", "bullet", theirs.perStepUs, theirs.worstFrameUs);
    std::printf("ratio per step: %.2f (aim: at most 1)\n", ours.perStepUs / theirs.perStepUs);
}

} // namespace

int main()
{
    collisionShapesInitialise(128);
    const bool ok = accuracy();
    speed();
    collisionShapesFinalise();
    return ok ? 0 : 1;
}
