/*
 * Ties a shader group to a table of parameter values, one slot per group parameter, where an unset
 * slot can fall back on the group's default. The group arrives through setShaderGroup or load, and
 * its definitions give each slot index its meaning. Texture changes end in updateSortPriority,
 * which derives the draw sort key from the textures set here. load can run before the group is
 * linked, so checkGroup tests the loaded values against the group afterwards. The Lua functions at
 * the end call the same setters and drop their results, so a script gets no error for an unknown
 * parameter name.
 */
#include "engine/scene/shaders/PShaderInstance.h"

#include "engine/core/base/paReleasable.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

namespace {

// SHADERINSTANCE's attributes in declaration order.
enum InstanceAttribute : int32_t {
    // save writes the last three in a loop from kInstanceParameterCount, so they must stay
    // adjacent and in this order.
    kInstanceShaderGroup,
    kInstanceParameterCount,
    kInstanceParameterSavedCount,
    kInstanceRenderSortPriority,
};

// The top four bits of the sort key, taken from the group. updateSortPriority keeps its texture
// part within bits 12 to 27, so the two cannot overlap.
constexpr uint32_t kSortClassBits = 0xf0000000u;
// Far above any shader group's parameters; keeps a hostile count from
// sizing a huge table.
constexpr int32_t kMaxInstanceParameters = 65535;

uint32_t instanceAttribute(int32_t index) { return PTypes::SHADERINSTANCE.attributeId(index); }

// The texture kinds whose textures decide the sort key.
bool isSortedTexture(int32_t type) { return type >= kPParamTexture1D && type <= kPParamTextureRect; }

// An unknown or unlisted format counts as 0 components. In checkGroup such a value fails any
// definition that has components, while such a definition accepts a value of any size.
int32_t componentCount(int32_t format)
{
    const PDataType* type = format == int32_t(PDataType::kUnknown) ? nullptr : PDataType::get(uint32_t(format));
    return type ? type->componentCount : 0;
}

// A vertex texture is a "texture2d" to its definition.
int32_t definitionKind(int32_t type) { return type == kPParamVertexTexture ? int32_t(kPParamTexture2D) : type; }

} // namespace

PShaderInstanceValues::PShaderInstanceValues(PShaderInstance* instance)
    : PShaderParameterArray(instance), m_instance(instance)
{
}

// Slots carry no description of their own; the answer comes from the instance's group and is null
// until one is linked.
const PShaderParameterDefinition* PShaderInstanceValues::getDefinition(int32_t index) const
{
    const PShaderGroup* group = m_instance->getShaderGroup();
    return group ? group->getParameter(index) : nullptr;
}

const PElementType* PShaderInstance::staticType() { return &PTypes::SHADERINSTANCE; }
const PElementType* PShaderInstance::getType() const { return &PTypes::SHADERINSTANCE; }

PObject* PShaderInstance::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PShaderInstance>(pool, database, id);
}

PShaderInstance::PShaderInstance(PDatabase* database, const char* id) : PObject(database, id), m_values(this) {}

PShaderInstance::~PShaderInstance()
{
    luaForgetObjectPointer(&g_PShaderInstanceClassInfo, this);
    // The values are emptied while the group link still stands, because getDefinition reaches the
    // group through this instance.
    m_values.resize(0);
    PTypedLink<PShaderGroup> link(&m_shaderGroup);
    cancelLinks(this, link);
}

// Lets go of the links but does not resize the value table, unlike the destructor.
void PShaderInstance::releaseUserData()
{
    PObject::releaseUserData();
    m_values.releaseLinks();
    PTypedLink<PShaderGroup> link(&m_shaderGroup);
    cancelLinks(this, link);
}

const PShaderParameterValue* PShaderInstance::groupDefault(int32_t index) const
{
    return m_shaderGroup ? m_shaderGroup->getDefaultValues().getValue(index) : nullptr;
}

// value->linkedObject must not be null; the caller has to test it first.
const PShaderParameterValue* PShaderInstance::linkedValue(const PShaderParameterValue* value)
{
    return &value->linkedObject->getValue();
}

