#pragma once
// Stand-in for the scene library's shader group until the library exists:
// the parameter-definition list, and nothing else. Type codes 3 to 8 are
// the texture (sampler) parameters.
#include <cstdint>

struct PShaderParameterDefinition {
    const char* name;
    int32_t typeCode;
};

class PShaderGroup {
public:
    // The definitions are the caller's and must outlive the group.
    PShaderGroup(const PShaderParameterDefinition* parameters, int32_t count) : m_parameters(parameters), m_count(count) {}

    int32_t getParameterCount() const { return m_count; }
    const PShaderParameterDefinition& getParameter(int32_t index) const { return m_parameters[index]; }

    static bool isTextureType(int32_t typeCode) { return typeCode >= 3 && typeCode <= 8; }

private:
    const PShaderParameterDefinition* m_parameters;
    int32_t m_count;
};
