/*
 * Keeps the probe's floats in one static array and serves them to shaders through a global
 * parameter with its own provider. Setting a register changes the array alone; the values reach a
 * program when the provider is asked to bind.
 */
#include "engine/sceneasset/environment/paAmbientProbe.h"

#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/parameters/PShaderGlobal.h"

namespace {

float s_probe[kAmbientProbeRegisterCount * 4] = {};

// Writes the three registers through the program the back end is binding.
class paAmbientProbeProvider final : public PShaderGlobalProvider {
public:
    // Both bind paths ignore the value they are handed and upload the shared array, so source and
    // instance bindings give the same result.
    PResult bindSourceValue(const PShaderGlobal&, void*, void* target) override
    {
        return uploadProviderVectors(target, s_probe, kAmbientProbeRegisterCount);
    }
    PResult bindInstanceValue(const PShaderGlobal&, void*, void* target) override
    {
        return uploadProviderVectors(target, s_probe, kAmbientProbeRegisterCount);
    }
};

paAmbientProbeProvider s_probeProvider;
PShaderGlobal s_probeGlobal{"g_ambientProbe", nullptr, &s_probeProvider, 0};

} // namespace

void setAmbientProbeRegister(paAmbientProbeRegister which, const vec4& value)
{
    // Four floats per register: ground, with index 2, fills floats 8 to 11.
    float* at = &s_probe[int32_t(which) * 4];
    at[0] = value.x;
    at[1] = value.y;
    at[2] = value.z;
    at[3] = value.w;
}

vec4 ambientProbeRegister(paAmbientProbeRegister which)
{
    const float* at = &s_probe[int32_t(which) * 4];
    return vec4(at[0], at[1], at[2], at[3]);
}

void registerAmbientProbe()
{
    if (findRegisteredShaderGlobal(s_probeGlobal.name) != &s_probeGlobal)
        registerShaderGlobal(&s_probeGlobal);
}

PShaderGlobal* ambientProbeGlobal() { return &s_probeGlobal; }