// A second group is refused, even the same one again, because the slots were sized for the first.
// A null group passes and leaves the priority and the values alone.
PResult PShaderInstance::setShaderGroup(PShaderGroup* group, PCloneContext& linker)
{
    if (m_shaderGroup)
        return kPSetOnce;
    PTypedLink<PShaderGroup> link(&m_shaderGroup);
    if (const PResult result = linker.cloneLink(link, this, group))
        return result;
    if (!group)
        return kPOk;
    // Overwrites any earlier priority, so a caller that wants to keep another has to assign it
    // afterwards, as copyInto does.
    m_renderSortPriority = group->getDefaultRenderSortPriority();
    return m_values.resize(group->getParameterCount());
}

PResult PShaderInstance::setParameter(int32_t index, paReleasable* texture, const PSamplerState* state, int32_t mode)
{
    // An index past the group would be written past the values.
    if (!m_shaderGroup || index < 0 || index >= m_shaderGroup->getParameterCount())
        return kPOutOfRange;
    // The sampler is the caller's state, else that of the group's default when it is a texture,
    // else what PSamplerState starts with.
    PSamplerState sampler;
    if (state) {
        sampler = *state;
    } else if (const PShaderParameterValue* shared = groupDefault(index)) {
        if (PShaderParameterTypes::isTexture(shared->type))
            sampler = shared->value.texture.sampler;
    }
    if (const PResult result = m_values.setTextureValue(index, texture, &sampler, mode))
        return result;
    // The key depends on the textures, so it is recomputed after each successful change; a failed
    // one leaves it alone.
    updateSortPriority();
    return kPOk;
}

PResult PShaderInstance::setParameterByName(const char* name, paReleasable* texture, const PSamplerState* state,
                                            int32_t start, int32_t mode)
{
    const int32_t index = m_values.findIndexByName(name, start);
    if (index < 0)
        return kPOutOfRange;
    return setParameter(index, texture, state, mode);
}

// Type and format come from the group's definition, not from the caller. An index without a
// definition answers kPOutOfRange, and a parameter that is not of a value kind kPInvalid.
PResult PShaderInstance::setMatrixParameter(int32_t index, const float matrix[16])
{
    const PShaderParameterDefinition* definition = m_shaderGroup ? m_shaderGroup->getParameter(index) : nullptr;
    if (!definition)
        return kPOutOfRange;
    if (!PShaderParameterTypes::isValue(definition->type))
        return kPInvalid;
    return m_values.setMatrix(index, matrix, definition->type, definition->format);
}

// Searches from start, taking a negative start as 0, and skips unnamed parameters. After a miss
// *definition holds the last definition looked at, so callers must go by the returned index.
int32_t PShaderInstance::findParameter(const char* name, int32_t start,
                                       const PShaderParameterDefinition** definition) const
{
    if (definition)
        *definition = nullptr;
    if (!name)
        return -1;
    for (int32_t i = start < 0 ? 0 : start; i < m_values.getCount(); ++i) {
        const PShaderParameterDefinition* at = m_shaderGroup ? m_shaderGroup->getParameter(i) : nullptr;
        if (definition)
            *definition = at;
        if (at && at->name && std::strcmp(at->name, name) == 0)
            return i;
    }
    return -1;
}

PResult PShaderInstance::setFloatByIndex(int32_t index, float value) { return m_values.setFloatChecked(index, value); }

PResult PShaderInstance::setVec4ByIndex(int32_t index, const float vector[4])
{
    return m_values.setVectorChecked(index, vector);
}

PResult PShaderInstance::setFloatParameter(const char* name, float value, int32_t start)
{
    const int32_t index = findParameter(name, start, nullptr);
    return index < 0 ? kPOutOfRange : setFloatByIndex(index, value);
}

PResult PShaderInstance::setVec4Parameter(const char* name, const float vector[4], int32_t start)
{
    const int32_t index = findParameter(name, start, nullptr);
    return index < 0 ? kPOutOfRange : setVec4ByIndex(index, vector);
}

// Builds the key as class bits above a hash of the texture addresses, so that instances with the
// same textures get equal keys within a class. The result holds for one run, since addresses
// differ between runs.
void PShaderInstance::updateSortPriority()
{
    const uint32_t sortClass = m_shaderGroup ? m_shaderGroup->getDefaultRenderSortPriority() & kSortClassBits : 0;
    uintptr_t textures = 0;
    for (int32_t i = 0; i < m_values.getCount(); ++i) {
        const PShaderParameterValue* value = m_values.getValue(i);
        // XOR makes the hash independent of slot order, and the same texture in two slots cancels
        // itself out. Unset slots are passed over, so a default texture of the group does not
        // count.
        if (value && isSortedTexture(value->type))
            textures ^= reinterpret_cast<uintptr_t>(value->value.texture.texture) << 8;
    }
    // Keeps the low 12 address bits and puts them at bits 16 to 27. One texture at 0x12345670 with
    // class 0x20000000 gives 0x6700 after the mask, 0x06700000 after the shift and 0x26700000 as
    // the key.
    m_renderSortPriority = sortClass | (uint32_t((textures >> 4) & 0xffffu) << 12);
}

