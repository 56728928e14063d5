/*
 * Carries animated floats from clips to scene nodes and shader parameters, and lets Lua read them
 * by name. Values enter through write, which also sets their present flags, and leave through
 * updateNodes, updateShaders and findValue; they stay present until reset. registerNode and
 * registerShader turn channel names into byte offsets once, so the updates search no layout names.
 * The sequencer may vanish before the output, so its pointer is used only after getSequencer has
 * found it by serial. In that case the C++ methods that need the sequencer return quietly, while
 * the Lua functions that call checkLive raise an error.
 */
#include "engine/sceneasset/sequencer/CSequencerOutput.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/sequencer/CSequencer.h"
#include "engine/sceneasset/sequencer/paSequencerFile.h"

#include <climits>
#include <cstring>
#include <new>

paLuaClassInfo g_CSequencerOutputClassInfo;

namespace {

// Pairs a name ending with the float it selects. The length is stored so that findValue can
// compare the tail of a name without measuring each text.
struct TransformSuffix {
    const char* text;
    int32_t length;
    int32_t slot; // float of the 48-byte block
};

// Slots 3 and 7 have no suffix, because each group of three starts on a 16-byte step: ".rotateY"
// is slot 5, byte 20 of the block. transformSlots computes the same places by formula, so the two
// must change together.
constexpr TransformSuffix kTransformSuffixes[9] = {
    {".translateX", 11, 0}, {".translateY", 11, 1}, {".translateZ", 11, 2},
    {".rotateX", 8, 4},     {".rotateY", 8, 5},     {".rotateZ", 8, 6},
    {".scaleX", 7, 8},      {".scaleY", 7, 9},      {".scaleZ", 7, 10},
};

int64_t alignUp16(int64_t bytes)
{
    // Adding 15 and clearing the low four bits rounds up and leaves multiples alone: 20 becomes
    // 32, and 32 stays 32.
    return (bytes + 15) & ~int64_t(15);
}

// The instance when it is still there under its id in its database.
PShaderInstance* liveShaderInstance(uint32_t database, const paString& id)
{
    // Both lookups run on every call, so no instance pointer is kept between updates. A database
    // that is gone gives null before any object is searched.
    PDatabase* at = PDatabase::find(database);
    return at ? asShaderInstance(at->findObject(id.c_str())) : nullptr;
}

// The definition when the instance's group defines the index as a value
// parameter (kinds 0-2), else null.
const PShaderParameterDefinition* valueDefinition(PShaderInstance* instance, int32_t index)
{
    const PShaderParameterDefinition* definition = instance->getValues().getDefinition(index);
    return definition && definition->type <= 2 ? definition : nullptr;
}

} // namespace

// Cuts the block into values, flags, node bindings and shader bindings, in that order. The steps
// must match the sums in create, or the last array would run past the allocation. For 52 value
// bytes the flags start at byte 64 and, being 13 bytes, the nodes at byte 80.
CSequencerOutput::CSequencerOutput(CSequencer* sequencer, void* block, uint32_t valueBytes, int32_t nodeCapacity,
                                   int32_t shaderCapacity)
    : paLuaObjectHandle(this, kWeakTable), m_sequencer(sequencer), m_serial(sequencer->getSerial()), m_block(block),
      m_valueBytes(valueBytes), m_nodeCapacity(nodeCapacity), m_shaderCapacity(shaderCapacity)
{
    uint8_t* at = static_cast<uint8_t*>(block);
    m_values = at;
    at += alignUp16(valueBytes);
    m_flags = at;
    at += alignUp16(valueBytes / 4);
    m_nodes = reinterpret_cast<NodeBinding*>(at);
    at += alignUp16(int64_t(sizeof(NodeBinding)) * nodeCapacity);
    m_shaders = reinterpret_cast<ShaderBinding*>(at);
    // Clears values and flags, so nothing depends on what the heap left in the block. The binding
    // arrays stay raw; their counts start at 0 and guard them.
    reset();
    sequencer->addReference();
}

