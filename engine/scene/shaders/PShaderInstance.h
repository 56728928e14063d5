#pragma once
// A shader instance (the element SHADERINSTANCE): one use of a shader group
// with its own parameter values, a material. A parameter without a value of
// its own takes the group's default. The renderer sets its values by index
// or by name many times a frame; render instances draw with it.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/scene/objects/PObject.h"
#include "engine/scene/parameters/PShaderParameterArray.h"

#include <cstdint>

class PShaderGroup;
class PShaderInstance;

// The instance's own values, answering from its group's definitions.
class PShaderInstanceValues final : public PShaderParameterArray {
public:
    explicit PShaderInstanceValues(PShaderInstance* instance);
    const PShaderParameterDefinition* getDefinition(int32_t index) const override;

private:
    PShaderInstance* m_instance;
};

class PShaderInstance : public PObject {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PShaderInstance() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;
    void releaseUserData() override;
    PResult onLinksResolved() override { return checkGroup(); }

    // 23 when the instance has a group; else links it through the linker,
    // takes its sort priority and sizes the values to its parameters.
    PResult setShaderGroup(PShaderGroup* group, PCloneContext& linker);
    // Sets a texture parameter (3 for an index the group does not have).
    // Without a sampler state the group default's is used, or the default
    // state; the sort priority follows.
    PResult setParameter(int32_t index, paReleasable* texture, const PSamplerState* state, int32_t mode);
    // 3 when no parameter from start on has the name.
    PResult setParameterByName(const char* name, paReleasable* texture, const PSamplerState* state, int32_t start,
                               int32_t mode);
    // 3 without a group or definition, 5 for a kind other than 0-2.
    PResult setMatrixParameter(int32_t index, const float matrix[16]);
    // The first index from start (below the value count) whose group
    // definition is exactly named name, its definition in *definition (the
    // last one looked at, null past the group's definitions); -1 for none or
    // a null name.
    int32_t findParameter(const char* name, int32_t start, const PShaderParameterDefinition** definition) const;
    // By name from start: 3 when none or without a definition, 5 for a kind
    // other than 0-2, else the store's status (0, 3, 7).
    PResult setFloatParameter(const char* name, float value, int32_t start);
    PResult setVec4Parameter(const char* name, const float vector[4], int32_t start);
    // By group index: nothing without a group, outside 0 <= index < count or
    // for a kind other than 0-2 (the same statuses).
    PResult setFloatByIndex(int32_t index, float value);
    PResult setVec4ByIndex(int32_t index, const float vector[4]);
    // The record in effect: the instance's own, else the group's default,
    // then through linked parameter objects; null when neither has one.
    const PShaderParameterValue* getParameterValue(int32_t index) const
    {
        const PShaderParameterValue* value = m_values.getValue(index);
        if (!value)
            value = groupDefault(index);
        while (value && value->linkedObject)
            value = linkedValue(value);
        return value;
    }
    void updateSortPriority();
    // For every parameter of the source's group that this group names too,
    // the source's value in effect: textures through setParameter, value
    // kinds as matrices, linked objects linked. 0 or 13.
    PResult copyParameterValues(const PShaderInstance& source, PCloneContext& linker);
    // 22 when the values no longer match the group; else links named
    // parameter objects and takes the group defaults' sampler states.
    PResult checkGroup();

    PShaderGroup* getShaderGroup() const { return m_shaderGroup; }
    PShaderParameterArray& getValues() { return m_values; }
    const PShaderParameterArray& getValues() const { return m_values; }
    uint32_t getRenderSortPriority() const { return m_renderSortPriority; }

    PShaderInstance(PDatabase* database, const char* id);

private:
    const PShaderParameterValue* groupDefault(int32_t index) const;
    static const PShaderParameterValue* linkedValue(const PShaderParameterValue* value);

    PShaderInstanceValues m_values;
    PShaderGroup* m_shaderGroup = nullptr;
    uint32_t m_renderSortPriority = 0;
};

// The object when it is a kind of SHADERINSTANCE, else null.
PShaderInstance* asShaderInstance(PObject* object);

// Scripts see shader instances as pointers (those a node's setShaderValues
// hands them); the userdata dies with the instance.
PA_LUA_CLASS(PShaderInstance, g_PShaderInstanceClassInfo);
extern int32_t g_PShaderInstanceRegistration;
// "PShaderInstance": isInstance, nameContains, name, groupName,
// getParameterIndex (0-based, -1 for none), setFloat, setVec4, getVec3,
// setTexture, setFloatByIndex, setVec4ByIndex, setTextureByIndex,
// unsetTexture. Writes to a missing parameter or one of another kind do
// nothing.
void luaRegisterPShaderInstance(paLuaTableScope& scope);
// Reads a script's texture argument (raising its Lua error); the texture
// class, which sits above the scene library, installs it.
using PShaderTextureReader = paReleasable* (*)(lua_State* L, int index);
void setShaderTextureReader(PShaderTextureReader reader);
