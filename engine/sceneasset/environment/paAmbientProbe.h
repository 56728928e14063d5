#pragma once
// The process-wide ambient probe: twelve floats, three vec4 registers in
// the order sky, horizon, ground, which every shader with the global
// "g_ambientProbe" reads. The lighting writes them; the global's upload
// writes them into three consecutive constant registers of the program
// when the back end binds a render instance. Main thread only.
#include "engine/core/math/paVector.h"

#include <cstdint>

struct PShaderGlobal;

enum paAmbientProbeRegister : int32_t { kAmbientProbeSky = 0, kAmbientProbeHorizon = 1, kAmbientProbeGround = 2 };
constexpr int32_t kAmbientProbeRegisterCount = 3;

void setAmbientProbeRegister(paAmbientProbeRegister which, const vec4& value);
vec4 ambientProbeRegister(paAmbientProbeRegister which);

// Registers "g_ambientProbe" with the scene library's shader globals (stage
// 0); later calls do nothing. Start-up calls it once, before shaders load,
// so their "g_ambientProbe" parameters become the global.
void registerAmbientProbe();
// The global itself (registered or not): the value a lit instance's
// "g_ambientProbe" parameter is given.
PShaderGlobal* ambientProbeGlobal();