// Carries values over by parameter name, so the two groups may differ in order and content; names
// that this group lacks are skipped. With either group missing there is nothing to match, and that
// counts as success.
PResult PShaderInstance::copyParameterValues(const PShaderInstance& source, PCloneContext& linker)
{
    const PShaderGroup* from = source.m_shaderGroup;
    const PShaderGroup* to = m_shaderGroup;
    if (!from || !to)
        return kPOk;
    const int32_t count = from->getParameterCount();
    for (int32_t i = 0; i < count; ++i) {
        const char* name = from->getParameter(i)->name;
        if (!name)
            continue;
        // Groups of one family share their order: the same index first.
        const PShaderParameterDefinition* same = to->getParameter(i);
        const int32_t j = same && same->name && std::strcmp(same->name, name) == 0
                              ? i
                              : to->getParameterList().findIndexByName(name, 0);
        if (j < 0)
            continue;
        const PShaderParameterValue* value = source.m_values.getValue(i);
        // An unset source slot would show the source group's default. That default is copied only
        // when this group has none of its own for the parameter.
        if (!value) {
            if (to->getDefaultValues().getValue(j))
                continue;
            value = from->getDefaultValues().getValue(i);
        }
        if (!value)
            continue;
        const PShaderParameterDefinition* target = to->getParameter(j);
        PResult result = kPOk;
        if (isSortedTexture(value->type) || value->type == kPParamVertexTexture) {
            // A null texture is not written, so the slot keeps what it had.
            if (value->value.texture.texture)
                result = setParameter(j, value->value.texture.texture, &value->value.texture.sampler,
                                      value->type == kPParamVertexTexture ? 1 : 0);
        } else if (PShaderParameterTypes::isValue(target->type)) {
            // Stored under the target's type and format, which may differ from the source's for
            // the same name.
            result = m_values.setMatrix(j, value->value.matrix, target->type, target->format);
        }
        if (result == kPOk && value->linkedObject)
            result = m_values.linkToObject(j, value->linkedObject, linker);
        // Running out of memory ends the copy; another error costs just the one parameter, and the
        // loop goes on.
        if (result == kPOutOfMemory)
            return result;
    }
    return kPOk;
}

