/*
 * Keeps, for each pass of a shader group, the program code blocks, input maps and state block that
 * Direct3D 9 drawing uses. getD3DPlatformShader() finds or makes the group's shader and calls
 * refresh(), which rebuilds passes whose programs changed and then records the group's change
 * count, so that a later call with the same count returns at once. For its own part a file holds
 * only the number of passes and empty pass elements; refresh() fills the passes from the group.
 * prepareForInterface() and releaseForInterface() walk the passes' code blocks to create and
 * remove device programs.
 */
#include "engine/scene/d3d9/PD3DShader.h"

#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/types/PElementTypes.h"

#include <array>
#include <new>
#include <string>

// Null when the pass lacks either block, and also when the counts differ: an inverted block with 5
// parameters against a vertex block with 4 is refused, because the pass keeps no separate maps for
// inverted code.
const PShaderProgramCode* PD3DPass::usableInvertedCode() const
{
    const PShaderProgramCode* normal = maps.vertexBlock;
    const PShaderProgramCode* inverted = invertedVertexCode;
    if (!inverted || !normal || inverted->parameterCount != normal->parameterCount ||
        inverted->streamCount != normal->streamCount)
        return nullptr;
    return inverted;
}

namespace {

// D3DSHADER's saved attribute: how many D3DPASS children follow, each
// holding an empty D3DSTATE.
std::array<PSavedAttribute, 1> d3dShaderFields(int32_t* passCount)
{
    return {{{0, passCount, PSavedAttribute::kCount}}};
}

} // namespace

const PElementType* PD3DShader::staticType() { return &PTypes::D3DSHADER; }
const PElementType* PD3DShader::getType() const { return &PTypes::D3DSHADER; }

PObject* PD3DShader::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PD3DShader>(pool, database, id);
}

PD3DShader::PD3DShader(PDatabase* database, const char* id) : PShader(database, id) {}

PD3DShader::~PD3DShader() { destroyPasses(); }

PD3DShader* asD3DShader(PObject* object)
{
    return object && object->isKindOf(&PTypes::D3DSHADER) ? static_cast<PD3DShader*>(object) : nullptr;
}

// The passes are built by placement new in sceneAlloc() memory, so their destructors run by hand
// before the array is freed. Pointer and count are cleared because setPassCount() goes on using
// the shader afterwards.
void PD3DShader::destroyPasses()
{
    for (uint32_t i = 0; i < m_passCount; ++i)
        m_passes[i].~PD3DPass();
    sceneFree(m_passes);
    m_passes = nullptr;
    m_passCount = 0;
}

// Shrinking to a count above 0 leaves the array in place, so references to the remaining passes
// stay valid; growing moves them, and a PD3DPass reference taken earlier then dangles. Capacity is
// not remembered: going from 4 passes to 2 and then to 3 allocates again.
PResult PD3DShader::setPassCount(uint32_t count)
{
    if (count <= m_passCount) {
        for (uint32_t i = count; i < m_passCount; ++i)
            m_passes[i].~PD3DPass();
        m_passCount = count;
        if (count == 0) {
            sceneFree(m_passes);
            m_passes = nullptr;
        }
        return kPOk;
    }
    // Both factors are widened to 64 bits first, so a large count cannot wrap the byte size into a
    // small one.
    auto* grown = static_cast<PD3DPass*>(sceneAlloc(int64_t(count) * int64_t(sizeof(PD3DPass))));
    if (!grown)
        return kPOutOfMemory;
    for (uint32_t i = 0; i < count; ++i)
        new (&grown[i]) PD3DPass();
    for (uint32_t i = 0; i < m_passCount; ++i) {
        PD3DPass& from = m_passes[i];
        PD3DPass& to = grown[i];
        to.stateFlags = from.stateFlags;
        to.states = from.states;
        to.invertedVertexCode = from.invertedVertexCode;
        // The maps change owner.
        PShaderPassMaps& a = to.maps;
        PShaderPassMaps& b = from.maps;
        a.pass = b.pass;
        a.vertexBlock = b.vertexBlock;
        a.fragmentBlock = b.fragmentBlock;
        // Swapping rather than copying leaves the old pass with the new pass's initial arrays, so
        // destroyPasses() below does not free an array that has just moved.
        std::swap(a.streamMap, b.streamMap);
        std::swap(a.streamMapCount, b.streamMapCount);
        std::swap(a.vertexParameterMap, b.vertexParameterMap);
        std::swap(a.vertexParameterMapCount, b.vertexParameterMapCount);
        std::swap(a.fragmentParameterMap, b.fragmentParameterMap);
        std::swap(a.fragmentParameterMapCount, b.fragmentParameterMapCount);
    }
    destroyPasses();
    m_passes = grown;
    m_passCount = count;
    return kPOk;
}

