/*
 * Manages the definitions, default values, passes and shader list of one material kind, and moves
 * them to and from files, clones and compiled programs. Counts come first: the count setters size
 * the arrays, and the definition setters, loaders and cloners then fill slots that already exist.
 * The parameter count is held by the default values and not beside the definitions, so those two
 * arrays have to change together. Changing a parameter or stream count is also passed on to the
 * shaders linked under the group. Loading and saving walk the same sequence of elements, so a
 * change to one needs the same change in the other.
 */
#include "engine/scene/shaders/PShaderGroup.h"

#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/scene/parameters/PShaderInputFile.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/render/PLayer.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"

#include <array>
#include <cstring>
#include <new>

namespace {

// SHADERGROUP's attributes in declaration order.
enum GroupAttribute : int32_t {
    // save() uses these values as indexes into its array of counts, so the order here, the order
    // there and the order of the element's attributes must agree. A new attribute has to be added
    // in the same place in each.
    kGroupParameterCount,
    kGroupParameterSavedCount,
    kGroupParameterStreamCount,
    kGroupInstancesRequireSorting,
    kGroupDefaultRenderSortPriority,
    kGroupPassCount,
};

// Seed of the hash over fragment program ids in collectProgramDefinitions(). Another value would
// give the same programs different sort priorities.
constexpr uint32_t kSortHashStart = 1973;

uint32_t groupAttribute(int32_t index) { return PTypes::SHADERGROUP.attributeId(index); }

// A count from a file: present, not negative, and no more than the bytes
// that could describe it.
bool readGroupCount(PFileFormat& file, int32_t attribute, int32_t* count)
{
    // The upper bound stops a damaged file from asking for a huge array: with 200 bytes left, a
    // count of 201 is refused before anything is allocated. The count is written before it is
    // checked, so the caller must not use it after false.
    return file.getAttribute(groupAttribute(attribute), count) && *count >= 0 && *count <= file.bytesLeft();
}

// The part of a stream name after its last '.'.
const char* streamShortName(const char* name)
{
    // "a.b.position" gives "position", and a name without a dot comes back whole. The result
    // points into the argument and lives only as long as it does.
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

// SHADERINPUTDEFINITION's saved attributes: a parameter's name, its type
// (which a file must give) and its data format.
struct DefinitionFields {
    const char* name = nullptr;
    const char* type = nullptr;
    const char* format = nullptr;

    // The list holds the addresses of this object's members, so reading fills the fields through
    // it and the object must outlive the list. Loading and saving share it, which keeps the
    // attribute indexes the same both ways.
    std::array<PSavedAttribute, 3> list()
    {
        return {{{0, &name, PSavedAttribute::kOptional}, {1, &type}, {2, &format, PSavedAttribute::kOptional}}};
    }
};

} // namespace

// ------------------------------------------------------------------ definitions

PResult loadParameterDefinition(PFileFormat& file, PShaderParameterDefinition& definition)
{
    const PElementType& element = PTypes::SHADERINPUTDEFINITION;
    if (file.currentType() != &element)
        return kPCorrupt;
    DefinitionFields fields;
    if (const PResult result = file.readAttributes(element, fields.list()))
        return result;
    // The new name is copied before the definition is touched, so running out of memory leaves the
    // old name, type and format in place. A file without a name leaves the copy null, and the
    // definition then becomes nameless.
    const char* copy = nullptr;
    if (fields.name && !(copy = PStringStore::library().copy(fields.name)))
        return kPOutOfMemory;
    definition.format = fields.format ? int32_t(PDataType::findByName(fields.format)) : int32_t(PDataType::kUnknown);
    definition.type = PShaderParameterTypes::find(fields.type);
    PStringStore::library().free(definition.name);
    definition.name = copy;
    skipShaderChild(file);
    return kPOk;
}

PResult saveParameterDefinition(PFileFormat& file, const PShaderParameterDefinition& definition)
{
    // A vertex texture is written under the name of a plain 2D texture, so the file does not
    // record the difference and a reader gets kPParamTexture2D back.
    const int32_t type = definition.type == kPParamVertexTexture ? int32_t(kPParamTexture2D) : definition.type;
    const char* typeName = PShaderParameterTypes::name(type);
    const PDataType* format =
        definition.format != int32_t(PDataType::kUnknown) ? PDataType::get(uint32_t(definition.format)) : nullptr;
    // An unknown data format is passed as null, and the loader turns an absent format back into
    // kUnknown. A type without a name is written as "unknown", since the type attribute is not
    // optional.
    DefinitionFields fields{definition.name, typeName ? typeName : "unknown", format ? format->name : nullptr};
    return file.writeAttributeElement(PTypes::SHADERINPUTDEFINITION, fields.list());
}

// ------------------------------------------------------------------ group

PShaderGroupDefaults::PShaderGroupDefaults(PShaderGroup* group) : PShaderParameterArray(group), m_group(group) {}

const PShaderParameterDefinition* PShaderGroupDefaults::getDefinition(int32_t index) const
{
    // The values keep no definitions of their own. Any index outside the group's current parameter
    // count gives null through getParameter().
    return m_group->getParameter(index);
}

const PElementType* PShaderGroup::staticType() { return &PTypes::SHADERGROUP; }
const PElementType* PShaderGroup::getType() const { return &PTypes::SHADERGROUP; }

PObject* PShaderGroup::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PShaderGroup>(pool, database, id);
}

