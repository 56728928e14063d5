// Stamina: the four functions, their evaluation from a record, the stamina
// process's choice of function by gait, and the request that rebases a
// record.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/modifiers/CPlayerAttributeModifiers.h"
#include "game/players/stamina/CPlayerStaminaProcess.h"
#include "game/players/stamina/detail/CStaminaConfig.h"
#include "game/players/stamina/CStaminaFunction.h"
#include "game/players/stamina/CStaminaRequest.h"
#include "game/players/stamina/detail/paStamina.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tests/game/players/player_state_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using playertest::PlayerState;

Time seconds(double s) { return Time{int64_t(s * 1000000.0)}; }

CStaminaConfig testConfig()
{
    CStaminaConfig config;
    config.fitnessToRecoveryRate = CRange(1.0f, 3.0f);
    config.recoveryInversion = CRange(0.5f, 1.5f);
    for (float& floor : config.minimumStamina)
        floor = 0.1f;
    config.sprintDrainRate = CRange(6.0f, 2.0f);
    config.runDrainRate = CRange(4.0f, 2.0f);
    config.change_rate_time = 2.0f;
    config.max_time_bracket = 0.5f;
    config.speed_epsilon = 0.1f;
    config.recovery_when_idle = true;
    return config;
}

CAttributes fitness(float aerobic, float anaerobic)
{
    CAttributes a;
    a.values[kAttribute_aerobicFitness] = aerobic;
    a.values[kAttribute_anaerobicFitness] = anaerobic;
    return a;
}

CStaminaFunction staminaRecordOf(const char* fn, float base, float max, Time issued)
{
    CStaminaFunction record;
    record.setName(fn, strlen(fn));
    record.base = base;
    record.max = max;
    record.issueTime = issued;
    return record;
}

TEST(StaminaFunctions, RunDrainMatchesItsClosedForm)
{
    const CStaminaConfig config = testConfig();
    const CAttributes a = fitness(0.0f, 0.5f);
    // 0.9 - 10 s x rate 1 x lerp(4, 2, 0.5) % = 0.9 - 0.3.
    const CStaminaFunction run = staminaRecordOf("runDrainFn", 0.9f, 1.0f, seconds(100));
    EXPECT_NEAR(calculateStamina(&run, config, a, seconds(110), kDifficulty_medium, 1.0f), 0.6f, 1e-6f);
    // The rate scales time; rate 0 keeps the base, clamped to [floor, max].
    EXPECT_NEAR(calculateStamina(&run, config, a, seconds(110), kDifficulty_medium, 2.0f), 0.3f, 1e-6f);
    const CStaminaFunction high = staminaRecordOf("runDrainFn", 0.9f, 0.7f, seconds(100));
    EXPECT_EQ(calculateStamina(&high, config, a, seconds(500), kDifficulty_medium, 0.0f), 0.7f);
    // Draining ends at the difficulty's floor.
    EXPECT_EQ(calculateStamina(&run, config, a, seconds(1000), kDifficulty_medium, 1.0f), 0.1f);
    // Sprinting drains by its own rates: lerp(6, 2, 0.5) = 4 % a second.
    const CStaminaFunction sprint = staminaRecordOf("sprintDrainFn", 0.9f, 1.0f, seconds(100));
    EXPECT_NEAR(calculateStamina(&sprint, config, a, seconds(105), kDifficulty_medium, 1.0f), 0.7f, 1e-6f);
}

// Forward steps of at most the bracket, the inversion taken at the stamina
// before each step: written out on its own.
float referenceRecovery(float a, float dt, float rate, const CStaminaConfig& c, float aerobic)
{
    const float perSecond = (c.fitnessToRecoveryRate.min +
                             (c.fitnessToRecoveryRate.max - c.fitnessToRecoveryRate.min) * aerobic) *
                            0.01f;
    float left = dt * rate;
    while (left > 0.0f && a < 1.0f) {
        const float step = left < c.max_time_bracket ? left : c.max_time_bracket;
        left -= step;
        a += perSecond * (c.recoveryInversion.min + (c.recoveryInversion.max - c.recoveryInversion.min) * a) * step;
    }
    return a;
}

