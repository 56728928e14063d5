// The scene parameters filled from the four configuration tables, the
// weather and the ground, and the disposal type names.
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/world/CGroundInfo.h"
#include "game/world/CWeather.h"
#include "tests/game/physics/physics_lua_fixture.h"

#include <cmath>

namespace {

class SceneParams : public physicstest::PhysicsLuaTest {
protected:
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        run(R"lua(
            conditions = {pitch_max_degradation = 2, pitch_crack_degradation_rate = 0.1,
                          wet_pitch_friction_scale = 0.5, wet_pitch_restitution_scale = 0.8,
                          ground_friction_dry = 0.4, ground_friction_wet = 0.2,
                          ground_restitution_dry = 0.6, ground_restitution_wet = 0.3, ground_smoothness = 7}
            ball = {ballDragCoefficient = 0.45, linearDampingInAir = 0.999, maxAngularSpeed = 200,
                    swingStartSpeed = 20, swingEndSpeed = 35, swingAmount = 3, seamBounceBumpScale = 0.2}
            dimensions = {pitchWidth = 3.05, pitchLength = 20.12, minimumStumpDislodgementImpactSpeed = 1,
                          maximumStumpDislodgementImpactAngle = 80}
            surface = {pitch_friction_pristine = 0.5, pitch_restitution_pristine = 0.6,
                       pitch_friction_degraded = 0.7, pitch_restitution_degraded = 0.4,
                       soft_pitch_friction_scale = 2, soft_pitch_restitution_scale = 0.5}
        )lua");
    }
    CPhysicsSceneParams initialise(float wetness, float windSpeed, int32_t hardness, const char* tables = nullptr)
    {
        if (tables)
            run(tables);
        CWeatherState weather;
        weather.wetness = wetness;
        weather.windSpeed = windSpeed;
        weather.temperature = 20.0f;
        for (const char* name : {"conditions", "ball", "dimensions", "surface"})
            lua_getglobal(L, name);
        CPhysicsSceneParams p;
        p.initialise(L, 1, 2, 3, 4, weather, vec2(0.6f, 0.8f), hardness);
        lua_settop(L, 0);
        return p;
    }
};

TEST_F(SceneParams, InitialiseScalesThePitchBySoftnessThenWetness)
{
    const struct {
        const char* name;
        float wetness;
        int32_t hardness;
        float frictionPristine, restitutionDegraded, groundFriction, groundRestitution;
    } cases[] = {
        {"hard and dry: as the table says", 0.0f, PitchHardness_Hard, 0.5f, 0.4f, 0.4f, 0.6f},
        {"hard and wet", 1.0f, PitchHardness_Hard, 0.5f * 0.5f, 0.4f * 0.8f, 0.2f, 0.3f},
        {"hard and half wet", 0.5f, PitchHardness_Hard, 0.5f * 0.75f, 0.4f * 0.9f, 0.3f, 0.45f},
        {"soft and wet: soft first", 1.0f, PitchHardness_Soft, 0.5f * 2.0f * 0.5f, 0.4f * 0.5f * 0.8f, 0.2f, 0.3f},
    };
    for (const auto& c : cases) {
        const CPhysicsSceneParams p = initialise(c.wetness, 0.0f, c.hardness);
        EXPECT_FLOAT_EQ(p.pitchFrictionPristine, c.frictionPristine) << c.name;
        EXPECT_FLOAT_EQ(p.pitchRestitutionDegraded, c.restitutionDegraded) << c.name;
        EXPECT_FLOAT_EQ(p.groundFriction, c.groundFriction) << c.name;
        EXPECT_FLOAT_EQ(p.groundRestitution, c.groundRestitution) << c.name;
    }
    const CPhysicsSceneParams hardDry = initialise(0.0f, 0.0f, PitchHardness_Hard);
    EXPECT_EQ(hardDry.pitchFrictionDegraded, 0.7f) << "exactly the table's value";
    EXPECT_EQ(hardDry.pitchRestitutionPristine, 0.6f);
}

