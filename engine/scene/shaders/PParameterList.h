#pragma once
// The parameter definitions of a shader group, searched by name. A view of
// the group's definitions: it lives no longer than the group.
#include <cstdint>
#include <cstring>

struct PShaderParameterDefinition {
    const char* name;
    int32_t typeCode;
};

class PParameterList {
public:
    PParameterList(const PShaderParameterDefinition* definitions, int32_t count)
        : m_definitions(definitions), m_count(count)
    {
    }

    int32_t getCount() const { return m_count; }
    // The first index from start whose name is exactly the name; -1 for a
    // null name or when none matches.
    int32_t findIndexByName(const char* name, int32_t start) const
    {
        if (!name)
            return -1;
        for (int32_t i = start < 0 ? 0 : start; i < m_count; ++i)
            if (m_definitions[i].name && std::strcmp(m_definitions[i].name, name) == 0)
                return i;
        return -1;
    }

private:
    const PShaderParameterDefinition* m_definitions;
    int32_t m_count;
};