// Brings loaded values into line with the linked group: it compares kinds and sizes, links slots
// to shared parameter objects, takes over the group's samplers and recomputes the key. A mismatch
// answers kPStaleLink, and links made for earlier slots remain.
PResult PShaderInstance::checkGroup()
{
    if (!m_shaderGroup)
        return kPOk;
    const int32_t count = m_shaderGroup->getParameterCount();
    if (m_values.getCount() != count)
        return kPStaleLink;
    for (int32_t i = 0; i < count; ++i) {
        PShaderParameterValue* value = m_values.getValue(i);
        if (!value)
            continue;
        const PShaderParameterDefinition& definition = *m_shaderGroup->getParameter(i);
        const int32_t kind = definitionKind(value->type);
        // Both sides go through definitionKind, so a vertex texture value fits a parameter
        // declared as a 2D texture.
        if (kind != definitionKind(definition.type))
            return kPStaleLink;
        // A value may be wider than its definition but not narrower: four components pass for
        // three, two do not. Kinds from kPParamTexture to kPParamTexture3D are exempt.
        if ((kind < kPParamTexture || kind > kPParamTexture3D) &&
            componentCount(value->format) < componentCount(definition.format))
            return kPStaleLink;
        if (kind == kPParamCustom)
            continue;
        if (PShaderParameterObject* object = findParameterObject(definition.name)) {
            const PShaderParameterValue& shared = object->getValue();
            // A shared object of the same name must agree exactly here, without the allowances
            // made for the instance's own value.
            if (shared.format != definition.format || shared.type != definition.type)
                return kPStaleLink;
            if (const PResult result = m_values.linkToObject(i, object, plainCloneContext()))
                return result;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        PShaderParameterValue* value = m_values.getValue(i);
        if (!value || !(value->type >= kPParamTexture && value->type <= kPParamTextureRect))
            continue;
        const PShaderParameterValue* shared = groupDefault(i);
        // The group's sampler replaces the one held in the slot; a slot whose group default is
        // missing or not a texture keeps its own.
        if (shared && PShaderParameterTypes::isTexture(shared->type))
            value->value.texture.sampler = shared->value.texture.sampler;
    }
    updateSortPriority();
    return kPOk;
}

PResult PShaderInstance::load(PFileFormat& file)
{
    const char* text = nullptr;
    if (!file.getStringAttribute(instanceAttribute(kInstanceShaderGroup), &text) || !text)
        return kPCorrupt;
    PTypedLink<PShaderGroup> link(&m_shaderGroup);
    if (const PResult result = requestLink(this, text, link))
        return result;
    int32_t parameterCount = 0;
    // Bounded by the parameter count and by the bytes left, as a saved value takes at least one
    // byte: 3 saved out of 10 is accepted, 11 out of 10 is corrupt.
    int32_t savedCount = 0;
    int32_t priority = 0;
    // Only saved values take bytes in the element; the others come from the
    // group, so the count itself is only held to a size no group reaches.
    if (!file.getAttribute(instanceAttribute(kInstanceParameterCount), &parameterCount) || parameterCount < 0 ||
        parameterCount > kMaxInstanceParameters ||
        !file.getAttribute(instanceAttribute(kInstanceParameterSavedCount), &savedCount) || savedCount < 0 ||
        savedCount > parameterCount || savedCount > file.bytesLeft() ||
        !file.getAttribute(instanceAttribute(kInstanceRenderSortPriority), &priority))
        return kPCorrupt;
    m_renderSortPriority = uint32_t(priority);
    // Sized by the file's count because the group may not be linked yet; checkGroup compares the
    // two counts later.
    if (const PResult result = m_values.resize(parameterCount))
        return result;
    if (const PResult result = PObject::load(file))
        return result;
    if (const PResult result = m_values.load(file, savedCount))
        return result;
    // Replaces the priority read from the file. While the group is still null the class bits come
    // out as 0, and checkGroup computes the key again.
    updateSortPriority();
    return kPOk;
}

PResult PShaderInstance::save(PFileFormat& file)
{
    PTypedLink<PShaderGroup> link(&m_shaderGroup);
    PResult result = file.writeLinkAttribute(instanceAttribute(kInstanceShaderGroup), kPValueLink, link);
    // In the order of the attributes from kInstanceParameterCount on. load passes the second
    // number to m_values.load, so it must equal the number of values that m_values.save writes.
    const int32_t values[] = {m_values.getCount(), m_values.countValues(), int32_t(m_renderSortPriority)};
    for (int32_t i = 0; i < 3 && result == kPOk; ++i)
        result = file.writeAttribute(instanceAttribute(kInstanceParameterCount + i), kPValueInt, &values[i]);
    if (result == kPOk)
        result = PObject::save(file);
    return result == kPOk ? m_values.save(file) : result;
}

PResult PShaderInstance::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    PShaderInstance* copy = asShaderInstance(target);
    if (!copy)
        return kPWrongType;
    // Fails with kPSetOnce when the copy already has a group. context is dereferenced here, so it
    // must not be null.
    if (const PResult result = copy->setShaderGroup(m_shaderGroup, *context))
        return result;
    copy->m_renderSortPriority = m_renderSortPriority;
    return copy->m_values.cloneFrom(m_values, *context);
}

PShaderInstance* asShaderInstance(PObject* object)
{
    return object && object->isKindOf(&PTypes::SHADERINSTANCE) ? static_cast<PShaderInstance*>(object) : nullptr;
}

// ---------------------------------------------------------------- Lua class "PShaderInstance"

paLuaClassInfo g_PShaderInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterPShaderInstance, g_PShaderInstanceRegistration);