TEST_F(SceneParams, InitialiseReadsTheTablesWindAndAir)
{
    const CPhysicsSceneParams p = initialise(0.0f, 36.0f, PitchHardness_Hard);
    EXPECT_NEAR(std::sqrt(p.wind.x * p.wind.x + p.wind.z * p.wind.z), 1.5f, 1e-5f) << "36 km/h";
    EXPECT_EQ(p.wind.y, 0.0f);
    EXPECT_NEAR(p.wind.x / p.wind.z, 0.75f, 1e-5f) << "along the weather's direction";
    EXPECT_NEAR(p.airMassDensity, 1.2922f - 20.0f * 0.0041914f, 1e-4f);
    EXPECT_EQ(p.pitchLength, 20.12f);
    EXPECT_EQ(p.maximumStumpDislodgementImpactAngle, 80.0f);
    EXPECT_EQ(p.ballDragCoefficient, 0.45f);
    EXPECT_EQ(p.seamBounceBumpScale, 0.2f);
    EXPECT_EQ(p.groundSmoothness, 7.0f);
    // Keys the tables lack read 0.
    EXPECT_EQ(p.magnusEffectScale, 0.0f);
    EXPECT_EQ(p.ballAngularDampingDefault, 0.0f);
    const CPhysicsSceneParams spinless = initialise(0.0f, 0.0f, PitchHardness_Hard, "ball.maxAngularSpeed = nil");
    EXPECT_EQ(spinless.ballMaxAngularSpeed, 0.0f);
}

TEST_F(SceneParams, ScriptsSeeTheDefaultsAndInitialiseFromLiveObjects)
{
    CGroundInfo hard;
    hard.pitchHardness = PitchHardness_Hard;
    luaPushValue<CGroundInfo*>(L, &hard);
    lua_setglobal(L, "ground");
    run(R"lua(
        local p = CPhysicsSceneParams()
        assert(p.groundSmoothness == 6 and p.airMassDensity == 666 and p.ballLinearDampingInAir == 1)
        assert(p.ballMaxAngularSpeed > 3e38 and p.wind == vec3(0, 0, 0))
        p:initialise(conditions, ball, dimensions, surface, CWeather(), CTimeOfDay(6, 18, 12), ground)
        assert(p.pitchFrictionPristine == surface.pitch_friction_pristine)
        assert(math.abs(p.groundFriction - 0.4) < 1e-6 and p.wind.x == 0)
        p.swingAmount = 4
        assert(p.swingAmount == 4)
    )lua");
    EXPECT_NE(error("CPhysicsSceneParams():initialise({pitch_max_degradation = 'x'}, {}, {}, {}, CWeather(), "
                    "CTimeOfDay(6, 18, 12), ground)")
                  .find("pitch_max_degradation"),
              std::string::npos);
}

TEST_F(SceneParams, DisposalTypesAreNamesComparedByIdentity)
{
    run(R"lua(
        local names = {'None', 'spill', 'collision', 'bowl', 'hitbat', 'hitbatter', 'throw', 'celebrate',
                       'stumporbail', 'tap', 'ground'}
        for i, name in ipairs(names) do
            assert(disposalTypeName(i - 1) == name and disposalTypeIndex(name) == i - 1, name)
        end
        assert(disposalTypeName(11) == 'Unknown Disposal Type')
        assert(disposalTypeIndex('Unknown Disposal Type') == 11 and disposalTypeIndex('Ground') == 11)
        local b = CPhysicsBallState()
        b.disposalType = 'hitbat'
        assert(b.disposalType == 'hitbat')
        b.disposalType = 'lost'
        assert(b.disposalType == 'Unknown Disposal Type')
    )lua");
    EXPECT_NE(error("disposalTypeName(12)"), "");
    EXPECT_EQ(paDisposalTypes::indexOf(paString::fromCString("bowl")), paDisposalTypes::kBowl);
}

} // namespace
