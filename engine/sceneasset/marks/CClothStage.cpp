/*
 * Simulates cloth on the graphics device, keeping positions in three float textures that rotate
 * through the roles current, old and older. Adding a model finds its simulation, constraint and
 * visible cloth instances by shader group name and gives the model one half of each texture. Each
 * simulate call rotates the textures, draws every simulation instance into the new current one,
 * then relaxes the result with repeated constraint draws that alternate between two textures. The
 * visible cloth is not drawn here; it only receives the texture and rectangle to read. Shader
 * names must be added before the models, because they are compared only when a model arrives.
 */
#include "engine/sceneasset/marks/CClothStage.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"

namespace {

// ORDER: Binding::Parameter.
const char* const kParameterNames[CClothStage::Binding::kParameterCount] = {
    "clothSim_atlasLocation", "clothSim_atlasRead",          "clothSim_currentPos",
    "clothSim_oldPos",        "clothSim_olderPos",           "clothSim_timeDelta",
    "clothSim_wind",          "clothSim_positionSampler",    "clothSim_oldPositionSampler",
    "clothSim_olderPositionSampler", "clothSim_pixelSize"};

// Far enough that culling never drops a node the stage draws itself.
const float kEverywhereLow[3] = {-100000.0f, -100000.0f, -100000.0f};
const float kEverywhereHigh[3] = {100000.0f, 100000.0f, 100000.0f};

// The three setters skip a parameter whose index is negative, so a shader need not declare every
// name in the table.
void setClothVec4(const CClothStage::Binding& b, int32_t parameter, const vec4& v)
{
    if (b.shader && b.index[parameter] >= 0) {
        const float words[4] = {v.x, v.y, v.z, v.w};
        b.shader->getValues().setVectorChecked(b.index[parameter], words);
    }
}

void setClothFloat(const CClothStage::Binding& b, int32_t parameter, float v)
{
    if (b.shader && b.index[parameter] >= 0)
        b.shader->getValues().setFloatChecked(b.index[parameter], v);
}

// A null texture leaves the value set earlier in place instead of clearing it.
void setClothTexture(const CClothStage::Binding& b, int32_t parameter, CTexture2* texture)
{
    if (b.shader && b.index[parameter] >= 0 && texture)
        b.shader->getValues().setTextureValue(b.index[parameter], texture, nullptr, 0);
}

// Elements 12 to 14 of the world matrix are its translation. Without a node or matrix the anchor
// is the origin, with w still 1.
vec4 clothAnchor(const PVisibleRenderNode* node)
{
    const float* world = node ? node->getWorldMatrix() : nullptr;
    return world ? vec4(world[12], world[13], world[14], 1.0f) : vec4(0.0f, 0.0f, 0.0f, 1.0f);
}

// The instance drawn now with its own shader instance, every pass.
void drawClothNow(PRenderInterface* ri, PCameraNode* camera, PRenderInstance* instance)
{
    if (!instance || !camera)
        return;
    // A traversal of its own makes the draw happen at once, into the target bound now. The
    // simulation depends on this, as it changes targets between draws.
    PRenderTraversal traversal(camera, 0);
    if (instance->addToTraversal(&traversal))
        PRenderTraversal::run(traversal, ri, 0xFFFFFFFFu);
}

// The width holds two square slots side by side: a resolution of 64 gives a 128 x 64 texture.
// Without a manager the result is null, and the stage then accepts no cloth.
CTexture2* makeClothBuffer(paTextureManager* textures, const char* name, int32_t resolution)
{
    CTextureParams params(name);
    params.width = 2 * resolution;
    params.height = resolution;
    params.depth = 1;
    params.isRenderTarget = true;
    params.format = kTexFloat32;
    params.type = 1;
    return textures ? textures->create(params) : nullptr;
}

} // namespace

PVisibleRenderNode* CClothStage::Binding::node() const { return instance ? instance->getOwningNode() : nullptr; }

CClothStage::CClothStage(paTextureManager* textures, int32_t resolution, CMaterialGroups* materialGroups)
    : m_resolution(resolution)
{
    m_textures.reset(textures);
    m_materialGroups.reset(materialGroups);
    m_older = makeClothBuffer(textures, "ClothSimulationBuffer2", resolution);
    m_old = makeClothBuffer(textures, "ClothSimulationBuffer1", resolution);
    m_current = makeClothBuffer(textures, "ClothSimulationBuffer0", resolution);
}

