#include "game/players/stamina/detail/paStamina.h"

#include "game/players/attributes/CAttributes.h"
#include "game/players/stamina/CStaminaFunction.h"

namespace {

float staminaLerp(float x, float y, float t) { return x + (y - x) * t; }

float floorOf(const paStaminaArguments& a)
{
    const int32_t level = int32_t(a.difficulty);
    return level >= 0 && level < kDifficultyLevelCount ? a.config->minimumStamina[level] : 0.0f;
}

float clampToCeilingAndFloor(float raw, const paStaminaArguments& a)
{
    const float capped = raw < a.ceiling ? raw : a.ceiling;
    const float floor = floorOf(a);
    return capped > floor ? capped : floor;
}

float drain(const CRange& rate, const paStaminaArguments& a)
{
    const float dt = float(Time::toSeconds(Time::subtract(a.now, a.startTime)));
    const float fitness = a.attributes->values[kAttribute_anaerobicFitness];
    return a.start - dt * a.rate * staminaLerp(rate.min, rate.max, fitness) * 0.01f;
}

float recover(const paStaminaArguments& a)
{
    const CStaminaConfig& config = *a.config;
    const float dt = float(Time::toSeconds(Time::subtract(a.now, a.startTime)));
    const float perSecond = staminaLerp(config.fitnessToRecoveryRate.min, config.fitnessToRecoveryRate.max,
                                        a.attributes->values[kAttribute_aerobicFitness]) *
                            0.01f;
    float m = dt * a.rate;
    float s = a.start;
    if (m > 0.0f) {
        while (s < 1.0f) {
            const float step = config.max_time_bracket < m ? config.max_time_bracket : m;
            m = m - step;
            const float inversion = staminaLerp(config.recoveryInversion.min, config.recoveryInversion.max, s);
            const float next = s + perSecond * inversion * step;
            // A step that adds nothing (a zero rate or bracket) would be
            // repeated for the same result until the time ran out.
            if (next == s)
                break;
            s = next;
            if (!(m > 0.0f))
                break;
        }
    }
    return s;
}

} // namespace

float evaluateStaminaFunction(EStaminaFunction function, bool hasRecord, const paStaminaArguments& a)
{
    switch (function) {
    case EStaminaFunction::RunDrain:
        return clampToCeilingAndFloor(drain(a.config->runDrainRate, a), a);
    case EStaminaFunction::SprintDrain:
        return clampToCeilingAndFloor(drain(a.config->sprintDrainRate, a), a);
    case EStaminaFunction::Recovery:
        if (!hasRecord)
            return a.start;
        return clampToCeilingAndFloor(recover(a), a);
    case EStaminaFunction::Hold:
    case EStaminaFunction::None:
        break;
    }
    return a.start;
}

float calculateStamina(const CStaminaFunction* record, const CStaminaConfig& config, const CAttributes& attributes,
                       Time now, CDifficultyLevel difficulty, float rate)
{
    if (!record)
        return 1.0f;
    const EStaminaFunction function = config.registry.find(record->fn, record->nameLength());
    const paStaminaArguments arguments{&config, &attributes, now, difficulty, record->base, record->max,
                                       record->issueTime, rate};
    return evaluateStaminaFunction(function, true, arguments);
}

float stamina_calculateRest(const CStaminaFunction* record, const CStaminaConfig& config,
                            const CAttributes& attributes, Time now, CDifficultyLevel difficulty, float rate,
                            float rest)
{
    if (!record)
        return 1.0f;
    const float s = calculateStamina(record, config, attributes, now, difficulty, rate);
    const paStaminaArguments arguments{&config, &attributes,     now, difficulty, s, record->max,
                                       Time::subtract(now, Time::fromSeconds(rest)), rate};
    return evaluateStaminaFunction(EStaminaFunction::Recovery, true, arguments);
}