PShaderGroup::PShaderGroup(PDatabase* database, const char* id)
    : PObject(database, id), m_defaultValues(this), m_layerMask(PLayer::defaultMask())
{
}

PShaderGroup::~PShaderGroup()
{
    // The head moves on before the shader is deleted, so the list never starts at a destroyed
    // shader. The link and the ownership by this group are cleared first, so the shader no longer
    // refers to either when its destructor runs.
    while (PShader* shader = m_shaders) {
        m_shaders = shader->m_next;
        shader->m_next = nullptr;
        if (shader->getOwner() == this)
            shader->setOwner(nullptr);
        delete shader;
    }
    // The count has to be read before the resize, because getParameterCount() asks the default
    // values and would answer 0 afterwards, leaving the definitions' names unfreed.
    const int32_t parameters = getParameterCount();
    m_defaultValues.resize(0);
    for (int32_t i = 0; i < parameters; ++i)
        PStringStore::library().free(m_parameterDefinitions[i].name);
    freePasses(m_passes, m_passCount);
    m_passes = nullptr;
    m_passCount = 0;
    for (int32_t i = 0; i < m_streamDefinitionCount; ++i)
        PStringStore::library().free(m_streamDefinitions[i].name);
    sceneFree(m_streamDefinitions);
    sceneFree(m_parameterDefinitions);
}

// No destructor runs on the passes; releaseLinks() is what lets go of the things they hold before
// the block is freed. The count must therefore match the array.
void PShaderGroup::freePasses(PShaderGroupPass* passes, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        passes[i].releaseLinks();
    sceneFree(passes);
}

void PShaderGroup::releaseUserData()
{
    PObject::releaseUserData();
    // Only links are dropped here. The definitions, the counts and the pass array itself stay, so
    // the destructor can still walk them afterwards.
    m_defaultValues.releaseLinks();
    for (int32_t i = 0; i < m_passCount; ++i)
        m_passes[i].releaseLinks();
}

PResult PShaderGroup::setParameterCount(int32_t count)
{
    if (count < 0)
        return kPOutOfRange;
    const int32_t old = getParameterCount();
    if (count != old) {
        // Growing builds a second array and leaves the current one untouched until the defaults
        // have been resized, so a failure up to that point changes nothing. Shrinking works in the
        // current array and needs no memory for definitions.
        PShaderParameterDefinition* definitions = m_parameterDefinitions;
        if (count > old) {
            definitions = static_cast<PShaderParameterDefinition*>(
                sceneAlloc(int64_t(count) * int64_t(sizeof(PShaderParameterDefinition))));
            if (!definitions)
                return kPOutOfMemory;
            // Existing entries are copied with their name pointers, which hands the names to the
            // new array. That is why the old block is later freed without freeing its names.
            for (int32_t i = 0; i < count; ++i)
                new (&definitions[i]) PShaderParameterDefinition(i < old ? m_parameterDefinitions[i]
                                                                          : PShaderParameterDefinition{});
        }
        // This call is the point of no return: it changes what getParameterCount() reports. On
        // failure just the new block is freed, because its names still belong to the old array.
        if (const PResult result = m_defaultValues.resize(count)) {
            if (definitions != m_parameterDefinitions)
                sceneFree(definitions);
            return result;
        }
        // Going from 5 to 3 frees the names in slots 3 and 4 and blanks both. When growing, this
        // loop has nothing to do.
        for (int32_t i = count; i < old; ++i) {
            PStringStore::library().free(m_parameterDefinitions[i].name);
            m_parameterDefinitions[i] = PShaderParameterDefinition{};
        }
        if (definitions != m_parameterDefinitions)
            sceneFree(m_parameterDefinitions);
        m_parameterDefinitions = definitions;
        if (count == 0) {
            sceneFree(m_parameterDefinitions);
            m_parameterDefinitions = nullptr;
        }
    }
    PResult first = kPOk;
    // The shaders are told even when the count did not change. One that fails does not keep the
    // rest from being told, and the group's own new size stands although an error is returned.
    for (PShader* shader = m_shaders; shader; shader = shader->m_next) {
        const PResult result = shader->setParameterCount(uint32_t(count));
        if (first == kPOk)
            first = result;
    }
    return first;
}