// May follow an explicit release: the list is then empty and the buffer pointers are null, so
// nothing is given back twice.
CClothStage::~CClothStage() { releaseResources(); }

void CClothStage::setWind(vec2 direction, float strength)
{
    m_windDirection = direction;
    m_windStrength = strength;
}

// The size of one texel in texture coordinates; a 128 x 64 buffer gives (0.0078125, 0.015625). It
// is set once per binding, as the buffers keep their size.
void CClothStage::setPixelSize(const Binding& binding) const
{
    if (m_current)
        setClothVec4(binding, Binding::kPixelSize,
                vec4(1.0f / float(m_current->getWidth()), 1.0f / float(m_current->getHeight()), 0.0f, 0.0f));
}

bool CClothStage::bind(Binding& binding, PRenderInstance* instance)
{
    binding.instance = instance;
    binding.shader = instance->getShaderInstance();
    // Indices are looked up once here so that the frame loop does no searches by name. An instance
    // without a shader instance gets -1 throughout, which the setters ignore.
    for (int32_t p = 0; p < Binding::kParameterCount; ++p)
        binding.index[p] = binding.shader ? binding.shader->findParameter(kParameterNames[p], 0, nullptr) : -1;
    setPixelSize(binding);
    return true;
}

void CClothStage::onModelAdded(CModel* model)
{
    if (isDisposed() || !model || !model->getRoot())
        return;
    // The callback captures nothing, so the stage, the record being built and the found flags
    // travel through the user pointer.
    struct Walk {
        CClothStage* stage;
        Cloth record;
        bool simulation = false, cloth = false, constraint = false;
    } walk{this, Cloth{}};
    walk.record.model = model;
    forEachRenderInstance(model->getRoot(), [](PRenderInstance* instance, void* user) {
        auto* w = static_cast<Walk*>(user);
        const PShaderInstance* shader = instance->getShaderInstance();
        const PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
        const char* name = group ? group->getId() : nullptr;
        if (!name)
            return;
        PVisibleRenderNode* node = instance->getOwningNode();
        // The whole name must match. When several instances of a model match, the binding keeps
        // the last one visited.
        for (const std::string& s : w->stage->m_simulationNames) {
            if (s != name)
                continue;
            w->stage->bind(w->record.simulation, instance);
            if (node) {
                node->setBounds(kEverywhereLow, kEverywhereHigh);
                // All three positions start equal, so the first step sees no movement of the
                // anchor.
                w->record.olderPosition = w->record.oldPosition = w->record.currentPosition = clothAnchor(node);
                node->setHidden(true); // drawn by the stage alone
            }
            w->simulation = true;
        }
        for (const std::string& s : w->stage->m_constraintNames) {
            if (s != name)
                continue;
            w->stage->bind(w->record.constraint, instance);
            if (node) {
                node->setBounds(kEverywhereLow, kEverywhereHigh);
                node->setHidden(true);
            }
            w->constraint = true;
        }
        for (const std::string& s : w->stage->m_clothNames) {
            if (s != name)
                continue;
            // Unlike the other two, the visible cloth keeps its bounds and is not hidden, since
            // the ordinary views draw it.
            w->stage->bind(w->record.cloth, instance);
            w->cloth = true;
        }
    }, &walk);
    // A model needs all three parts; with one missing it takes no slot and is never simulated.
    if (!(walk.simulation && walk.cloth && walk.constraint))
        return;
    // Two slots: a cloth beyond them, or one in a slot still used, would
    // simulate into another cloth's texels.
    int32_t slot = 0;
    // Takes the lowest free slot, so one freed by a removed model is used again first.
    while (slot < kSlots && m_slotUsed[slot])
        ++slot;
    if (slot == kSlots || !m_current) {
        paLogLine("CClothStage: no free cloth slot for a model; its cloth is not simulated");
        return;
    }
    const float W = float(m_current->getWidth()), H = float(m_current->getHeight());
    const int32_t x0i = slot * (m_current->getWidth() / 2);
    const float x0 = float(x0i), x1 = float(x0i + m_current->getWidth() / 2);
    Cloth& c = walk.record;
    c.slot = slot;
    // Insets of half a texel keep reads at texel centres, so filtering cannot mix in the
    // neighbouring slot. At resolution 64, slot 1 covers x from 64 to 128 of 128: the slot
    // rectangle is (0.5, 0, 1, 1), and the visible one runs from 64.5/128 to 127.5/128 across and
    // from 0.5/64 to 63.5/64 down.
    c.visibleReadRectangle = vec4((x0 + 0.5f) / W, 0.5f / H, (x1 - 0.5f) / W, (H - 0.5f) / H);
    c.readRectangle = vec4((x0 + 0.5f) / W, 0.5f / H, x1 / W, 1.0f);
    c.slotRectangle = vec4(x0 / W, 0.0f, x1 / W, 1.0f);
    c.buffers[0] = m_older;
    c.buffers[1] = m_old;
    c.buffers[2] = m_current;
    // Marked only once the record is certain to be stored, so a rejected model never holds a slot.
    m_slotUsed[slot] = true;
    m_cloths.push_back(c);
}