TEST(StaminaFunctions, RecoveryMatchesAHandIntegratedReference)
{
    const CStaminaConfig config = testConfig();
    const CAttributes a = fitness(0.25f, 0.0f);
    for (const float dt : {0.2f, 3.0f, 7.25f, 40.0f}) {
        const CStaminaFunction record = staminaRecordOf("recoveryFn", 0.2f, 1.0f, seconds(50));
        const float expected = referenceRecovery(0.2f, dt, 1.0f, config, 0.25f);
        const float got = calculateStamina(&record, config, a, Time{seconds(50).microseconds + int64_t(dt * 1e6)},
                                           kDifficulty_medium, 1.0f);
        EXPECT_NEAR(got, expected < 1.0f ? expected : 1.0f, 1e-6f) << dt;
    }
    // The ceiling caps it; a base already at 1 stays at min(base, max).
    const CStaminaFunction capped = staminaRecordOf("recoveryFn", 0.2f, 0.5f, seconds(50));
    EXPECT_EQ(calculateStamina(&capped, config, a, seconds(500), kDifficulty_medium, 1.0f), 0.5f);
    const CStaminaFunction full = staminaRecordOf("recoveryFn", 1.2f, 0.8f, seconds(50));
    EXPECT_EQ(calculateStamina(&full, config, a, seconds(51), kDifficulty_medium, 1.0f), 0.8f);
}

TEST(StaminaFunctions, RecoveryThatAddsNothingEndsAtOnce)
{
    // With no recovery rate every step adds nothing: a billion seconds at
    // steps of half a second would never end, and give the same result.
    CStaminaConfig config = testConfig();
    config.fitnessToRecoveryRate = CRange(0.0f, 0.0f);
    const CStaminaFunction record = staminaRecordOf("recoveryFn", 0.4f, 1.0f, Time{0});
    EXPECT_EQ(calculateStamina(&record, config, fitness(1.0f, 1.0f), seconds(1e9), kDifficulty_medium, 1.0f), 0.4f);
    // A bracket of 0 (a configuration never assigned one) advances nothing either.
    config = testConfig();
    config.max_time_bracket = 0.0f;
    EXPECT_EQ(calculateStamina(&record, config, fitness(1.0f, 1.0f), seconds(1e9), kDifficulty_medium, 1.0f), 0.4f);
}

TEST(StaminaFunctions, HoldKeepsItsBaseOutsideTheCeilingAndFloor)
{
    const CStaminaConfig config = testConfig();
    const CAttributes a = fitness(1.0f, 1.0f);
    for (const char* fn : {"nilFn", "instantDrainFn"}) {
        const CStaminaFunction above = staminaRecordOf(fn, 1.3f, 0.9f, seconds(1));
        EXPECT_EQ(calculateStamina(&above, config, a, seconds(60), kDifficulty_medium, 1.0f), 1.3f) << fn;
        const CStaminaFunction below = staminaRecordOf(fn, 0.05f, 0.9f, seconds(1));
        EXPECT_EQ(calculateStamina(&below, config, a, seconds(60), kDifficulty_medium, 1.0f), 0.05f) << fn;
    }
    // A name the registry lacks evaluates as hold.
    const CStaminaFunction unknown = staminaRecordOf("sleepFn", 0.42f, 1.0f, seconds(1));
    EXPECT_EQ(calculateStamina(&unknown, config, a, seconds(60), kDifficulty_medium, 1.0f), 0.42f);
    // Without a record a player is fresh.
    EXPECT_EQ(calculateStamina(nullptr, config, a, seconds(60), kDifficulty_medium, 1.0f), 1.0f);
}

TEST(StaminaFunctions, RestRecoversFromTheStaminaNow)
{
    const CStaminaConfig config = testConfig();
    const CAttributes a = fitness(0.5f, 0.5f);
    const CStaminaFunction run = staminaRecordOf("runDrainFn", 0.9f, 0.95f, seconds(100));
    const float now = calculateStamina(&run, config, a, seconds(110), kDifficulty_easy, 1.0f);
    // Rest 0: the stamina now, clamped as recovery clamps it.
    EXPECT_EQ(stamina_calculateRest(&run, config, a, seconds(110), kDifficulty_easy, 1.0f, 0.0f), now);
    EXPECT_NEAR(stamina_calculateRest(&run, config, a, seconds(110), kDifficulty_easy, 1.0f, 4.0f),
                referenceRecovery(now, 4.0f, 1.0f, config, 0.5f), 1e-6f);
    // The record's max caps the rest too; without a record the player is fresh.
    EXPECT_EQ(stamina_calculateRest(&run, config, a, seconds(110), kDifficulty_easy, 1.0f, 1e6f), 0.95f);
    EXPECT_EQ(stamina_calculateRest(nullptr, config, a, seconds(110), kDifficulty_easy, 1.0f, 5.0f), 1.0f);
}

