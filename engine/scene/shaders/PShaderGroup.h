#pragma once
// Stand-in for the scene library's shader group until the library exists:
// the parameter-definition list, and nothing else. Type codes 0 to 2 are the
// values the program sets (scalars, vectors, matrices), 3 to 8 the texture
// (sampler) parameters.
#include "engine/scene/shaders/PParameterList.h"

#include <cstdint>

class PShaderGroup {
public:
    // The definitions are the caller's and must outlive the group.
    PShaderGroup(const PShaderParameterDefinition* parameters, int32_t count) : m_parameters(parameters), m_count(count) {}

    int32_t getParameterCount() const { return m_count; }
    const PShaderParameterDefinition& getParameter(int32_t index) const { return m_parameters[index]; }
    // The definitions searched by name.
    PParameterList getParameterList() const { return PParameterList(m_parameters, m_count); }

    static bool isTextureType(int32_t typeCode) { return typeCode >= 3 && typeCode <= 8; }

private:
    const PShaderParameterDefinition* m_parameters;
    int32_t m_count;
};