// Sizes everything from the file, once: one node binding per transform entry and one shader
// binding per single-float entry. The arrays never grow afterwards, so the register methods stop
// at these capacities.
CSequencerOutput* CSequencerOutput::create(CSequencer* sequencer)
{
    const paSequencerFile& file = sequencer->getFile();
    const uint32_t valueBytes = file.getValueBlockSize();
    const int32_t nodes = file.getTransformCount();
    const int32_t shaders = file.getLayoutCount() - nodes;
    const int64_t bytes = alignUp16(valueBytes) + alignUp16(valueBytes / 4) +
                          alignUp16(int64_t(sizeof(NodeBinding)) * nodes) + int64_t(sizeof(ShaderBinding)) * shaders;
    // The sum is kept in 64 bits and tested here because the heap call takes its size as int32_t.
    if (bytes > INT32_MAX)
        return nullptr;
    // An empty layout needs no memory: the block stays null and the output is still created, with
    // zero capacities.
    void* block = bytes > 0 ? paHeapTryRealloc(paGetGlobalHeap(), nullptr, int32_t(bytes), 0, 16) : nullptr;
    if (bytes > 0 && !block)
        return nullptr;
    return new CSequencerOutput(sequencer, block, valueBytes, nodes, shaders);
}

CSequencerOutput::~CSequencerOutput()
{
    // The ids were built in place inside the raw block, so they need explicit destructor calls,
    // and these must come before the block is freed.
    for (int32_t i = 0; i < m_shaderCount; ++i)
        m_shaders[i].id.~paString();
    paFree(m_block);
    // Gives back the reference taken in the constructor, but only to a sequencer that is still
    // live; one that was unloaded by force must not be touched.
    if (CSequencer* sequencer = getSequencer())
        sequencer->release();
}

const paLuaClassInfo* CSequencerOutput::pushClassTable(lua_State* L)
{
    return luaPushHandleClassTable(L, &g_CSequencerOutputClassInfo);
}

CSequencer* CSequencerOutput::getSequencer() const
{
    // The stored pointer is only compared, not followed, until the serial lookup has returned the
    // same address.
    return CSequencer::findLive(m_serial) == m_sequencer ? m_sequencer : nullptr;
}

const paSequencerFile* CSequencerOutput::file() const
{
    const CSequencer* sequencer = getSequencer();
    return sequencer ? &sequencer->getFile() : nullptr;
}

void CSequencerOutput::reset()
{
    // With no value bytes the block may be null, so memset is not called at all.
    if (m_valueBytes > 0) {
        std::memset(m_values, 0, m_valueBytes);
        std::memset(m_flags, 0, m_valueBytes / 4);
    }
}

// Copies the bytes, so the offset need not be a multiple of 4. There is no range or flag check
// here; presentValue does both.
float CSequencerOutput::valueAt(uint32_t byteOffset) const
{
    float value;
    std::memcpy(&value, m_values + byteOffset, 4);
    return value;
}

// Writes over what is there: a later clip wins on shared floats, and a channel without keys leaves
// the earlier value and flag alone.
void CSequencerOutput::write(const paSequencerFile& file, const paSequencerClip& clip, float time)
{
    for (uint32_t k = 0; k < clip.channelCount; ++k) {
        const paSequencerChannel& channel = file.getChannel(clip, k);
        // The range test comes first, in 64 bits, so an offset near the top of uint32_t cannot
        // wrap round and pass.
        float value;
        // The parse keeps every channel's float inside the value block; a
        // file of another layout has no business here.
        if (channel.valueOffset + uint64_t(4) > m_valueBytes || !channel.evaluate(time, &value))
            continue;
        std::memcpy(m_values + channel.valueOffset, &value, 4);
        m_flags[channel.valueOffset / 4] = 1;
    }
}

// Takes a length so that findValue can search for the front part of a name without copying it. The
// count limits the search: passing the transform count leaves out the single floats.
int32_t CSequencerOutput::findEntry(const paSequencerFile& file, const char* name, int32_t length,
                                    int32_t count) const
{
    for (int32_t i = 0; i < count; ++i) {
        const char* entry = file.getLayoutEntry(i).name;
        // The NUL test makes the match exact: three letters of "Box.scaleX" match "Box" but not
        // "Box2". It is reached only when the entry has at least that many characters, so it stays
        // inside the entry.
        if (std::strncmp(entry, name, size_t(length)) == 0 && entry[length] == 0)
            return i;
    }
    return -1;
}

bool CSequencerOutput::presentValue(uint32_t byteOffset, float* value) const
{
    // The range test must precede the flag read, since the flag array has just one byte per four
    // value bytes.
    if (byteOffset + uint64_t(4) > m_valueBytes || !m_flags[byteOffset / 4])
        return false;
    *value = valueAt(byteOffset);
    return true;
}