TEST(StaminaRegistry, NamesTheHoldFunctionByItsLaterName)
{
    const CStaminaConfig config;
    EXPECT_TRUE(config.enabled);
    EXPECT_STREQ(config.registry.nameOfFunction(EStaminaFunction::Hold), "instantDrainFn");
    EXPECT_EQ(config.registry.find("nilFn", 5), EStaminaFunction::Hold);
    EXPECT_STREQ(config.registry.nameOfFunction(EStaminaFunction::Recovery), "recoveryFn");
    EXPECT_EQ(config.registry.find("recoveryFnX", 11), EStaminaFunction::None);
    // A record's name keeps its terminating zero: at most 15 characters.
    CStaminaFunction record;
    record.setName("sprintDrainFnWithTail", 21);
    EXPECT_EQ(record.nameLength(), 15);
    EXPECT_EQ(record.fn[15], 0);
}

TEST(StaminaRegistryDeathTest, ANinthFunctionStopsTheProgram)
{
    CStaminaConfig config;
    for (const char* name : {"a", "b", "c"})
        config.registry.add(name, EStaminaFunction::Hold);
    EXPECT_DEATH(config.registry.add("ninth", EStaminaFunction::Hold), "no room");
}

// ---- the process

struct ProcessWorld {
    PlayerState s;
    uint32_t records, velocity, base, current, derived, modifiers;
    CStaminaConfig config = testConfig();
    CIdSet authority;
    CIdSet active;
    CIdList players;

    ProcessWorld()
    {
        records = s.addPool<CStaminaFunction>("staminaFunctionPool");
        velocity = s.addPool<CVelocityInfo>("velocityInfoPool");
        base = s.addPool<CAttributes>("baseAttributesPool");
        current = s.addPool<CAttributes>("currentAttributesPool");
        derived = s.addPool<CDerivedAttributes>("currentDerivedAttributesPool");
        modifiers = s.addPool<CPlayerAttributeModifiers>("playerAttributeModifiersPool");
    }
    void addPlayer(uint8_t id)
    {
        players.insertSorted(id, s.ids);
        authority.insert(id);
        active.insert(id);
        *s.record<CAttributes>(base, id) = fitness(0.5f, 0.5f);
        *s.record<CAttributes>(current, id) = fitness(0.4f, 0.6f);
        CDerivedAttributes* d = s.record<CDerivedAttributes>(derived, id);
        d->walk_speed = 1.5f;
        d->jog_speed = 3.0f;
        d->run_speed = 6.0f;
        d->sprint_speed = 8.0f;
        s.record<CPlayerAttributeModifiers>(modifiers, id)->stamina = -1.0f;
        s.record<CVelocityInfo>(velocity, id);
    }
    void setSpeed(uint8_t id, float speed) { s.find<CVelocityInfo>(velocity, id)->velocity = vec2(0.0f, speed); }
    float stamina(uint8_t id) { return s.find<CPlayerAttributeModifiers>(modifiers, id)->stamina; }
    void update(CRequestList* requests, Time now, bool staminaOn = true)
    {
        CPlayerStaminaInputs inputs;
        inputs.velocityInfoPool = s.pool(velocity);
        inputs.baseAttributesPool = s.pool(base);
        inputs.currentAttributesPool = s.pool(current);
        inputs.currentDerivedAttributesPool = s.pool(derived);
        inputs.playerAttributeModifiersPool = s.pool(modifiers);
        inputs.staminaConfig = &config;
        inputs.authoritySet = &authority;
        CPlayerStaminaProcess::update(inputs, players, active, s.state, kDifficulty_medium, 1.0f, staminaOn, requests,
                                      now);
    }
    // Applies every request of the list at time, as the simulation would.
    void apply(CRequestList& requests, Time time)
    {
        for (int32_t i = 0; i < requests.count(); ++i) {
            bool write = false;
            if (requests.at(i)->accepts(time, s.ref()))
                requests.at(i)->apply(time, s.ref(), write);
        }
    }
};

std::string requestNames(const CRequestList& requests)
{
    std::string names;
    for (int32_t i = 0; i < requests.count(); ++i) {
        const CStaminaRequest* r = static_cast<const CStaminaRequest*>(requests.at(i));
        names += std::to_string(r->id()) + ":" + r->fn().c_str() + " ";
    }
    return names;
}