PResult PShaderGroup::setStreamDefinitionCount(int32_t count)
{
    if (count < 0)
        return kPOutOfRange;
    const int32_t old = m_streamDefinitionCount;
    if (count > old) {
        auto* definitions = static_cast<PShaderStreamDefinition*>(
            sceneAlloc(int64_t(count) * int64_t(sizeof(PShaderStreamDefinition))));
        if (!definitions)
            return kPOutOfMemory;
        // As with the parameters, name pointers move to the new array and the old block is freed
        // without them. Slots from the old count upward start empty.
        for (int32_t i = 0; i < count; ++i)
            new (&definitions[i]) PShaderStreamDefinition(i < old ? m_streamDefinitions[i] : PShaderStreamDefinition{});
        sceneFree(m_streamDefinitions);
        m_streamDefinitions = definitions;
    } else {
        // Dropped slots lose their names but are not blanked, so nothing may read at or beyond the
        // count. Growing again copies just the slots below it and builds the others anew.
        for (int32_t i = count; i < old; ++i)
            PStringStore::library().free(m_streamDefinitions[i].name);
        if (count == 0) {
            sceneFree(m_streamDefinitions);
            m_streamDefinitions = nullptr;
        }
    }
    m_streamDefinitionCount = count;
    PResult first = kPOk;
    for (PShader* shader = m_shaders; shader; shader = shader->m_next) {
        const PResult result = shader->setStreamCount(uint32_t(count));
        if (first == kPOk)
            first = result;
    }
    return first;
}

PResult PShaderGroup::setStreamDefinition(int32_t index, const char* name, PRenderType* renderType)
{
    if (index < 0 || index >= m_streamDefinitionCount)
        return kPOutOfRange;
    PShaderStreamDefinition& definition = m_streamDefinitions[index];
    // The name goes first because it is the step that can fail; the render type changes only once
    // the name is stored.
    if (const PResult result = replaceStoredName(definition.name, name))
        return result;
    definition.renderType = renderType;
    return kPOk;
}

PResult PShaderGroup::setParameterDefinition(int32_t index, const char* name, int32_t type, int32_t format)
{
    if (index < 0 || index >= getParameterCount())
        return kPOutOfRange;
    PShaderParameterDefinition& definition = m_parameterDefinitions[index];
    // A null name is refused here, so code that handles nameless parameters writes type and format
    // straight into the slot instead. On failure both keep their old values.
    if (const PResult result = replaceStoredName(definition.name, name))
        return result;
    definition.type = type;
    definition.format = format;
    return kPOk;
}

PResult PShaderGroup::setPassCount(int32_t count)
{
    if (count < 0)
        return kPOutOfRange;
    // Asking for the present count keeps the passes exactly as they are; it does not reset them to
    // defaults.
    if (count == m_passCount)
        return kPOk;
    PShaderGroupPass* passes = nullptr;
    if (count > 0) {
        passes = static_cast<PShaderGroupPass*>(sceneAlloc(int64_t(count) * int64_t(sizeof(PShaderGroupPass))));
        if (!passes)
            return kPOutOfMemory;
        // Passes are cloned rather than moved, since the old ones release their links when freed.
        // Going from 3 to 2 clones passes 0 and 1 and then releases three. References obtained
        // from getPass() are no longer valid after a change of count.
        for (int32_t i = 0; i < count; ++i) {
            new (&passes[i]) PShaderGroupPass;
            passes[i].group = this;
        }
        const int32_t kept = count < m_passCount ? count : m_passCount;
        for (int32_t i = 0; i < kept; ++i)
            m_passes[i].cloneInto(passes[i], plainCloneContext());
    }
    freePasses(m_passes, m_passCount);
    m_passes = passes;
    m_passCount = count;
    return kPOk;
}

