#pragma once
// The two computations of the attribute update, run for each listed player
// by the job "paPlayerAttributeUpdate_job_": the current attributes from the
// base attributes and the influences on them, then the derived physical
// quantities from the current attributes. Both are pure: they read only their
// arguments and write only their output.
struct CAttributes;
struct CDerivedAttributes;
struct CGlobalAttributeModifiers;
struct CPlayerAttributeModifiers;
struct CPlayerAttributeModifiersConfig;
struct CTeamAttributeModifiers;

// Confidence, stamina, the team's difficulty (sides 1 and 2 only) and the
// weather each add a contribution proportional to the base value; gains and
// losses are summed apart, the result clamped to [0, 1], and an override
// above 0 then replaces it unclamped.
void computeCurrentAttributes(const CAttributes& base, const CPlayerAttributeModifiers& modifiers,
                              const CTeamAttributeModifiers& team, const CGlobalAttributeModifiers& global,
                              const CPlayerAttributeModifiersConfig& config, CAttributes* current);

// Gait speeds, body measures, stamina and arm speed from the current
// attributes, the modifier record's stamina and penalty indices, and the
// speed and reach blocks of the configuration. Nothing is clamped.
void computeDerivedAttributes(const CAttributes& current, CDerivedAttributes* derived,
                              const CPlayerAttributeModifiers& modifiers,
                              const CPlayerAttributeModifiersConfig& config);