void CClothStage::onModelRemoved(CModel* model)
{
    for (auto it = m_cloths.begin(); it != m_cloths.end(); ++it) {
        if (it->model == model) {
            // The slot is freed before the erase, which invalidates the iterator; the return
            // straight after avoids using it again. A model that never got a record falls through
            // the loop without effect.
            m_slotUsed[it->slot] = false;
            m_cloths.erase(it);
            return;
        }
    }
}

void CClothStage::releaseResources()
{
    // The shader instances keep no reference to buffers that go.
    for (const Cloth& c : m_cloths)
        for (const Binding* b : {&c.simulation, &c.cloth, &c.constraint})
            for (int32_t p : {Binding::kPositionSampler, Binding::kOldPositionSampler, Binding::kOlderPositionSampler})
                if (b->shader && b->index[p] >= 0)
                    b->shader->getValues().clearValue(b->index[p]);
    m_cloths.clear();
    for (bool& used : m_slotUsed)
        used = false;
    // Without the manager the buffers went with it.
    const bool live = m_textures.get() != nullptr;
    // Null buffers also serve as the sign that the stage is finished: simulate returns early on
    // them.
    for (CTexture2** buffer : {&m_current, &m_old, &m_older}) {
        if (*buffer && live)
            (*buffer)->unload();
        *buffer = nullptr;
    }
}

void CClothStage::simulate(CRenderInterface* renderInterface, PCameraNode* camera, IFramePassLibrary*)
{
    if (renderInterface)
        simulate(renderInterface->getBackEnd(), camera);
}