namespace {

PShaderTextureReader s_textureReader = nullptr;

// The texture argument through the reader the texture class installs.
paReleasable* checkTexture(lua_State* L, int index)
{
    // luaL_error does not return, so the call below is reached only with a reader installed.
    if (!s_textureReader)
        luaL_error(L, "PShaderInstance: no texture class is bound");
    return s_textureReader(L, index);
}

// The index when it names a parameter of a texture kind, else -1: a texture
// written into a value slot would be read as numbers, and numbers in a
// texture slot as a texture.
int32_t textureIndex(const PShaderInstance& self, int32_t index)
{
    // Relies on getParameter answering null for an index outside the group, including the negative
    // one that an unknown name yields.
    const PShaderGroup* group = self.getShaderGroup();
    const PShaderParameterDefinition* definition = group ? group->getParameter(index) : nullptr;
    return definition && PShaderParameterTypes::isTexture(definition->type) ? index : -1;
}

const char* nameOf(const PShaderInstance& self) { return self.getId() ? self.getId() : ""; }
const char* groupNameOf(const PShaderInstance& self)
{
    const PShaderGroup* group = self.getShaderGroup();
    return group && group->getId() ? group->getId() : "";
}
// Compares the whole name: with equal lengths, the prefix test covers every character. "Rock" and
// "RockWall" already differ in length.
bool isInstance(const PShaderInstance& self, const char* name)
{
    const char* id = nameOf(self);
    return std::strlen(id) == std::strlen(name) && startsWithNoCase(id, name);
}
bool nameContains(const PShaderInstance& self, const char* text) { return std::strstr(nameOf(self), text) != nullptr; }
int32_t parameterIndex(const PShaderInstance& self, const char* name)
{
    return self.getValues().findIndexByName(name, 0);
}
void setFloat(PShaderInstance& self, const char* name, float value)
{
    self.setFloatByIndex(parameterIndex(self, name), value);
}
void setVec4(PShaderInstance& self, const char* name, float x, float y, float z, float w)
{
    const float vector[4] = {x, y, z, w};
    self.setVec4ByIndex(parameterIndex(self, name), vector);
}
// An unknown name, an unset slot and a parameter of another kind all give the zero vector, so a
// script cannot tell them from a stored zero.
vec3 getVec3(const PShaderInstance& self, const char* name)
{
    const int32_t index = parameterIndex(self, name);
    const PShaderParameterValue* value = index < 0 ? nullptr : self.getParameterValue(index);
    if (!value || !PShaderParameterTypes::isValue(value->type))
        return vec3(0.0f, 0.0f, 0.0f);
    return vec3(value->value.vector[0], value->value.vector[1], value->value.vector[2]);
}
void setTextureAt(PShaderInstance& self, lua_State* L, int32_t index, paLuaAny texture)
{
    // The argument is checked before the index, so a bad texture raises its error even when the
    // index fits no texture parameter; such an index alone is ignored. The null state below
    // selects the group's default sampler.
    paReleasable* checked = checkTexture(L, texture.index);
    if (textureIndex(self, index) >= 0)
        self.setParameter(index, checked, nullptr, 0);
}
void setTexture(PShaderInstance& self, lua_State* L, const char* name, paLuaAny texture)
{
    setTextureAt(self, L, parameterIndex(self, name), texture);
}
void setFloatByIndex(PShaderInstance& self, int32_t index, float value) { self.setFloatByIndex(index, value); }
void setVec4ByIndex(PShaderInstance& self, int32_t index, float x, float y, float z, float w)
{
    const float vector[4] = {x, y, z, w};
    self.setVec4ByIndex(index, vector);
}
void unsetTexture(PShaderInstance& self, const char* name)
{
    const int32_t index = textureIndex(self, parameterIndex(self, name));
    if (index >= 0) {
        self.getValues().clearValue(index);
        // clearValue bypasses setParameter, so the key has to be brought up to date here.
        self.updateSortPriority();
    }
}

} // namespace

// Has to run before a script sets a texture; until then checkTexture raises an error.
void setShaderTextureReader(PShaderTextureReader reader) { s_textureReader = reader; }

void luaRegisterPShaderInstance(paLuaTableScope& scope)
{
    // vec3 is registered first because getVec3 returns one to the script.
    luaRunClassRegistration(scope, g_vec3Registration);
    luaBeginClass<PShaderInstance>(scope, "PShaderInstance")
        .method("isInstance", &isInstance)
        .method("nameContains", &nameContains)
        .property("name", &nameOf)
        .property("groupName", &groupNameOf)
        .method("getParameterIndex", &parameterIndex)
        .method("setFloat", &setFloat)
        .method("setVec4", &setVec4)
        .method("getVec3", &getVec3)
        .method("setTexture", &setTexture)
        .method("setFloatByIndex", &setFloatByIndex)
        .method("setVec4ByIndex", &setVec4ByIndex)
        .method("setTextureByIndex", &setTextureAt)
        .method("unsetTexture", &unsetTexture);
}
