#pragma once
// Shader globals: engine-side values that "custom" parameters name. A
// provider writes a global's value into a program while the back end binds:
// a global of stage 0 while a render instance is bound, one of stage 1 while
// the shader instance is bound. Globals sit in one process-wide list,
// newest first; the renderer services register theirs at start-up.
#include "engine/scene/types/PResult.h"

#include <cstdint>

struct PShaderGlobal;

class PShaderGlobalProvider {
public:
    // context: the back end's binding state; target: where the value goes.
    virtual PResult bindSourceValue(const PShaderGlobal& global, void* context, void* target) = 0;
    virtual PResult bindInstanceValue(const PShaderGlobal& global, void* context, void* target) = 0;

protected:
    ~PShaderGlobalProvider() = default;
};

struct PShaderGlobal {
    const char* name = nullptr; // not owned
    PShaderGlobal* next = nullptr;
    PShaderGlobalProvider* provider = nullptr;
    int32_t stage = 0;
};

// 17 without a name, 18 when a global of that name is registered; else the
// global goes to the head of the list, 0.
PResult registerShaderGlobal(PShaderGlobal* global);
// Takes the global off the list when it is there.
void unregisterShaderGlobal(PShaderGlobal* global);
// The registered global of exactly that name; null for none.
PShaderGlobal* findRegisteredShaderGlobal(const char* name);
// The provider's operations; 0 when the global has none.
PResult bindShaderGlobalSource(const PShaderGlobal& global, void* context, void* target);
PResult bindShaderGlobalInstance(const PShaderGlobal& global, void* context, void* target);
