// The launch that sends the ball from one point to another in a given time
// under gravity alone: flown by the equations of motion for that time it
// arrives where it was sent, whatever the direction; a time that is not
// positive answers no launch.
#include "game/physics/flight/paBallLaunch.h"

#include <gtest/gtest.h>

namespace {

struct LaunchCase {
    const char* name;
    vec3 from, to;
    float seconds;
};

class BallLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(BallLaunch, ArrivesWhereItWasSentAfterTheTime)
{
    const LaunchCase& c = GetParam();
    const vec3 v = ballLaunchVelocity(c.from, c.to, c.seconds);
    const float t = c.seconds;
    const vec3 at(c.from.x + v.x * t, c.from.y + v.y * t - 0.5f * kBallLaunchGravity * t * t, c.from.z + v.z * t);
    const float tolerance = 1e-4f * (1.0f + length3(c.to - c.from));
    EXPECT_NEAR(at.x, c.to.x, tolerance) << c.name;
    EXPECT_NEAR(at.y, c.to.y, tolerance) << c.name;
    EXPECT_NEAR(at.z, c.to.z, tolerance) << c.name;
    // Level in the middle of a flight between two points of one height.
    if (c.from.y == c.to.y)
        EXPECT_NEAR(v.y - kBallLaunchGravity * t / 2, 0.0f, 1e-4f) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Flights, BallLaunch,
    ::testing::Values(LaunchCase{"a delivery to a good length", vec3(0.3f, 2.2f, -8.5f), vec3(0.1f, 0.0f, 4.0f), 0.35f},
                      LaunchCase{"a slow one to a full length", vec3(0.3f, 2.2f, -8.5f), vec3(-0.4f, 0.0f, 7.0f), 0.7f},
                      LaunchCase{"a flat throw to the stumps", vec3(20.0f, 1.8f, -30.0f), vec3(0.0f, 1.2f, 10.06f), 1.6f},
                      LaunchCase{"a throw from the rope", vec3(-60.0f, 1.8f, 25.0f), vec3(0.0f, 1.2f, -10.06f), 2.6f},
                      LaunchCase{"level, backwards", vec3(5.0f, 1.0f, 5.0f), vec3(-5.0f, 1.0f, -5.0f), 1.0f},
                      LaunchCase{"straight up and down", vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f), 2.0f}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return "Case" + std::to_string(info.index); });

TEST(BallLaunchTime, ATimeThatIsNotPositiveIsNoLaunch)
{
    for (const float t : {0.0f, -1.0f, -0.0f}) {
        const vec3 v = ballLaunchVelocity(vec3(0.0f, 2.0f, 0.0f), vec3(10.0f, 0.0f, 5.0f), t);
        EXPECT_EQ(v.x, 0.0f) << t;
        EXPECT_EQ(v.y, 0.0f) << t;
        EXPECT_EQ(v.z, 0.0f) << t;
    }
}

} // namespace