void PShaderGroup::unlinkShader(PShader* shader)
{
    // Walking the address of each link lets the head and a later shader be removed by the same
    // assignment. A shader that is not in the list changes nothing.
    for (PShader** at = &m_shaders; *at; at = &(*at)->m_next) {
        if (*at == shader) {
            *at = shader->m_next;
            shader->m_next = nullptr;
            return;
        }
    }
}

PResult PShaderGroup::addShader(PShader* shader)
{
    if (!shader)
        return kPNullPointer;
    // The shader's next link is overwritten, so it must not be in another group's list at this
    // point. It is already linked when setGroup() runs, and errors other than kPInvalid leave it
    // linked.
    shader->m_next = m_shaders;
    m_shaders = shader;
    const PResult result = shader->setGroup(this);
    // A refused shader left in the list would be destroyed twice: by the
    // group and by its own database.
    if (result == kPInvalid)
        unlinkShader(shader);
    return result;
}

PResult PShaderGroup::resolveDefinition(int32_t index)
{
    PShaderParameterDefinition& definition = m_parameterDefinitions[index];
    // Custom and nameless parameters never link to a shared object. Finding no object of that name
    // is not an error either; the default then keeps its own value.
    if (definition.type == kPParamCustom || !definition.name)
        return kPOk;
    PShaderParameterObject* object = findParameterObject(definition.name);
    if (!object)
        return kPOk;
    // The shared object decides type and format, overriding what the file or program declared, and
    // the definition is updated before the link is made.
    const PShaderParameterValue& shared = object->getValue();
    definition.type = shared.type;
    definition.format = shared.format;
    if (const PResult result = m_defaultValues.linkToObject(index, object, plainCloneContext()))
        return result;
    const PShaderParameterValue* value = m_defaultValues.getValue(index);
    // The sampler travels the other way, from this group's default into the shared object. When
    // several groups name the same object, the one resolved last sets it.
    if (PShaderParameterTypes::isTexture(definition.type) && value)
        object->getValue().value.texture.sampler = value->value.texture.sampler;
    return kPOk;
}

PResult PShaderGroup::resolveParameterObjects()
{
    // A default that cannot be linked does not hold up the ones after it, and the caller still
    // gets success.
    for (int32_t i = 0; i < getParameterCount(); ++i)
        resolveDefinition(i);
    return kPOk;
}

PResult PShaderGroup::mergeStreamDefinitions(PShaderProgram* const* programs, int32_t count)
{
    for (int32_t p = 0; p < count; ++p) {
        for (uint32_t b = 0; b < programs[p]->getCodeCount(); ++b) {
            const PShaderProgramCode& block = programs[p]->getCodeBlock(int32_t(b));
            for (uint32_t s = 0; s < block.streamCount; ++s) {
                const PShaderProgramStream& stream = block.streams[s];
                if (!stream.name)
                    continue;
                const char* name = streamShortName(stream.name);
                bool known = false;
                // Short name and render type must both match, so one name used with two render
                // types produces two definitions. The count grows during the merge, so streams
                // added by earlier blocks are found here too.
                for (int32_t d = 0; d < m_streamDefinitionCount && !known; ++d)
                    known = m_streamDefinitions[d].name && std::strcmp(m_streamDefinitions[d].name, name) == 0 &&
                            m_streamDefinitions[d].renderType == stream.renderType;
                if (known)
                    continue;
                const int32_t at = m_streamDefinitionCount;
                if (const PResult result = setStreamDefinitionCount(at + 1))
                    return result;
                // The slot has to exist before it can be named. If naming fails, the count goes
                // back down so that no empty definition is left at the end.
                if (setStreamDefinition(at, name, stream.renderType) != kPOk) {
                    setStreamDefinitionCount(at);
                    return kPOutOfMemory;
                }
            }
        }
    }
    return kPOk;
}