TEST(PlayerStaminaProcess, DisabledGivesFullStaminaAndNoRequests)
{
    ProcessWorld w;
    w.addPlayer(1);
    w.addPlayer(2);
    *w.s.record<CStaminaFunction>(w.records, 1) = staminaRecordOf("runDrainFn", 0.5f, 1.0f, seconds(1));
    w.setSpeed(2, 7.0f);
    w.config.enabled = false;
    CRequestList requests;
    w.update(&requests, seconds(30));
    EXPECT_EQ(requests.count(), 0);
    EXPECT_EQ(w.stamina(1), 1.0f);
    EXPECT_EQ(w.stamina(2), 1.0f);
}

TEST(PlayerStaminaProcess, ChoosesTheFunctionOfTheGait)
{
    ProcessWorld w;
    for (uint8_t id : {4, 5, 6, 7})
        w.addPlayer(id);
    w.setSpeed(4, 1.0f);  // walk
    w.setSpeed(5, 6.05f); // run once the epsilon is taken off
    w.setSpeed(6, 6.2f);  // sprint
    w.setSpeed(7, 9.0f);  // sprinting, but not active: recovers
    w.active.remove(7);
    CRequestList requests;
    w.update(&requests, seconds(10));
    EXPECT_EQ(requestNames(requests), "4:recoveryFn 5:runDrainFn 6:sprintDrainFn 7:recoveryFn ");
    // Records were missing: stamina 1, and the requests start from it.
    EXPECT_EQ(w.stamina(4), 1.0f);
    const CStaminaRequest* run = static_cast<const CStaminaRequest*>(requests.at(1));
    EXPECT_EQ(run->baseValue(), 1.0f);
    EXPECT_NEAR(run->value(1), 0.4f, 1e-4f); // current aerobic fitness
    EXPECT_NEAR(run->value(2), 0.6f, 1e-4f); // current anaerobic fitness

    // Applied, each record carries its function from the request's time; a
    // record a request creates starts with the ceiling 1.
    w.apply(requests, seconds(10));
    const CStaminaFunction* record = w.s.find<CStaminaFunction>(w.records, 5);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->fn, "runDrainFn");
    EXPECT_EQ(record->max, 1.0f);
    EXPECT_EQ(record->base, 1.0f);
    EXPECT_EQ(record->issueTime.microseconds, seconds(10).microseconds);

    // Idle walking without recovery_when_idle holds.
    w.config.recovery_when_idle = false;
    CRequestList later;
    w.update(&later, seconds(20));
    EXPECT_EQ(requestNames(later), "4:instantDrainFn ");
    // The runner's stamina fell by lerp(4, 2, 0.5) % a second of the base
    // attributes' anaerobic fitness over the 10 s.
    EXPECT_NEAR(w.stamina(5), 0.7f, 1e-6f);
}

TEST(PlayerStaminaProcess, AYoungFunctionStaysWhileThePlayerIsActive)
{
    ProcessWorld w;
    w.addPlayer(1);
    *w.s.record<CStaminaFunction>(w.records, 1) = staminaRecordOf("runDrainFn", 0.8f, 1.0f, seconds(10));
    w.setSpeed(1, 0.5f); // walking now
    CRequestList young;
    w.update(&young, seconds(11.5)); // issued 1.5 s ago, change_rate_time 2 s
    EXPECT_EQ(young.count(), 0);
    // Two seconds old is still in force; older is looked at again.
    CRequestList edge;
    w.update(&edge, seconds(12));
    EXPECT_EQ(edge.count(), 0);
    CRequestList old;
    w.update(&old, seconds(12.5));
    EXPECT_EQ(requestNames(old), "1:recoveryFn ");
    // A player who stopped being active is reconsidered at once.
    w.active.remove(1);
    CRequestList inactive;
    w.update(&inactive, seconds(11.5));
    EXPECT_EQ(requestNames(inactive), "1:recoveryFn ");
    // The same function as the one in force issues nothing.
    w.setSpeed(1, 6.0f);
    w.active.insert(1);
    CRequestList same;
    w.update(&same, seconds(13));
    EXPECT_EQ(same.count(), 0);
}