bool CSequencerOutput::findValue(const char* name, float* value) const
{
    const paSequencerFile* layout = file();
    if (!layout || !name)
        return false;
    const int32_t length = int32_t(std::strlen(name));
    for (const TransformSuffix& suffix : kTransformSuffixes) {
        // The length test keeps the comparison from starting before the name.
        if (length < suffix.length || std::memcmp(name + length - suffix.length, suffix.text, size_t(suffix.length)))
            continue;
        // For an object whose block lies at byte 96, ".translateY" reads byte 100. Once the object
        // is found its slot decides the result, and an absent value does not fall through to the
        // search below.
        const int32_t entry = findEntry(*layout, name, length - suffix.length, layout->getLayoutCount());
        if (entry >= 0)
            return presentValue(layout->getLayoutEntry(entry).offset + 4u * uint32_t(suffix.slot), value);
        // No other suffix can match the same ending, so the search goes on with the whole name as
        // a plain entry.
        break;
    }
    const int32_t entry = findEntry(*layout, name, length, layout->getLayoutCount());
    return entry >= 0 && presentValue(layout->getLayoutEntry(entry).offset, value);
}

void CSequencerOutput::registerNode(const CNode& node, const char* objectName)
{
    const paSequencerFile* layout = file();
    if (!layout || !objectName || m_nodeCount >= m_nodeCapacity)
        return;
    // Only transform entries are searched, so the stored offset has a full 48-byte block behind
    // it. The same node registered twice takes two bindings, and updateNodes applies both in
    // order.
    const int32_t entry = findEntry(*layout, objectName, int32_t(std::strlen(objectName)), layout->getTransformCount());
    if (entry >= 0)
        m_nodes[m_nodeCount++] = NodeBinding{node, layout->getLayoutEntry(entry).offset};
}

void CSequencerOutput::transformSlots(uint32_t offset, vec3* translation, vec3* angles, vec3* scale) const
{
    float* parts[3][3] = {{&translation->x, &translation->y, &translation->z},
                          {&angles->x, &angles->y, &angles->z},
                          {&scale->x, &scale->y, &scale->z}};
    // Groups are 16 bytes apart and axes 4: the Y angle is at 16 + 4 = 20. Each slot is judged
    // alone, so a clip that animates one axis leaves the other two at their defaults.
    for (int32_t group = 0; group < 3; ++group)
        for (int32_t axis = 0; axis < 3; ++axis)
            if (!presentValue(offset + 16u * uint32_t(group) + 4u * uint32_t(axis), parts[group][axis]))
                *parts[group][axis] = group == 2 ? 1.0f : 0.0f;
}

void CSequencerOutput::updateNodes(const vec3* offset, const quat* rotation)
{
    if (!getSequencer())
        return;
    for (int32_t i = 0; i < m_nodeCount; ++i) {
        // The handle is resolved on every update, so a node that was removed is skipped while its
        // binding stays.
        PNode* node = m_nodes[i].node.resolve();
        if (!node)
            continue;
        vec3 translation, angles, scale;
        transformSlots(m_nodes[i].offset, &translation, &angles, &scale);
        quat turn = quat::fromEuler(angles.x, angles.y, angles.z);
        vec3 position = translation;
        if (offset && rotation) {
            // The rotation turns the translation before the offset is added: a half turn about Z
            // with offset (10, 0, 0) takes (1, 0, 0) to (9, 0, 0). It multiplies from the left, so
            // it acts after the node's own turn.
            position = *offset + rotation->transform(translation);
            turn = *rotation * turn;
        } else if (offset) {
            position = *offset + translation;
        }
        float world[16];
        matrix33FromQuat(world, turn);
        // The scale goes into the rotation part before the position is filled in, so it does not
        // affect the translation.
        matrixScaleAxes(world, world, scale);
        world[12] = position.x;
        world[13] = position.y;
        world[14] = position.z;
        world[15] = 1.0f;
        // The local matrix stays: the next full update keeps W only where
        // the cache's rules say so.
        node->getTransformCache()->setWorldMatrix(node->getTransformSlot(), world);
    }
}