PResult PShaderGroup::mergeParameterDefinitions(PShaderProgram* const* programs, int32_t count)
{
    for (int32_t p = 0; p < count; ++p) {
        for (uint32_t b = 0; b < programs[p]->getCodeCount(); ++b) {
            const PShaderProgramCode& block = programs[p]->getCodeBlock(int32_t(b));
            for (uint32_t i = 0; i < block.parameterCount; ++i) {
                const PShaderParameterDefinition& parameter = block.parameters[i];
                if (findMatchingDefinition(m_parameterDefinitions, getParameterCount(), parameter) >= 0)
                    continue;
                const int32_t at = getParameterCount();
                if (const PResult result = setParameterCount(at + 1))
                    return result;
                // This reference is taken after the count has grown, because growing replaces the
                // array and an earlier one would point into freed memory.
                PShaderParameterDefinition& definition = m_parameterDefinitions[at];
                if (parameter.name && setParameterDefinition(at, parameter.name, parameter.type, parameter.format)) {
                    setParameterCount(at);
                    return kPOutOfMemory;
                }
                // For a named parameter this repeats what the setter did; a nameless one skips the
                // setter and gets its type and format here.
                definition.type = parameter.type;
                definition.format = parameter.format;
            }
        }
    }
    for (int32_t i = 0; i < getParameterCount(); ++i) {
        const PShaderParameterDefinition& definition = m_parameterDefinitions[i];
        if (!definition.name)
            continue;
        // This covers the definitions that were there before the merge as well as the new ones. A
        // custom parameter that already has a value goes to resolveDefinition(), which leaves it
        // alone; one without a value is pointed at the registered global of its name, if there is
        // one.
        if (definition.type != kPParamCustom || m_defaultValues.getValue(i)) {
            resolveDefinition(i);
        } else if (PShaderGlobal* global = findRegisteredShaderGlobal(definition.name)) {
            if (const PResult result = m_defaultValues.setPointerValue(i, global, kPParamCustom, definition.format))
                return result;
        }
    }
    return kPOk;
}

PResult PShaderGroup::collectProgramDefinitions()
{
    PShaderProgram* programs[2 * 16];
    PShaderProgram** list = programs;
    // Each pass uses at most two programs, so the local array of 32 serves up to 16 passes; 17
    // passes could need 34 entries and take an allocated list.
    if (m_passCount * 2 > int32_t(sizeof programs / sizeof *programs)) {
        list = static_cast<PShaderProgram**>(sceneAlloc(int64_t(m_passCount) * 2 * int64_t(sizeof *list)));
        if (!list)
            return kPOutOfMemory;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < m_passCount; ++i) {
        PShaderProgram* used[2] = {m_passes[i].vertexProgram, m_passes[i].fragmentProgram};
        for (PShaderProgram* program : used) {
            // A null program counts as seen and is skipped. A program shared by several passes is
            // listed once, so its blocks are merged once.
            bool seen = !program;
            for (int32_t k = 0; k < count && !seen; ++k)
                seen = list[k] == program;
            if (!seen)
                list[count++] = program;
        }
    }
    PResult result = mergeStreamDefinitions(list, count);
    if (result == kPOk)
        result = mergeParameterDefinitions(list, count);
    if (list != programs)
        sceneFree(list);
    if (result != kPOk)
        return result;
    for (int32_t i = 0; i < m_passCount; ++i) {
        const PShaderProgram* fragment = m_passes[i].fragmentProgram;
        if (!fragment || !fragment->getId())
            continue;
        // Only the low five bits of each character count, so upper and lower case letters hash
        // alike. For the id "A" the result is 1973 * 33 + 1 = 65110, which turns the default
        // priority 0x80000000 into 0x8000FE56.
        uint32_t hash = kSortHashStart;
        for (const char* c = fragment->getId(); *c; ++c)
            hash = hash * 33 + (uint32_t(uint8_t(*c)) & 31);
        // Exclusive or makes the order of passes irrelevant, but two passes with the same fragment
        // id cancel out. It also builds on the present priority, so a second call with the same
        // passes takes the first one's effect back.
        m_defaultRenderSortPriority ^= hash;
    }
    return kPOk;
}

// ------------------------------------------------------------------ files

