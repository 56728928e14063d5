/*
 * Builds the lookup tables that lead from a program block's inputs to a shader group's
 * definitions. The caller sets the block pointers first, then the build methods size each map to
 * its block's counts and fill it with definition indexes. A map is tied to the counts it was built
 * for, which validate compares later. The maps are owned here; the pass and the blocks are only
 * pointed to.
 */
#include "engine/scene/shaders/PShaderPassMaps.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderProgram.h"

#include <cstring>

namespace {

// The unsigned form of -1; it marks an input that no definition of the group fits.
constexpr uint32_t kNoDefinition = 0xffffffffu;

} // namespace

PShaderPassMaps::~PShaderPassMaps()
{
    sceneFree(streamMap);
    sceneFree(vertexParameterMap);
    sceneFree(fragmentParameterMap);
}

// Does not carry old entries over, so the caller must refill the whole map after a resize. A
// wanted count of 0 leaves a null map.
PResult PShaderPassMaps::resizeMap(uint32_t** map, uint32_t* count, uint32_t wanted)
{
    if (wanted == *count)
        return kPOk;
    uint32_t* grown = nullptr;
    if (wanted) {
        grown = static_cast<uint32_t*>(sceneAlloc(int64_t(wanted) * int64_t(sizeof(uint32_t))));
        if (!grown)
            return kPOutOfMemory;
    }
    // The old map goes only once the new one exists; when memory runs out, map and count still
    // belong together.
    sceneFree(*map);
    *map = grown;
    *count = wanted;
    return kPOk;
}

PResult PShaderPassMaps::buildStreamMap(const PShaderGroup& group)
{
    const PShaderProgramCode* block = vertexBlock ? vertexBlock : fragmentBlock;
    if (!block)
        return kPOk;
    if (const PResult result = resizeMap(&streamMap, &streamMapCount, block->streamCount))
        return result;
    for (uint32_t i = 0; i < block->streamCount; ++i) {
        const PShaderProgramStream& stream = block->streams[i];
        uint32_t found = kNoDefinition;
        if (stream.name) {
            // A stream named "IN.position" is looked up as "position"; a name without a dot is
            // compared whole.
            const char* dot = std::strrchr(stream.name, '.');
            const char* name = dot ? dot + 1 : stream.name;
            for (int32_t d = 0; d < group.getStreamDefinitionCount() && found == kNoDefinition; ++d) {
                const char* defined = group.getStreamDefinition(d).name;
                if (defined && std::strcmp(defined, name) == 0)
                    found = uint32_t(d);
            }
        }
        // Runs only when the name matched nothing, since the loop condition stops at once when
        // found is already set.
        for (int32_t d = 0; d < group.getStreamDefinitionCount() && found == kNoDefinition; ++d)
            if (group.getStreamDefinition(d).renderType == stream.renderType)
                found = uint32_t(d);
        streamMap[i] = found;
    }
    return kPOk;
}

PResult PShaderPassMaps::buildParameterMap(const PShaderGroup& group, const PShaderProgramCode* block, uint32_t** map,
                                           uint32_t* count)
{
    // Without a block the wanted count is 0, which frees the map and skips the loop below.
    const uint32_t wanted = block ? block->parameterCount : 0;
    if (const PResult result = resizeMap(map, count, wanted))
        return result;
    const PShaderParameterDefinition* definitions = group.getParameter(0);
    for (uint32_t i = 0; i < wanted; ++i) {
        const int32_t found = findMatchingDefinition(definitions, group.getParameterCount(), block->parameters[i]);
        (*map)[i] = found < 0 ? kNoDefinition : uint32_t(found);
    }
    return kPOk;
}

PResult PShaderPassMaps::buildVertexParameterMap(const PShaderGroup& group)
{
    return buildParameterMap(group, vertexBlock, &vertexParameterMap, &vertexParameterMapCount);
}

PResult PShaderPassMaps::buildFragmentParameterMap(const PShaderGroup& group)
{
    return buildParameterMap(group, fragmentBlock, &fragmentParameterMap, &fragmentParameterMapCount);
}

PResult PShaderPassMaps::copyFrom(const PShaderPassMaps& other)
{
    uint32_t* const* sources[3] = {&other.streamMap, &other.vertexParameterMap, &other.fragmentParameterMap};
    uint32_t** targets[3] = {&streamMap, &vertexParameterMap, &fragmentParameterMap};
    const uint32_t sourceCounts[3] = {other.streamMapCount, other.vertexParameterMapCount,
                                      other.fragmentParameterMapCount};
    uint32_t* counts[3] = {&streamMapCount, &vertexParameterMapCount, &fragmentParameterMapCount};
    for (int32_t i = 0; i < 3; ++i) {
        if (const PResult result = resizeMap(targets[i], counts[i], sourceCounts[i]))
            return result;
        if (sourceCounts[i])
            std::memcpy(*targets[i], *sources[i], size_t(sourceCounts[i]) * sizeof(uint32_t));
    }
    // Set only after all three maps were copied. The blocks are shared with the other object, not
    // duplicated.
    pass = other.pass;
    vertexBlock = other.vertexBlock;
    fragmentBlock = other.fragmentBlock;
    return kPOk;
}

PResult PShaderPassMaps::validate() const
{
    // Only counts are compared, not entries: a block with 4 parameters against a map of 3 is
    // stale.
    if (vertexBlock && vertexBlock->parameterCount != vertexParameterMapCount)
        return kPStaleLink;
    if (fragmentBlock && fragmentBlock->parameterCount != fragmentParameterMapCount)
        return kPStaleLink;
    // Must pick the same block as buildStreamMap, or the count would be held against the wrong
    // program.
    const PShaderProgramCode* streams = vertexBlock ? vertexBlock : fragmentBlock;
    if (streams && streams->streamCount != streamMapCount)
        return kPStaleLink;
    return kPOk;
}