void CSequencerOutput::registerShader(PShaderInstance* instance, const char* channelName, const char* parameterName)
{
    const paSequencerFile* layout = file();
    if (!layout || !instance || !channelName || !instance->getId() || !instance->getDatabase())
        return;
    const int32_t index = instance->getValues().findIndexByName(parameterName, 0);
    const uint32_t database = instance->getDatabase()->getHandle();
    // Tested before the channel is looked up, so the first binding of a parameter stays even if a
    // second call names another channel, and the value is not set to 1.0 again.
    for (int32_t i = 0; i < m_shaderCount; ++i)
        if (m_shaders[i].parameter == index && m_shaders[i].database == database &&
            std::strcmp(m_shaders[i].id.c_str(), instance->getId()) == 0)
            return;
    const int32_t entry = findEntry(*layout, channelName, int32_t(std::strlen(channelName)), layout->getLayoutCount());
    if (entry < 0)
        return;
    // This comes before the capacity test, so a parameter with a known channel gets 1.0 even when
    // no binding is left for it.
    if (const PShaderParameterDefinition* definition = valueDefinition(instance, index))
        instance->getValues().setFloat(index, 1.0f, definition->type, definition->format);
    if (m_shaderCount >= m_shaderCapacity)
        return;
    // The slot is raw memory, so the id is constructed in place rather than assigned; the
    // destructor relies on the count covering only such slots.
    ShaderBinding* binding = &m_shaders[m_shaderCount++];
    ::new (&binding->id) paString(paString::fromCString(instance->getId()));
    binding->database = database;
    binding->parameter = index;
    binding->offset = layout->getLayoutEntry(entry).offset;
}

void CSequencerOutput::updateShaders()
{
    if (!getSequencer())
        return;
    for (int32_t i = 0; i < m_shaderCount; ++i) {
        const ShaderBinding& binding = m_shaders[i];
        float value;
        // An absent value leaves the parameter as it is, and the test spares the database lookup.
        if (!presentValue(binding.offset, &value))
            continue;
        PShaderInstance* instance = liveShaderInstance(binding.database, binding.id);
        if (!instance)
            continue;
        // The definition is fetched anew rather than stored, so type and format come from the
        // instance as it is now.
        if (const PShaderParameterDefinition* definition = valueDefinition(instance, binding.parameter))
            instance->getValues().setFloat(binding.parameter, value, definition->type, definition->format);
    }
}

// ---- Lua ------------------------------------------------------------------------

PA_LUA_REGISTRATION(luaRegisterCSequencerOutput, g_CSequencerOutputRegistration);