PResult PShaderGroup::load(PFileFormat& file)
{
    int32_t sorting = 0;
    // This attribute may be absent, and the group then keeps its present setting; the ones below
    // are required.
    if (file.getAttribute(groupAttribute(kGroupInstancesRequireSorting), &sorting))
        m_instancesRequireSorting = uint8_t(sorting);
    int32_t parameterCount = 0;
    int32_t savedCount = 0;
    int32_t streamCount = 0;
    int32_t passCount = 0;
    int32_t priority = 0;
    if (!readGroupCount(file, kGroupParameterCount, &parameterCount) ||
        !readGroupCount(file, kGroupParameterSavedCount, &savedCount) ||
        !readGroupCount(file, kGroupParameterStreamCount, &streamCount) ||
        !file.getAttribute(groupAttribute(kGroupDefaultRenderSortPriority), &priority) ||
        !readGroupCount(file, kGroupPassCount, &passCount))
        return kPCorrupt;
    // The priority is stored as a signed number, so 0x80000000 stands in the file as -2147483648.
    // That is why it is read without the check for negative counts.
    m_defaultRenderSortPriority = uint32_t(priority);
    // The arrays are sized before any child element is read, because the loaders below fill
    // existing slots. An error at any later step leaves the group partly loaded.
    PResult result = setParameterCount(parameterCount);
    if (result == kPOk)
        result = setStreamDefinitionCount(streamCount);
    if (result == kPOk)
        result = setPassCount(passCount);
    if (result == kPOk)
        result = PObject::load(file);
    if (result == kPOk)
        result = loadDefinitions(file, savedCount, streamCount);
    if (result == kPOk)
        result = readLayers(m_layerMask, file);
    for (int32_t i = 0; i < m_passCount && result == kPOk; ++i) {
        if ((result = m_passes[i].load(file)) == kPOk)
            skipShaderChild(file);
    }
    if (result == kPOk)
        result = loadShaders(file);
    if (result != kPOk)
        return result;
    refreshPassConfigUnion();
    return kPOk;
}

void PShaderGroup::refreshPassConfigUnion()
{
    // Masks 1 and 4 give 5, and a group without passes gets 0 although a new group starts at 1.
    // setPassCount() does not call this, so the union is out of date until someone does.
    m_passConfigUnion = 0;
    for (int32_t i = 0; i < m_passCount; ++i)
        m_passConfigUnion |= m_passes[i].passConfigMask;
}

PResult PShaderGroup::loadDefinitions(PFileFormat& file, int32_t savedCount, int32_t streamCount)
{
    for (int32_t i = 0; i < getParameterCount(); ++i)
        if (const PResult result = loadParameterDefinition(file, m_parameterDefinitions[i]))
            return result;
    // The definitions must be in place first, since the default values look them up through the
    // group. The saved count covers just the parameters that have a value and can be lower than
    // the parameter count.
    if (const PResult result = m_defaultValues.load(file, savedCount))
        return result;
    const PElementType& element = PTypes::SHADERSTREAMDEFINITION;
    for (int32_t i = 0; i < streamCount; ++i) {
        const char* typeName = nullptr;
        const char* name = nullptr;
        PRenderType* renderType = nullptr;
        // A render type that is not known by name makes the file corrupt, as does a missing stream
        // name.
        if (file.currentType() != &element || !file.getStringAttribute(element.attributeId(0), &typeName) ||
            !(renderType = PRenderType::find(typeName)) || !file.getStringAttribute(element.attributeId(1), &name) ||
            !name)
            return kPCorrupt;
        if (const PResult result = setStreamDefinition(i, name, renderType))
            return result;
        skipShaderChild(file);
    }
    return kPOk;
}

PResult PShaderGroup::loadShaders(PFileFormat& file)
{
    // The loop ends at the first element that is not a kind of SHADER and leaves the reader
    // standing on it.
    for (const PElementType* type = file.currentType(); type && type != &PTypes::END_MARKER &&
                                                        type->isKindOf(&PTypes::SHADER);
         type = file.currentType()) {
        PObject* object = nullptr;
        if (const PResult result = getDatabase()->readElement(file, &object))
            return result;
        // An object that is not a shader is passed over, and a shader the group refuses does not
        // fail the load. Shaders go in at the head, so reading A, B, C leaves the list as C, B, A.
        if (PShader* shader = asShader(object))
            addShader(shader);
        file.nextElement(true);
    }
    return kPOk;
}