PResult PD3DShader::load(PFileFormat& file)
{
    int32_t passCount = 0;
    if (const PResult result = file.readAttributes(PTypes::D3DSHADER, d3dShaderFields(&passCount)))
        return result;
    if (const PResult result = setPassCount(uint32_t(passCount)))
        return result;
    if (const PResult result = PShader::load(file))
        return result;
    for (int32_t i = 0; i < passCount; ++i) {
        // The expected sequence per pass is D3DPASS, D3DSTATE, the state's end and the pass's end,
        // and the last step moves on to the following pass. The elements are only checked for
        // structure; the passes keep the default values setPassCount() gave them.
        if (file.currentType() != &PTypes::D3DPASS)
            return kPCorrupt;
        file.nextElement(true);
        if (file.currentType() != &PTypes::D3DSTATE)
            return kPCorrupt;
        file.nextElement(true); // the state's end
        file.nextElement(true); // the pass's end
        if (file.currentType() != &PTypes::END_MARKER)
            return kPCorrupt;
        file.nextElement(true);
    }
    return kPOk;
}

PResult PD3DShader::save(PFileFormat& file)
{
    int32_t passCount = int32_t(m_passCount);
    PResult result = file.writeAttributes(PTypes::D3DSHADER, d3dShaderFields(&passCount));
    if (result == kPOk)
        result = PShader::save(file);
    for (uint32_t i = 0; i < m_passCount && result == kPOk; ++i) {
        result = file.beginElement(&PTypes::D3DPASS);
        if (result == kPOk)
            result = file.writeAttributeElement(PTypes::D3DSTATE, {});
        if (result == kPOk)
            result = file.endElement(&PTypes::D3DPASS);
    }
    return result;
}

PResult PD3DShader::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PShader::copyInto(target, context))
        return result;
    PD3DShader* copy = asD3DShader(target);
    if (!copy)
        return kPWrongType;
    if (copy->setPassCount(m_passCount) != kPOk || copy->m_passCount < m_passCount)
        return kPOutOfRange;
    // Code blocks and the group pass are shared by pointer, not cloned, while the maps are copied
    // because each pass owns its arrays. An error here returns with the earlier passes already
    // copied.
    for (uint32_t i = 0; i < m_passCount; ++i) {
        PD3DPass& to = copy->m_passes[i];
        const PD3DPass& from = m_passes[i];
        to.stateFlags = from.stateFlags;
        to.states = from.states;
        to.invertedVertexCode = from.invertedVertexCode;
        to.maps.pass = from.maps.pass;
        if (const PResult result = to.maps.copyFrom(from.maps))
            return result;
    }
    // With the same change count, refresh() on the copy takes the copied maps as current until the
    // group's count moves.
    copy->m_groupChangeCount = m_groupChangeCount;
    return kPOk;
}

PResult PD3DShader::onLinksResolved()
{
    for (uint32_t i = 0; i < m_passCount; ++i)
        if (m_passes[i].maps.validate() != kPOk)
            return kPStaleLink;
    return kPOk;
}

PResult PD3DShader::setStreamCount(uint32_t count)
{
    storeStreamCount(count);
    return kPOk;
}

PResult PD3DShader::setParameterCount(uint32_t count)
{
    storeParameterCount(count);
    return kPOk;
}

// ------------------------------------------------------------ refresh

namespace {

// Order of preference is an HLSL program block, then HLSL source, then Cg source; null when the
// program is null or has none of them.
const PShaderProgramCode* pickProgramCode(const PShaderProgram* program)
{
    if (!program)
        return nullptr;
    const PShaderProgramCode* block = program->findCodeBlock(PD3DCodeTypes::hlslProgram());
    if (!block)
        block = program->findCodeBlock(PD3DCodeTypes::hlslSource());
    if (!block)
        block = program->findCodeBlock(PD3DCodeTypes::cgSource());
    return block;
}

// Runs the code handlers on a block that still needs them and merges the
// program's streams and parameters into the group.
void reflectIntoGroup(PShaderGroup* group, PShaderProgram* program, const PShaderProgramCode* block)
{
    // kNoInputs marks a block that still has to be processed. It is cleared at the end, so a block
    // used by several passes, or met again in a later refresh, is not merged twice.
    if (!block || !program || !(block->flags & PShaderProgramCode::kNoInputs))
        return;
    auto* writable = const_cast<PShaderProgramCode*>(block);
    processCodeBlock(*writable);
    group->mergeStreamDefinitions(&program, 1);
    group->mergeParameterDefinitions(&program, 1);
    writable->flags &= ~PShaderProgramCode::kNoInputs;
}

} // namespace

