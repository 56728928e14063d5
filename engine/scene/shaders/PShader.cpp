/*
 * Ties a platform shader to its group and carries its stream and parameter counts through loading,
 * saving and copying. The group is not stored separately: it is the object's owner, seen as a
 * shader group. Joining a group goes through the derived class's count setters, while load and
 * copyInto write the two counts directly.
 */
#include "engine/scene/shaders/PShader.h"

#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/render/PRenderContext.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/types/PElementTypes.h"

#include <array>

const PElementType* PShader::staticType() { return &PTypes::SHADER; }
const PElementType* PShader::getType() const { return &PTypes::SHADER; }

PShader::PShader(PDatabase* database, const char* id) : PObject(database, id) {}

PShader::~PShader()
{
    // Done here because the owner is still readable; the PObject part is destroyed only
    // afterwards.
    if (PShaderGroup* group = getGroup())
        group->unlinkShader(this);
}

PShaderGroup* PShader::getGroup() const { return asShaderGroup(getOwner()); }

PResult PShader::setGroup(PShaderGroup* group)
{
    if (!group)
        return kPNullPointer;
    // A refused owner leaves the counts untouched. Once accepted, both counts are set even if the
    // first fails; the first failure is answered and the new owner stays.
    if (const PResult refused = takeOwner(group))
        return refused;
    PResult result = setStreamCount(uint32_t(group->getStreamDefinitionCount()));
    const PResult parameters = setParameterCount(uint32_t(group->getParameterCount()));
    return result != kPOk ? result : parameters;
}

bool PShader::isPassEnabledFor(uint32_t passMask, int32_t pass) const
{
    const PShaderGroup* group = getGroup();
    // The range test comes before getPass. A pass with config mask 0x6 is enabled for mask 0x4 but
    // not for 0x1, and mask 0 enables none.
    return group && pass >= 0 && pass < group->getPassCount() && (group->getPass(pass).passConfigMask & passMask) != 0;
}

bool PShader::isPassEnabled(PRenderContext* context, int32_t pass)
{
    return context && isPassEnabledFor(context->passMask, pass);
}

namespace {

// SHADER's saved attributes: the stream and parameter counts, each kept as
// it was when a file leaves it out.
struct ShaderFields {
    int32_t streamCount;
    int32_t parameterCount;

    // The entries point into this struct, so it must outlive the list.
    std::array<PSavedAttribute, 2> list()
    {
        return {{{0, &streamCount, PSavedAttribute::kOptional}, {1, &parameterCount, PSavedAttribute::kOptional}}};
    }
};

} // namespace

PResult PShader::load(PFileFormat& file)
{
    // Starts from the current counts, so an attribute missing from the file leaves its count as it
    // was.
    ShaderFields fields{int32_t(m_streamCount), int32_t(m_parameterCount)};
    file.readAttributes(PTypes::SHADER, fields.list());
    m_streamCount = uint32_t(fields.streamCount);
    m_parameterCount = uint32_t(fields.parameterCount);
    return PObject::load(file);
}

PResult PShader::save(PFileFormat& file)
{
    ShaderFields fields{int32_t(m_streamCount), int32_t(m_parameterCount)};
    const PResult result = file.writeAttributes(PTypes::SHADER, fields.list());
    return result == kPOk ? PObject::save(file) : result;
}

PResult PShader::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    // The base part has been copied by the time a target of another kind is refused. The copy's
    // m_next is not touched; the group's chain is no part of the copied state.
    PShader* copy = asShader(target);
    if (!copy)
        return kPWrongType;
    copy->m_streamCount = m_streamCount;
    copy->m_parameterCount = m_parameterCount;
    return kPOk;
}

PShader* asShader(PObject* object)
{
    return object && object->isKindOf(&PTypes::SHADER) ? static_cast<PShader*>(object) : nullptr;
}
