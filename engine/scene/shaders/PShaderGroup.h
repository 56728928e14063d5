#pragma once
// A shader group (the element SHADERGROUP): one material kind. It defines the
// parameters it takes (with default values), the vertex streams it consumes
// and its passes; shader instances give its parameters values, and the back
// end turns it into platform shaders hung under it.
#include "engine/scene/objects/PObject.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/parameters/PShaderParameterArray.h"

#include <cstdint>

struct PRenderType;
class PShader;
class PShaderGroup;
class PShaderProgram;

// One vertex input of a group (the element SHADERSTREAMDEFINITION).
struct PShaderStreamDefinition {
    const char* name = nullptr; // string store
    PRenderType* renderType = nullptr;
    int32_t format = 37;
};

// The group's default values, answering from the group's definitions.
class PShaderGroupDefaults final : public PShaderParameterArray {
public:
    explicit PShaderGroupDefaults(PShaderGroup* group);
    const PShaderParameterDefinition* getDefinition(int32_t index) const override;

private:
    PShaderGroup* m_group;
};

class PShaderGroup : public PObject {
public:
    static constexpr uint32_t kDefaultSortPriority = 0x80000000u;

    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PShaderGroup() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;
    void releaseUserData() override;
    PResult onLinksResolved() override { return resolveParameterObjects(); }

    // Grows with {no name, unknown, no format} or drops the last ones,
    // resizes the defaults and tells every platform shader (its first error
    // is returned); 3 for a negative count, 13 without memory.
    virtual PResult setParameterCount(int32_t count);
    // Grows with empty definitions or drops the last ones, then tells every
    // platform shader; 13 without memory, the definitions unchanged.
    PResult setStreamDefinitionCount(int32_t count);
    // 3 when the index is not below the count, 1 for a null name, 13 when
    // the name cannot be copied.
    PResult setStreamDefinition(int32_t index, const char* name, PRenderType* renderType);
    PResult setParameterDefinition(int32_t index, const char* name, int32_t type, int32_t format);
    // A new array of default passes with the first old ones cloned in; the
    // old passes' program links are released. 13 without memory, the group
    // unchanged.
    PResult setPassCount(int32_t count);
    // The shader goes to the head of the list; then 5 when it is the group
    // or one of its owners, or of another database (and it leaves the list
    // again); else PShader::setGroup.
    PResult addShader(PShader* shader);
    // Merges the streams and parameters of the passes' programs into the
    // definitions, then hashes the fragment programs' ids into the sort
    // priority.
    PResult collectProgramDefinitions();
    PResult mergeStreamDefinitions(PShaderProgram* const* programs, int32_t count);
    PResult mergeParameterDefinitions(PShaderProgram* const* programs, int32_t count);
    // Links every default named like a shader parameter object to it; 0.
    PResult resolveParameterObjects();

    int32_t getParameterCount() const { return m_defaultValues.getCount(); }
    const PShaderParameterDefinition* getParameter(int32_t index) const
    {
        return index >= 0 && index < getParameterCount() ? &m_parameterDefinitions[index] : nullptr;
    }
    // The definitions, searched by name.
    const PParameterList& getParameterList() const { return m_defaultValues; }
    PShaderParameterArray& getDefaultValues() { return m_defaultValues; }
    const PShaderParameterArray& getDefaultValues() const { return m_defaultValues; }
    int32_t getStreamDefinitionCount() const { return m_streamDefinitionCount; }
    const PShaderStreamDefinition& getStreamDefinition(int32_t index) const { return m_streamDefinitions[index]; }
    int32_t getPassCount() const { return m_passCount; }
    PShaderGroupPass& getPass(int32_t index) { return m_passes[index]; }
    const PShaderGroupPass& getPass(int32_t index) const { return m_passes[index]; }
    PShader* firstShader() const { return m_shaders; }
    uint64_t getLayerMask() const { return m_layerMask; }
    void setLayerMask(uint64_t mask) { m_layerMask = mask; }
    uint8_t getInstancesRequireSorting() const { return m_instancesRequireSorting; }
    void setInstancesRequireSorting(uint8_t sorting) { m_instancesRequireSorting = sorting; }
    uint32_t getDefaultRenderSortPriority() const { return m_defaultRenderSortPriority; }
    void setDefaultRenderSortPriority(uint32_t priority) { m_defaultRenderSortPriority = priority; }
    uint32_t getChangeCount() const { return m_changeCount; }
    void noteChange() { ++m_changeCount; }
    uint32_t getPassConfigUnion() const { return m_passConfigUnion; }
    // The union again from the passes' masks (loading does it; a group built
    // in memory calls it once its passes are set).
    void refreshPassConfigUnion();

    PShaderGroup(PDatabase* database, const char* id);

private:
    friend class PShader;

    PResult loadDefinitions(PFileFormat& file, int32_t savedCount, int32_t streamCount);
    PResult loadShaders(PFileFormat& file);
    PResult resolveDefinition(int32_t index);
    void unlinkShader(PShader* shader);
    void freePasses(PShaderGroupPass* passes, int32_t count);

    PShaderGroupDefaults m_defaultValues;
    uint64_t m_layerMask;
    PShader* m_shaders = nullptr;
    uint8_t m_instancesRequireSorting = 0;
    uint32_t m_defaultRenderSortPriority = kDefaultSortPriority;
    PShaderParameterDefinition* m_parameterDefinitions = nullptr;
    int32_t m_streamDefinitionCount = 0;
    PShaderStreamDefinition* m_streamDefinitions = nullptr;
    int32_t m_passCount = 0;
    PShaderGroupPass* m_passes = nullptr;
    uint32_t m_changeCount = 1;
    uint32_t m_passConfigUnion = 1;
};

// The object when it is a kind of SHADERGROUP, else null.
PShaderGroup* asShaderGroup(PObject* object);

// Reads the SHADERINPUTDEFINITION the reader stands on into the definition
// (its name copied into the string store); 6 for another element or no
// "type", 13 when the name cannot be copied. The reader moves past it.
PResult loadParameterDefinition(PFileFormat& file, PShaderParameterDefinition& definition);
PResult saveParameterDefinition(PFileFormat& file, const PShaderParameterDefinition& definition);