void PD3DShader::refresh(PShaderGroup* group)
{
    if (!group || m_groupChangeCount == int32_t(group->getChangeCount()))
        return;
    // When the passes cannot be allocated the stored change count stays as it was, so the next
    // call tries again.
    if (int32_t(m_passCount) != group->getPassCount() && setPassCount(uint32_t(group->getPassCount())) != kPOk)
        return;
    for (uint32_t i = 0; i < m_passCount; ++i) {
        PD3DPass& pass = m_passes[i];
        PShaderGroupPass& groupPass = group->getPass(int32_t(i));
        pass.stateFlags = groupPass.flags;
        const PShaderProgramCode* vertex = pickProgramCode(groupPass.vertexProgram);
        const PShaderProgramCode* fragment = pickProgramCode(groupPass.fragmentProgram);
        const PShaderProgramCode* inverted =
            groupPass.vertexProgram ? groupPass.vertexProgram->findCodeBlock(PD3DCodeTypes::hlslProgramInverted())
                                    : nullptr;
        // The address of the group pass is compared too, because maps.pass points into the group
        // and has to follow when the pass is stored elsewhere.
        const bool changed = vertex != pass.maps.vertexBlock || fragment != pass.maps.fragmentBlock ||
                             inverted != pass.invertedVertexCode || pass.maps.pass != &groupPass;
        if (changed) {
            // Inputs are merged before the maps are built, since the maps lead from program inputs
            // to the group's definitions and need those definitions to exist.
            reflectIntoGroup(group, groupPass.vertexProgram, vertex);
            reflectIntoGroup(group, groupPass.vertexProgram, inverted);
            reflectIntoGroup(group, groupPass.fragmentProgram, fragment);
        }
        // Maps that no longer fit their blocks are rebuilt as well: a
        // stale map would index past a block's lists.
        if (changed || pass.maps.validate() != kPOk) {
            // The build calls below receive only the group, so the blocks have to be in the maps
            // before them.
            pass.maps.pass = &groupPass;
            pass.maps.vertexBlock = vertex;
            pass.maps.fragmentBlock = fragment;
            pass.invertedVertexCode = inverted;
            pass.maps.buildStreamMap(*group);
            pass.maps.buildVertexParameterMap(*group);
            pass.maps.buildFragmentParameterMap(*group);
        }
        pass.states.fromPass(groupPass);
    }
    // Read again after the loop: merging definitions may itself move the group's count, and
    // storing the earlier value would then cause another full refresh.
    m_groupChangeCount = int32_t(group->getChangeCount());
}

PD3DShader* getD3DPlatformShader(PShaderGroup* group)
{
    if (!group)
        return nullptr;
    PD3DShader* shader = nullptr;
    for (PShader* at = group->firstShader(); at && !shader; at = at->getNext())
        shader = asD3DShader(at);
    if (!shader) {
        PDatabase* database = group->getDatabase();
        // The group's id is data: the name is made unique literally.
        const std::string wanted = std::string("D3DShader_") + (group->getId() ? group->getId() : "");
        PUniqueName name(database, wanted.c_str());
        if (!name.getText())
            return nullptr;
        PResult result = kPOk;
        shader = asD3DShader(database->createAndAdd(&PTypes::D3DSHADER, name.getText(), &result));
        if (!shader)
            return nullptr;
        if (group->addShader(shader) != kPOk)
            return nullptr;
    }
    shader->refresh(group);
    return shader;
}

// ------------------------------------------------------------ interfaces

PResult PD3DShader::prepareForInterface(PRenderInterface* renderer)
{
    auto* d3d = dynamic_cast<PD3DRenderInterface*>(renderer);
    if (!d3d)
        return kPOk;
    for (uint32_t i = 0; i < m_passCount; ++i) {
        const PD3DPass& pass = m_passes[i];
        const PShaderProgramCode* blocks[3] = {pass.maps.vertexBlock, pass.invertedVertexCode,
                                               pass.maps.fragmentBlock};
        for (const PShaderProgramCode* block : blocks) {
            // A block that already has a program for this interface is skipped, so the call can be
            // repeated. An error below returns without undoing the programs made before it.
            if (!block || block->findPlatformProgram(d3d->getId()))
                continue;
            PResult result = kPOk;
            PD3DProgram::create(d3d, const_cast<PShaderProgramCode*>(block), &result);
            if (result != kPOk)
                return result;
        }
    }
    return kPOk;
}

PResult PD3DShader::releaseForInterface(int32_t interfaceId)
{
    for (uint32_t i = 0; i < m_passCount; ++i) {
        const PD3DPass& pass = m_passes[i];
        const PShaderProgramCode* blocks[3] = {pass.maps.vertexBlock, pass.invertedVertexCode,
                                               pass.maps.fragmentBlock};
        // Covers the same three blocks as prepareForInterface(), so inverted code loses its
        // program even where usableInvertedCode() would refuse to use it.
        for (const PShaderProgramCode* block : blocks)
            if (block)
                const_cast<PShaderProgramCode*>(block)->removePlatformProgram(uint32_t(interfaceId));
    }
    return kPOk;
}