void CClothStage::simulate(PRenderInterface* ri, PCameraNode* camera)
{
    // All three textures are needed, as each step reads two and writes the third.
    if (isDisposed() || !ri || !m_current || !m_old || !m_older)
        return;
    ri->resetRenderTargets();
    // Done once, on the first step, so that the simulation never reads undefined texture contents.
    if (!m_buffersCleared) {
        ri->setClearColor(0.0f, 1000.0f, 0.0f, 0.0f);
        for (CTexture2* buffer : {m_current, m_old, m_older}) {
            ri->setRenderTarget(0, buffer, 0, 0);
            ri->clear(PRenderInterface::kClearColour);
        }
        m_buffersCleared = true;
    }
    // The textures change roles without copying. With A current, B old and C older, the step
    // writes C and reads A as old and B as older; the oldest contents are the ones overwritten.
    CTexture2* older = m_older;
    m_older = m_old;
    m_old = m_current;
    m_current = older;
    // The two-dimensional direction lies in the horizontal plane, its y becoming the wind's z:
    // direction (1, 0.5) with strength 4 gives (4, 0, 2, 0).
    const vec4 wind(m_windDirection.x * m_windStrength, 0.0f, m_windDirection.y * m_windStrength, 0.0f);

    ri->setRenderTarget(0, m_current, 0, 0);
    for (Cloth& c : m_cloths) {
        c.buffers[0] = m_older;
        c.buffers[1] = m_old;
        c.buffers[2] = m_current;
        PVisibleRenderNode* simulationNode = c.simulation.node();
        if (simulationNode)
            simulationNode->refreshInverseWorldMatrix();
        // The history shifts from oldest to newest; in any other order a value would be
        // overwritten before it is passed on. It keeps the anchors in step with the rotated
        // textures.
        c.olderPosition = c.oldPosition;
        c.oldPosition = c.currentPosition;
        c.currentPosition = clothAnchor(simulationNode);

        setClothVec4(c.constraint, Binding::kAtlasLocation, c.slotRectangle);
        setClothVec4(c.constraint, Binding::kAtlasRead, c.readRectangle);
        setClothVec4(c.simulation, Binding::kCurrentPos, c.currentPosition);
        setClothVec4(c.simulation, Binding::kOldPos, c.oldPosition);
        setClothVec4(c.simulation, Binding::kOlderPos, c.olderPosition);
        setClothFloat(c.simulation, Binding::kTimeDelta, m_timeStep);
        setClothVec4(c.simulation, Binding::kAtlasLocation, c.slotRectangle);
        setClothVec4(c.simulation, Binding::kAtlasRead, c.readRectangle);
        setClothVec4(c.simulation, Binding::kWind, wind);
        setClothTexture(c.simulation, Binding::kOldPositionSampler, m_old);
        setClothTexture(c.simulation, Binding::kOlderPositionSampler, m_older);
        setClothVec4(c.cloth, Binding::kCurrentPos, c.currentPosition);
        setClothVec4(c.cloth, Binding::kAtlasRead, c.visibleReadRectangle);
        // The visible cloth is pointed at the current texture already, before the constraints have
        // run. This works because every constraint round finishes in that same texture.
        setClothTexture(c.cloth, Binding::kPositionSampler, m_current);

        // The node is shown for this draw alone and hidden again at once, so the views never draw
        // it.
        if (simulationNode)
            simulationNode->setHidden(false);
        drawClothNow(ri, camera, c.simulation.instance);
        if (simulationNode)
            simulationNode->setHidden(true);
    }
    // The constraint nodes stay visible through all the rounds, which draw each of them many
    // times, and are hidden together afterwards.
    for (Cloth& c : m_cloths)
        if (PVisibleRenderNode* node = c.constraint.node()) {
            node->setHidden(false);
            node->refreshInverseWorldMatrix();
        }
    // Each round is two passes, current to older and back, because a texture cannot be read while
    // it is the target. A resolution of 64 makes 32 rounds, or 64 passes. The older texture can
    // serve as scratch space: the simulation draws have already read it, and the next step's
    // rotation makes it the target to be overwritten.
    for (int32_t round = 0; round < m_resolution / 2; ++round) {
        ri->setRenderTarget(0, m_older, 0, 0);
        // Every cloth finishes a pass before the target changes; the slots keep them apart within
        // one texture.
        for (Cloth& c : m_cloths) {
            setClothTexture(c.constraint, Binding::kOldPositionSampler, m_current);
            drawClothNow(ri, camera, c.constraint.instance);
        }
        ri->setRenderTarget(0, m_current, 0, 0);
        for (Cloth& c : m_cloths) {
            setClothTexture(c.constraint, Binding::kOldPositionSampler, m_older);
            drawClothNow(ri, camera, c.constraint.instance);
        }
    }
    // Hidden again even when the resolution is 1 and no round ran.
    for (Cloth& c : m_cloths)
        if (PVisibleRenderNode* node = c.constraint.node())
            node->setHidden(true);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CClothStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClothStage, g_CClothStageRegistration);

namespace {

// The resolution sizes textures and loops: the script's value is checked
// here rather than reaching the texture manager.
CClothStage* makeClothFromLua(lua_State* L, paTextureManager* textures, int32_t resolution,
                         paLuaOptional<CMaterialGroups*> groups)
{
    // The upper limit is half the largest side because the buffers are twice as wide as the
    // resolution. luaL_error does not return, so no stage is made for a rejected value.
    if (resolution < 1 || resolution > paTextureManager::kMaxScriptSide / 2)
        luaL_error(L, "CClothStage: the resolution %d is outside 1 to %d", resolution,
                   paTextureManager::kMaxScriptSide / 2);
    // The material groups may be left out of the script's call, and the stage then watches
    // nothing.
    return new CClothStage(textures, resolution, groups.present ? groups.value : nullptr);
}

} // namespace

void luaRegisterCClothStage(paLuaTableScope& scope)
{
    using S = CClothStage;
    // The base class is registered before addBase refers to it.
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaBeginClass<S>(scope, "CClothStage")
        .addBase<CRenderingStep>()
        .handleFactory<&makeClothFromLua>()
        .method("addClothShaderName", &S::addClothShaderName)
        .method("addSimulationShaderName", &S::addSimulationShaderName)
        .method("addConstrainShaderName", &S::addConstrainShaderName)
        .method("update", &S::update)
        .method("setWind", &S::setWind);
}
