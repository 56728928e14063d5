#pragma once
// An output of a sequencer: a block of float values laid out by the
// sequencer's file, one present flag per float, and the nodes and shader
// parameters bound to its names. Clips write values into it; updateNodes
// and updateShaders carry the present values to the bound targets.
//
// The output holds a reference to its sequencer until it is destroyed (by
// destroyOutput, or by the collector once no script holds it). Bindings
// name their targets by handle (nodes) or by database and id (shader
// instances); a binding whose target is gone is skipped.
#include "engine/asset/scene/CNode.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaObjectHandle.h"

#include <cstdint>

class CSequencer;
class CSequencerOutput;
class PShaderInstance;
class paSequencerFile;
struct paSequencerClip;

PA_LUA_CLASS(CSequencerOutput, g_CSequencerOutputClassInfo);

class CSequencerOutput final : public paLuaObjectHandle {
public:
    // A new output of a ready sequencer, with a reference to it; null when
    // its arrays cannot be had. Values and flags start clear.
    static CSequencerOutput* create(CSequencer* sequencer);
    ~CSequencerOutput() override;

    const paLuaClassInfo* pushClassTable(lua_State* L) override;

    // The sequencer while it lives: a forced unload of every asset may take
    // it before the output goes, and then the output does nothing.
    CSequencer* getSequencer() const;

    // All values 0, all flags clear.
    void reset();
    // Every channel of the clip that has keys: its value at the time, flagged.
    void write(const paSequencerFile& file, const paSequencerClip& clip, float time);
    // A name ending in one of the nine transform suffixes reads that slot of
    // the object's transform block; any other name the first layout entry of
    // that name. False when nothing is found or the value is not present.
    bool findValue(const char* name, float* value) const;

    // Binds the node to the first transform entry of the object's name;
    // nothing for an unknown name or once T bindings are held.
    void registerNode(const CNode& node, const char* objectName);
    // Each bound node's world matrix from its block: scale times the
    // rotation qz qy qx (absent slots 0, scales 1), translated; with an
    // offset, the offset is added after the rotation argument (if any)
    // turns translation and rotation. A rotation without an offset is
    // ignored.
    void updateNodes(const vec3* offset, const quat* rotation);
    // Binds the instance's parameter to the channel's entry, once per
    // instance and parameter; a value parameter is set to 1.0 at once.
    void registerShader(PShaderInstance* instance, const char* channelName, const char* parameterName);
    // Every bound parameter whose value is present and whose instance is
    // still there takes the value.
    void updateShaders();

    int32_t getNodeBindingCount() const { return m_nodeCount; }
    int32_t getShaderBindingCount() const { return m_shaderCount; }
    uint32_t getValueBlockSize() const { return m_valueBytes; }
    // The present flag of the float at a byte offset.
    bool isPresent(uint32_t byteOffset) const { return m_flags[byteOffset / 4] != 0; }
    float valueAt(uint32_t byteOffset) const;

    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

private:
    struct NodeBinding {
        CNode node;
        uint32_t offset; // the transform block's
    };
    struct ShaderBinding {
        paString id;
        uint32_t database;
        int32_t parameter;
        uint32_t offset;
    };

    CSequencerOutput(CSequencer* sequencer, void* block, uint32_t valueBytes, int32_t nodeCapacity,
                     int32_t shaderCapacity);
    const paSequencerFile* file() const;
    // The first layout entry named so (all groups); -1 when none.
    int32_t findEntry(const paSequencerFile& file, const char* name, int32_t length, int32_t count) const;
    // The value at the offset when it lies inside the block and is present.
    bool presentValue(uint32_t byteOffset, float* value) const;
    void transformSlots(uint32_t offset, vec3* translation, vec3* angles, vec3* scale) const;

    CSequencer* m_sequencer; // lifetime: one reference; used only while findLive(m_serial) finds it
    uint32_t m_serial;
    void* m_block;           // lifetime: owned; values, flags and bindings in one allocation
    uint8_t* m_values;       // lifetime: into m_block
    uint8_t* m_flags;        // lifetime: into m_block
    NodeBinding* m_nodes;    // lifetime: into m_block
    ShaderBinding* m_shaders; // lifetime: into m_block
    uint32_t m_valueBytes;
    int32_t m_nodeCapacity;
    int32_t m_shaderCapacity;
    int32_t m_nodeCount = 0;
    int32_t m_shaderCount = 0;
};

extern int32_t g_CSequencerOutputRegistration;
void luaRegisterCSequencerOutput(paLuaTableScope& scope);