namespace {

// Every use but destruction needs the sequencer whose layout the output has.
void checkLive(CSequencerOutput* output, lua_State* L, const char* method)
{
    // luaL_error does not return, so callers may use the sequencer right after this check.
    if (!output->getSequencer())
        luaL_error(L, "CSequencerOutput.%s: the output's sequencer is no longer loaded", method);
}

void outputReset(CSequencerOutput* output)
{
    // Needs no live sequencer, since it touches only the output's own block.
    output->reset();
}

// Hand-written: a table of what is present, keyed by channel name.
paLuaPushed outputDebug(CSequencerOutput* output, lua_State* L)
{
    // Builds a new table on each read. The flags are read without a range check, which holds
    // because the parse placed each layout entry inside the value block.
    checkLive(output, L, "debug");
    const paSequencerFile& file = output->getSequencer()->getFile();
    lua_newtable(L);
    for (int32_t e = 0; e < file.getTransformCount(); ++e) {
        const paSequencerLayoutEntry& entry = file.getLayoutEntry(e);
        for (const TransformSuffix& suffix : kTransformSuffixes) {
            const uint32_t at = entry.offset + 4u * uint32_t(suffix.slot);
            if (!output->isPresent(at))
                continue;
            lua_pushstring(L, entry.name);
            lua_pushstring(L, suffix.text);
            lua_concat(L, 2);
            lua_pushnumber(L, output->valueAt(at));
            lua_rawset(L, -3);
        }
    }
    // Second-group entries are left out: with 2 transforms, 3 second-group and 4 third-group
    // entries, this runs from 5 to 8.
    for (int32_t e = file.getTransformCount() + file.getSecondGroupCount(); e < file.getLayoutCount(); ++e) {
        const paSequencerLayoutEntry& entry = file.getLayoutEntry(e);
        if (!output->isPresent(entry.offset))
            continue;
        lua_pushstring(L, entry.name);
        lua_pushnumber(L, output->valueAt(entry.offset));
        lua_rawset(L, -3);
    }
    return paLuaPushed{1};
}

paLuaResults<float, 1> outputGetFloat(CSequencerOutput* output, lua_State* L, const char* name)
{
    checkLive(output, L, "getFloat");
    paLuaResults<float, 1> result;
    float value;
    // A value that is missing or not present adds nothing to the result.
    if (output->findValue(name, &value))
        result.add(value);
    return result;
}

// The value under the name followed by the suffix (".x", ".translateX").
bool findSuffixed(CSequencerOutput* output, lua_State* L, const char* name, const char* suffix, float* value)
{
    lua_pushstring(L, name);
    lua_pushstring(L, suffix);
    lua_concat(L, 2);
    // The joined string belongs to Lua, so it must stay on the stack until the search is done. The
    // settop then pops it and leaves the stack as it was.
    const bool found = output->findValue(lua_tostring(L, -1), value);
    lua_settop(L, -2);
    return found;
}

// "%s.x", "%s.y", ... of the name: all of them or no result.
template <int32_t N>
paLuaResults<float, 4> components(CSequencerOutput* output, lua_State* L, const char* name, const char* method)
{
    checkLive(output, L, method);
    static constexpr const char* kSuffixes[4] = {".x", ".y", ".z", ".w"};
    paLuaResults<float, 4> result;
    for (int32_t i = 0; i < N; ++i) {
        float value;
        // Returns a fresh empty result, so components already collected are dropped.
        if (!findSuffixed(output, L, name, kSuffixes[i], &value))
            return paLuaResults<float, 4>{};
        result.add(value);
    }
    return result;
}

paLuaResults<float, 4> outputGetVec2(CSequencerOutput* output, lua_State* L, const char* name)
{
    return components<2>(output, L, name, "getVec2");
}

paLuaResults<float, 4> outputGetVec3(CSequencerOutput* output, lua_State* L, const char* name)
{
    return components<3>(output, L, name, "getVec3");
}

paLuaResults<float, 4> outputGetVec4(CSequencerOutput* output, lua_State* L, const char* name)
{
    return components<4>(output, L, name, "getVec4");
}

// Hand-written: nine results, each a number or nil.
paLuaPushed outputGetTransform(CSequencerOutput* output, lua_State* L, const char* objectName)
{
    // Results follow the order of the suffix table, as stored: an absent scale is nil here, not
    // the 1 that updateNodes would use.
    checkLive(output, L, "getTransform");
    for (const TransformSuffix& suffix : kTransformSuffixes) {
        float value;
        if (findSuffixed(output, L, objectName, suffix.text, &value))
            lua_pushnumber(L, value);
        else
            lua_pushnil(L);
    }
    return paLuaPushed{9};
}

void outputRegisterNode(CSequencerOutput* output, lua_State* L, const CNode& node, const char* objectName)
{
    checkLive(output, L, "registerNode");
    node.check(L);
    output->registerNode(node, objectName);
}

void outputUpdateNodes(CSequencerOutput* output, lua_State* L, paLuaOptional<vec3> offset,
                       paLuaOptional<quat> rotation)
{
    checkLive(output, L, "updateNodes");
    // A missing argument becomes null, which updateNodes tells apart from a zero offset.
    output->updateNodes(offset.present ? &offset.value : nullptr, rotation.present ? &rotation.value : nullptr);
}

void outputRegisterShader(CSequencerOutput* output, lua_State* L, PShaderInstance* instance, const char* channel,
                          const char* parameter)
{
    checkLive(output, L, "registerShader");
    output->registerShader(instance, channel, parameter);
}

void outputUpdateShaders(CSequencerOutput* output, lua_State* L)
{
    checkLive(output, L, "updateShaders");
    output->updateShaders();
}

} // namespace

void luaRegisterCSequencerOutput(paLuaTableScope& scope)
{
    // The classes that registerNode and registerShader take as arguments are registered first.
    luaRunClassRegistration(scope, g_CNodeRegistration);
    luaRunClassRegistration(scope, g_PShaderInstanceRegistration);
    luaBeginClass<CSequencerOutput>(scope, "CSequencerOutput")
        .method("reset", &outputReset)
        .property("debug", &outputDebug)
        .method("getFloat", &outputGetFloat)
        .method("getVec2", &outputGetVec2)
        .method("getVec3", &outputGetVec3)
        .method("getVec4", &outputGetVec4)
        .method("getTransform", &outputGetTransform)
        .method("registerNode", &outputRegisterNode)
        .method("updateNodes", &outputUpdateNodes)
        .method("registerShader", &outputRegisterShader)
        .method("updateShaders", &outputUpdateShaders);
}