TEST(PlayerStaminaProcess, OnlyPlayersInAuthorityAskForAFunction)
{
    ProcessWorld w;
    w.addPlayer(1);
    w.addPlayer(2);
    w.authority.remove(2);
    *w.s.record<CStaminaFunction>(w.records, 2) = staminaRecordOf("runDrainFn", 0.8f, 1.0f, seconds(0));
    CRequestList requests;
    w.update(&requests, seconds(10));
    EXPECT_EQ(requestNames(requests), "1:recoveryFn ");
    EXPECT_NEAR(w.stamina(2), 0.5f, 1e-6f);
    // With stamina off every player is fresh and nothing is asked.
    CRequestList off;
    w.update(&off, seconds(10), false);
    EXPECT_EQ(off.count(), 0);
    EXPECT_EQ(w.stamina(2), 1.0f);
}

// ---- the request

struct RequestCase {
    const char* what;
    uint8_t id;
    const char* fn;
    bool accepted;
};

TEST(StaminaRequest, AcceptsOnlyPlayersAndRegisteredNames)
{
    const RequestCase cases[] = {
        {"a registered name", 3, "sprintDrainFn", true},
        {"the second name of hold", 3, "nilFn", true},
        {"no player", 128, "recoveryFn", false},
        {"an id beyond 127", 200, "recoveryFn", false},
        {"a name the registry lacks", 3, "sleepFn", false},
        {"a name of 16 characters", 3, "recoveryFnPadded", false},
        {"an empty name", 3, "", false},
    };
    for (const RequestCase& c : cases) {
        PlayerState s;
        s.addPool<CStaminaFunction>("staminaFunctionPool");
        CStaminaRequest* request = new CStaminaRequest(c.id, paString::fromCString(c.fn), 0.5f, 0.0f, 0.0f);
        EXPECT_EQ(request->accepts(seconds(1), s.ref()), c.accepted) << c.what;
        request->destroy();
    }
    // Without the pool, or with a pool of other records, nothing is accepted.
    PlayerState other;
    other.addPool<CAttributes>("staminaFunctionPool");
    CStaminaRequest* request = new CStaminaRequest(3, paString::fromCString("nilFn"), 0.5f, 0.0f, 0.0f);
    EXPECT_FALSE(request->accepts(seconds(1), other.ref()));
    PlayerState none;
    EXPECT_FALSE(request->accepts(seconds(1), none.ref()));
    request->destroy();
}

TEST(StaminaRequest, ApplyingRebasesTheRecordAndKeepsItsCeiling)
{
    PlayerState s;
    const uint32_t records = s.addPool<CStaminaFunction>("staminaFunctionPool");
    *s.record<CStaminaFunction>(records, 9) = staminaRecordOf("sprintDrainFnXX", 0.1f, 0.75f, seconds(1));
    CStaminaRequest* request = new CStaminaRequest(9, paString::fromCString("nilFn"), 0.62f, 0.0f, 0.0f);
    bool write = false;
    ASSERT_TRUE(request->accepts(seconds(40), s.ref()));
    request->apply(seconds(40), s.ref(), write);
    request->destroy();
    const CStaminaFunction* record = s.find<CStaminaFunction>(records, 9);
    EXPECT_STREQ(record->fn, "nilFn");
    for (int32_t i = 5; i < 16; ++i)
        EXPECT_EQ(record->fn[i], 0) << i;
    EXPECT_NEAR(record->base, 0.62f, 1e-6f);
    EXPECT_EQ(record->max, 0.75f);
    EXPECT_EQ(record->issueTime.microseconds, seconds(40).microseconds);
}

TEST(StaminaRequest, ValuesLiveOnTenThousandAndOneStepsRoundingUp)
{
    struct Case {
        float value;
        uint64_t step;
    };
    const Case cases[] = {{0.0f, 0}, {0.00004f, 1}, {0.5f, 5000}, {0.12341f, 1235}, {1.0f, 10000}, {1.7f, 10000},
                          {-0.3f, 0}};
    for (const Case& c : cases) {
        CStaminaRequest* request = new CStaminaRequest(1, paString::fromCString("nilFn"), c.value, c.value, c.value);
        for (int32_t i = 0; i < CStaminaRequest::kValueCount; ++i)
            EXPECT_EQ(request->valueStep(i), c.step) << c.value;
        EXPECT_NEAR(request->baseValue(), float(c.step) * 0.0001f, 1e-6f) << c.value;
        request->destroy();
    }
}

} // namespace
