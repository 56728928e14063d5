#pragma once
// What connects a pass's programs to its shader group: per stream input of
// the vertex block (or of the fragment block without one) the index of the
// group's stream definition that feeds it, and per parameter of each block
// the index of the group's parameter definition; -1 where none fits. The
// back end keeps one per pass of a platform shader.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PShaderGroup;
class PShaderGroupPass;
class PShaderProgramCode;

class PShaderPassMaps {
public:
    PShaderPassMaps() = default;
    ~PShaderPassMaps();
    PShaderPassMaps(const PShaderPassMaps&) = delete;
    PShaderPassMaps& operator=(const PShaderPassMaps&) = delete;

    // 0 or 13. A stream input matches the definition named like the part of
    // its name after the last '.', else the first of its render type.
    PResult buildStreamMap(const PShaderGroup& group);
    // 0 or 13. A parameter matches the definition of its name; an unnamed
    // one the first unnamed definition of equal type and format.
    PResult buildVertexParameterMap(const PShaderGroup& group);
    PResult buildFragmentParameterMap(const PShaderGroup& group);
    // The block pointers and the three maps; 0 or 13.
    PResult copyFrom(const PShaderPassMaps& other);
    // 22 when a block's parameter or stream count differs from its map's.
    PResult validate() const;

    const PShaderGroupPass* pass = nullptr;
    const PShaderProgramCode* vertexBlock = nullptr;
    const PShaderProgramCode* fragmentBlock = nullptr;
    uint32_t* streamMap = nullptr;
    uint32_t streamMapCount = 0;
    uint32_t* vertexParameterMap = nullptr;
    uint32_t vertexParameterMapCount = 0;
    uint32_t* fragmentParameterMap = nullptr;
    uint32_t fragmentParameterMapCount = 0;

private:
    static PResult resizeMap(uint32_t** map, uint32_t* count, uint32_t wanted);
    static PResult buildParameterMap(const PShaderGroup& group, const PShaderProgramCode* block, uint32_t** map,
                                     uint32_t* count);
};
