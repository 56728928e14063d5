#pragma once
// The parameter definitions a value array answers from, searched by name:
// a shader group answers from its own definitions, a shader instance from
// its group's.
#include "engine/scene/types/PResult.h"

#include <cstdint>
#include <cstring>

// One parameter of a shader group or of a program's code block (the element
// SHADERINPUTDEFINITION): its name (string store, or null), its kind and the
// data type id of its value (37 for none).
struct PShaderParameterDefinition {
    const char* name = nullptr;
    int32_t type = 51;
    int32_t format = 37;
};

// Replaces a held name (in the library's string store) with a copy of the
// text, kept when it is the very text held: 1 for a null text, 13 when it
// cannot be copied (the old name stays).
PResult replaceStoredName(const char*& held, const char* name);

// The first definition with the wanted one's name; an unnamed one matches the
// first unnamed definition of equal type and format. -1 for none.
inline int32_t findMatchingDefinition(const PShaderParameterDefinition* definitions, int32_t count,
                                      const PShaderParameterDefinition& wanted)
{
    for (int32_t i = 0; i < count; ++i) {
        const PShaderParameterDefinition& at = definitions[i];
        if (wanted.name ? at.name && std::strcmp(at.name, wanted.name) == 0
                        : !at.name && at.type == wanted.type && at.format == wanted.format)
            return i;
    }
    return -1;
}

class PParameterList {
public:
    virtual ~PParameterList() = default;
    // The definition of the index; null when there is none.
    virtual const PShaderParameterDefinition* getDefinition(int32_t index) const = 0;
    virtual int32_t getDefinitionCount() const = 0;

    // The first index from start whose name is exactly the name; -1 for a
    // null name or when none matches.
    int32_t findIndexByName(const char* name, int32_t start) const
    {
        if (!name)
            return -1;
        const int32_t count = getDefinitionCount();
        for (int32_t i = start < 0 ? 0 : start; i < count; ++i) {
            const PShaderParameterDefinition* definition = getDefinition(i);
            if (definition && definition->name && std::strcmp(definition->name, name) == 0)
                return i;
        }
        return -1;
    }
};