PResult PShaderGroup::save(PFileFormat& file)
{
    // The order follows GroupAttribute, because the loop below uses the position as the attribute
    // index. The second entry counts the values present, which tells the loader how many to
    // expect.
    const int32_t counts[] = {getParameterCount(), m_defaultValues.countValues(), m_streamDefinitionCount,
                              m_instancesRequireSorting, int32_t(m_defaultRenderSortPriority), m_passCount};
    PResult result = kPOk;
    for (int32_t i = 0; i < int32_t(sizeof counts / sizeof *counts) && result == kPOk; ++i)
        result = file.writeAttribute(groupAttribute(i), kPValueInt, &counts[i]);
    if (result == kPOk)
        result = PObject::save(file);
    for (int32_t i = 0; i < getParameterCount() && result == kPOk; ++i)
        result = saveParameterDefinition(file, m_parameterDefinitions[i]);
    if (result == kPOk)
        result = m_defaultValues.save(file);
    const PElementType& element = PTypes::SHADERSTREAMDEFINITION;
    for (int32_t i = 0; i < m_streamDefinitionCount && result == kPOk; ++i) {
        const PShaderStreamDefinition& definition = m_streamDefinitions[i];
        const char* typeName = definition.renderType ? definition.renderType->name : PRenderType::nullType()->name;
        result = file.beginElement(&element);
        if (result == kPOk)
            result = file.writeAttribute(element.attributeId(0), kPValueString, typeName);
        // A nameless stream is written with an empty name, since loadDefinitions() rejects a
        // stream that has none.
        if (result == kPOk)
            result = file.writeAttribute(element.attributeId(1), kPValueString, definition.name ? definition.name : "");
        if (result == kPOk)
            result = file.closeElement();
    }
    if (result == kPOk)
        result = writeLayers(m_layerMask, file);
    for (int32_t i = 0; i < m_passCount && result == kPOk; ++i)
        result = m_passes[i].save(file);
    for (PShader* shader = m_shaders; shader && result == kPOk; shader = shader->m_next) {
        // Transient shaders stay out of the file, so a loaded group can have fewer shaders than
        // the saved one.
        if (shader->isTransient())
            continue;
        result = file.beginElement(shader->getElementType());
        if (result == kPOk)
            result = shader->save(file);
        if (result == kPOk)
            result = file.endElement(shader->getElementType());
    }
    return result;
}

PResult PShaderGroup::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    PShaderGroup* copy = asShaderGroup(target);
    if (!copy)
        return kPWrongType;
    copy->m_instancesRequireSorting = m_instancesRequireSorting;
    copy->m_defaultRenderSortPriority = m_defaultRenderSortPriority;
    // Sizes are set before contents, and definitions are copied before the default values that
    // refer to them. The first error skips the remaining steps, leaving the target partly filled.
    PResult result = copy->setParameterCount(getParameterCount());
    for (int32_t i = 0; i < getParameterCount() && result == kPOk; ++i) {
        const PShaderParameterDefinition& definition = m_parameterDefinitions[i];
        if (definition.name) {
            result = copy->setParameterDefinition(i, definition.name, definition.type, definition.format);
        } else {
            copy->m_parameterDefinitions[i].type = definition.type;
            copy->m_parameterDefinitions[i].format = definition.format;
        }
    }
    if (result == kPOk)
        result = copy->m_defaultValues.cloneFrom(m_defaultValues, *context);
    if (result == kPOk)
        result = copy->setStreamDefinitionCount(m_streamDefinitionCount);
    for (int32_t i = 0; i < m_streamDefinitionCount && result == kPOk; ++i)
        if (m_streamDefinitions[i].name)
            result = copy->setStreamDefinition(i, m_streamDefinitions[i].name, m_streamDefinitions[i].renderType);
    if (result == kPOk)
        result = copy->setPassCount(m_passCount);
    for (int32_t i = 0; i < m_passCount && result == kPOk; ++i)
        result = m_passes[i].cloneInto(copy->m_passes[i], *context);
    for (PShader* shader = m_shaders; shader && result == kPOk; shader = shader->m_next) {
        // Shaders are cloned through the context into the copy's own database. Each is added at
        // the head, so the copy's list runs in reverse order. A missing clone without an error
        // code is reported as kPUnknownError.
        PObject* clone = context->findClone(shader, copy->getDatabase(), &result);
        if (PShader* cloned = asShader(clone))
            result = copy->addShader(cloned);
        else if (result == kPOk)
            result = kPUnknownError;
    }
    copy->m_layerMask = m_layerMask;
    copy->m_passConfigUnion = m_passConfigUnion;
    return result;
}

PShaderGroup* asShaderGroup(PObject* object)
{
    // The cast relies on the type check alone, so whatever reports a kind of SHADERGROUP as its
    // type must derive from PShaderGroup.
    return object && object->isKindOf(&PTypes::SHADERGROUP) ? static_cast<PShaderGroup*>(object) : nullptr;
}
