#pragma once
// Stand-in for the scene library's shader instance until the library exists:
// it knows its shader group, records the sampler values set on the
// parameters it was asked to copy, and keeps a value array sized to the
// group's parameters. Nothing is drawn with them.
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderParameterArray.h"

#include <cstdint>

struct PShaderParameter {
    int32_t maxAnisotropy = 0;
    float mipBias = 0.0f;
    bool ownCopy = false; // the instance took its own copy of the parameter
};

class PShaderInstance {
public:
    // One record per parameter of the group, the caller's.
    PShaderInstance(const PShaderGroup* group, PShaderParameter* parameters)
        : m_group(group), m_parameters(parameters), m_values(group ? group->getParameterCount() : 0)
    {
    }

    const PShaderGroup* getShaderGroup() const { return m_group; }
    PShaderParameterArray& getValues() { return m_values; }
    const PShaderParameterArray& getValues() const { return m_values; }

    // Makes parameter `index` the instance's own copy and returns it; null
    // for an index the group does not have.
    PShaderParameter* makeOwnParameter(int32_t index)
    {
        if (!m_group || index < 0 || index >= m_group->getParameterCount())
            return nullptr;
        m_parameters[index].ownCopy = true;
        return &m_parameters[index];
    }

private:
    const PShaderGroup* m_group;
    PShaderParameter* m_parameters;
    PShaderParameterArray m_values;
};
