/*
 * Holds the scene's light values and sends them to shaders by two routes: a parameter collection
 * per value, to which shader instances are added, and, for many values, the "characters" and
 * "environment" material groups once these are linked. Setters store the value first and then
 * write it out. The shadow light's position takes its own path: update chooses it and writes it
 * into the recorded shadow sources. bindShaderInstance and unbindShaderInstance maintain the
 * collections, those records and the list of lit nodes, which the debug switch walks. The Lua
 * class at the end exposes the setters as properties.
 */
#include "engine/sceneasset/environment/CLighting.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/CIScenegraphNotifier.h"
#include "engine/sceneasset/environment/paAmbientProbe.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <cmath>

namespace {

// ORDER CLighting::Collection
const char* const kLightingParameterNames[CLighting::kCollectionCount] = {
    "clm_map",          "g_aGround",         "g_aHorizon",      "g_aSky",
    "Lamp0Pos",         "Lamp1Pos",          "Lamp0Color",      "Lamp1Color",
    "ao_strength",      "contractDistance",  "zbiasDistance",   "ShadowColour",
    "OneMinusShadowColourR", "ShadowColourR", "g_TodFactors",   "g_shadowLampColor",
    "specColorSaturationHack", "ShadowCastParams", "ShadowAttenuation"};

// The first name also serves as the test: bindShaderInstance records a shader as a shadow source
// only when it has ShadowSourcePosition0.
const char* const kShadowSourceNames[4] = {"ShadowSourcePosition0", "ShadowSourcePosition1",
                                           "ShadowSourcePosition2", "ShadowSourcePosition3"};

// The two material groups that receive the shared values; writeAmbient is the one writer that
// gives them different values.
const char kCharactersGroup[] = "characters";
const char kEnvironmentGroup[] = "environment";

// The caller picks w: 1 for a point, 0 for a direction or a colour.
vec4 lightingPoint(const vec3& v, float w) { return vec4(v.x, v.y, v.z, w); }

} // namespace

CLighting::CLighting()
{
    // All collections must exist before the first setter below, since the setters write through
    // them.
    for (int32_t i = 0; i < kCollectionCount; ++i)
        m_collections[size_t(i)] = std::make_unique<CShaderParameterCollection>(kLightingParameterNames[i]);
    m_shadowSources.reserve(kShadowSourceCapacityStep);
    setLamp0Pos(vec3(-185.85f, 310.4f, 113.65f));
    setLamp1Pos(vec3(0.0f, 0.0f, 0.0f));
    setLamp0Rgb(vec3(0.6f, 0.6f, 0.6f));
    setLamp1Rgb(vec3(0.3f, 0.3f, 0.3f));
    setContractDistance(0.05f);
    setAmbientG(vec3(0.2f, 0.2f, 0.2f));
    setAmbientH(vec3(0.1f, 0.1f, 0.1f));
    setAmbientS(vec3(0.5f, 0.5f, 0.5f));
    setAoExponent(1.0f);
    // The shadow colour and z-bias distance have no default of their own:
    // their collections start at zero, so a bound shader never reads a
    // value from before.
    setShadowColour(vec4(0.0f, 0.0f, 0.0f, 0.0f));
    setZbiasDistance(0.0f);
    // This also rewrites the pair derived from the shadow colour. With mask x at 1 and a zero
    // colour, ShadowColourR becomes 0 and OneMinusShadowColourR becomes 1 in every component.
    setLightmapTimeMasks(vec3(1.0f, 0.0f, 0.0f));
    setShadowCastParams(0.075f, 0.06f, 15.0f, 3.0f);
    setSpecHack(0.0f);
    // Last, because the light position may be copied from lamp 0, which must be set by then.
    update();
}

// Runs while the members still exist, before their own destructors.
CLighting::~CLighting() { luaForgetObjectPointer(&g_CLightingClassInfo, this); }

vec4 CLighting::lamp0Pos() const { return lightingPoint(m_lamp0Pos, 1.0f); }

// ---- writing out ------------------------------------------------------------------

void CLighting::writeGroups(const char* parameter, const vec4& value)
{
    // Without linked groups the write is dropped. Nothing is lost for the values setMaterialGroups
    // sends, as it takes them from the stored members and collections on linking.
    if (CMaterialGroups* groups = m_materialGroups.get()) {
        groups->setParameterv4(kCharactersGroup, parameter, value);
        groups->setParameterv4(kEnvironmentGroup, parameter, value);
    }
}

void CLighting::writeBoth(Collection which, const char* parameter, const vec4& value)
{
    // Instances added to the collection and shaders in the groups are separate receivers, so a
    // value changed through only one route would leave the other stale.
    at(which).setVec4(value);
    writeGroups(parameter, value);
}

void CLighting::setLamp0Pos(const vec3& position)
{
    m_lamp0Pos = position;
    // Lamp 0 is written as a point, with w = 1. The shadow sources do not hear of the move here;
    // they follow at the next update.
    writeBoth(kLamp0Pos, "Lamp0Pos", lightingPoint(position, 1.0f));
}

void CLighting::setLamp1Pos(const vec3& position)
{
    m_lamp1Pos = position;
    // Lamp 1 has w = 0 on both routes, unlike lamp 0.
    writeBoth(kLamp1Pos, "Lamp1Pos", lightingPoint(position, 0.0f));
}

void CLighting::setLamp0Rgb(const vec3& colour)
{
    m_lamp0Rgb = colour;
    writeBoth(kLamp0Color, "Lamp0Color", lightingPoint(colour, 0.0f));
}

void CLighting::setLamp1Rgb(const vec3& colour)
{
    m_lamp1Rgb = colour;
    writeBoth(kLamp1Color, "Lamp1Color", lightingPoint(colour, 0.0f));
}

// Characters and the probe see the ambient scaled; the environment unscaled.
void CLighting::writeAmbient(Collection which, int32_t probeRegister, const char* parameter, const vec3& colour)
{
    // The scale is applied as it stands at this write, while the members keep the unscaled colour.
    // With scale 2 and a component of 0.2, the probe, the collection and the characters get 0.4
    // and the environment gets 0.2.
    const float s = m_characterAmbientScale;
    const vec4 scaled(colour.x * s, colour.y * s, colour.z * s, 0.0f);
    setAmbientProbeRegister(paAmbientProbeRegister(probeRegister), scaled);
    at(which).setVec4(scaled);
    if (CMaterialGroups* groups = m_materialGroups.get()) {
        groups->setParameterv4(kCharactersGroup, parameter, scaled);
        groups->setParameterv4(kEnvironmentGroup, parameter, lightingPoint(colour, 0.0f));
    }
}

void CLighting::setAmbientG(const vec3& colour)
{
    m_ambientG = colour;
    // Collection, probe register and parameter name must all mean the same ambient; nothing checks
    // that they agree.
    writeAmbient(kAmbientGround, kAmbientProbeGround, "g_aGround", colour);
}

void CLighting::setAmbientH(const vec3& colour)
{
    m_ambientH = colour;
    writeAmbient(kAmbientHorizon, kAmbientProbeHorizon, "g_aHorizon", colour);
}

void CLighting::setAmbientS(const vec3& colour)
{
    m_ambientS = colour;
    writeAmbient(kAmbientSky, kAmbientProbeSky, "g_aSky", colour);
}

void CLighting::writeShadowColourR()
{
    // Both results depend on the shadow colour and on mask x, so the setters of both end by
    // calling this. In each component the two add up to the mask: colour 0.25 with mask 0.5 gives
    // 0.125 and 0.375.
    const vec4& k = m_shadowColour;
    const float m = m_lightmapTimeMasks.x;
    writeBoth(kShadowColourR, "ShadowColourR", vec4(k.x * m, k.y * m, k.z * m, k.w * m));
    writeBoth(kOneMinusShadowColourR, "OneMinusShadowColourR",
              vec4((1.0f - k.x) * m, (1.0f - k.y) * m, (1.0f - k.z) * m, (1.0f - k.w) * m));
}

void CLighting::setShadowColour(const vec4& colour)
{
    m_shadowColour = colour;
    writeBoth(kShadowColour, "ShadowColour", colour);
    writeShadowColourR();
}

void CLighting::setLightmapTimeMasks(const vec3& masks)
{
    m_lightmapTimeMasks = masks;
    writeBoth(kTodFactors, "g_TodFactors", lightingPoint(masks, 0.0f));
    // Mask z fills the last three components; mask y goes out only in g_TodFactors.
    writeBoth(kShadowAttenuation, "ShadowAttenuation", vec4(masks.x, masks.z, masks.z, masks.z));
    writeShadowColourR();
}

void CLighting::setLightmapColour(const vec3& colour)
{
    m_lightmapColour = colour;
    writeBoth(kShadowLampColor, "g_shadowLampColor", lightingPoint(colour, 0.0f));
}

// The texture is kept in its collection alone, with no member beside it, so getter and setter both
// go there.
CTexture2* CLighting::lightmapTexture() const { return m_collections[kClmMap]->getTexture(); }

void CLighting::setLightmapTexture(CTexture2* texture) { at(kClmMap).setTextureFrom(texture); }

// The four values travel as one vector, so a setter for one component changes its part and sends
// all of them again. The fourth can be changed only through setShadowCastParams.
void CLighting::writeShadowCast() { writeBoth(kShadowCastParams, "ShadowCastParams", m_shadowCast); }

void CLighting::setShadowCastParams(float fade, float aoPercent, float grow, float fourth)
{
    m_shadowCast = vec4(fade, aoPercent, grow, fourth);
    writeShadowCast();
}

void CLighting::setShadowCastFade(float fade)
{
    m_shadowCast.x = fade;
    writeShadowCast();
}

void CLighting::setShadowCastAoPercent(float aoPercent)
{
    m_shadowCast.y = aoPercent;
    writeShadowCast();
}

void CLighting::setShadowCastGrow(float grow)
{
    m_shadowCast.z = grow;
    writeShadowCast();
}

void CLighting::setAoExponent(float exponent)
{
    m_aoExponent = exponent;
    // Written to the collection only, as are the contract distance, z-bias distance and specular
    // value: the material groups do not receive these four.
    at(kAoStrength).setFloat(exponent);
}

void CLighting::setContractDistance(float distance)
{
    m_contractDistance = distance;
    at(kContractDistance).setFloat(distance);
}

void CLighting::setZbiasDistance(float distance)
{
    m_zbiasDistance = distance;
    at(kZbiasDistance).setFloat(distance);
}

void CLighting::setSpecHack(float hack)
{
    m_specHack = hack;
    at(kSpecHack).setFloat(hack);
}

// Sent once on linking, and not quite as the property writes send them:
// the shadow lamp colour gamma-expanded, the characters' ambients unscaled
// and lamp 0 as a direction; the next write of each replaces it.
void CLighting::setMaterialGroups(CMaterialGroups* groups)
{
    // Stored first, because writeGroups reads this member. A null argument unlinks the groups, and
    // later writes then reach the collections alone.
    m_materialGroups.reset(groups);
    if (!groups)
        return;
    const vec3& c = m_lightmapColour;
    writeGroups("Lamp0Color", lightingPoint(m_lamp0Rgb, 0.0f));
    // A stored component of 0.5 goes out as about 0.22.
    writeGroups("g_shadowLampColor",
                vec4(std::pow(c.x, 2.2f), std::pow(c.y, 2.2f), std::pow(c.z, 2.2f), 0.0f));
    writeGroups("g_TodFactors", lightingPoint(m_lightmapTimeMasks, 0.0f));
    writeGroups("Lamp1Color", lightingPoint(m_lamp1Rgb, 0.0f));
    writeGroups("g_aGround", lightingPoint(m_ambientG, 0.0f));
    writeGroups("g_aHorizon", lightingPoint(m_ambientH, 0.0f));
    writeGroups("g_aSky", lightingPoint(m_ambientS, 0.0f));
    writeGroups("ShadowColour", m_shadowColour);
    // Read back from the collection, so the groups get the products writeShadowColourR last
    // computed instead of a second calculation.
    writeGroups("ShadowColourR", at(kShadowColourR).getVec4());
    writeGroups("OneMinusShadowColourR", at(kOneMinusShadowColourR).getVec4());
    writeGroups("Lamp0Pos", lightingPoint(m_lamp0Pos, 0.0f));
    writeGroups("Lamp1Pos", lightingPoint(m_lamp1Pos, 0.0f));
}

// ---- the shadow light --------------------------------------------------------------

void CLighting::update()
{
    // Modes up to and including 0.5 follow lamp 0; above that the light stands at a fixed point
    // and lamp 0 does not affect it.
    m_lightPosition = m_shadowMode <= 0.5f ? m_lamp0Pos : vec3(0.0f, 30.0f, 0.0f);
    const vec4 position = lightingPoint(m_lightPosition, 1.0f);
    // Records whose instance went (its model unloaded unbound) are dropped.
    std::erase_if(m_shadowSources,
                  [](const std::unique_ptr<ShadowSource>& source) { return !source->instance.get(); });
    for (const std::unique_ptr<ShadowSource>& source : m_shadowSources) {
        // Not null, since the records without an instance were erased just above.
        PShaderInstance* instance = source->instance.get();
        // With no values there is nothing for the stored indices to point at.
        if (instance->getValues().getCount() == 0)
            continue;
        // Indices looked up at binding; a negative one marks a name the shader lacks.
        for (int32_t index : source->positions)
            if (index >= 0)
                instance->setVec4ByIndex(index, &position.x);
    }
}

// Only the lightmap texture's collection is disposed; the numeric ones keep their values.
void CLighting::dispose() { at(kClmMap).dispose(); }

// ---- lit instances -----------------------------------------------------------------

uint64_t CLighting::volumeLayer() const { return renderStageMask("s_volumeLayer"); }

void CLighting::recordLitNode(PRenderInstance* node)
{
    // The list is compacted only when full, so until then it may hold entries whose node is gone,
    // and readers must test for null. kept never passes i, so no entry is overwritten before it is
    // read: [A, gone, B] becomes [A, B].
    if (m_litNodeCount == kLitNodeCapacity) {
        // Entries whose render instance went make room first.
        int32_t kept = 0;
        for (int32_t i = 0; i < m_litNodeCount; ++i)
            if (PRenderInstance* live = m_litNodes[size_t(i)].get())
                m_litNodes[size_t(kept++)].reset(live);
        // The tail still refers to nodes already moved down, so it is cleared.
        for (int32_t i = kept; i < m_litNodeCount; ++i)
            m_litNodes[size_t(i)].reset(nullptr);
        m_litNodeCount = kept;
    }
    // If every entry is live the node is not recorded, and setDebugShadowVolumes will not reach
    // it.
    if (m_litNodeCount < kLitNodeCapacity)
        m_litNodes[size_t(m_litNodeCount++)].reset(node);
}

void CLighting::removeLitNode(PRenderInstance* node)
{
    // Removes the first match and moves the later entries down one, which keeps their order; the
    // freed last cell is cleared so it holds no second reference to a node.
    for (int32_t i = 0; i < m_litNodeCount; ++i) {
        if (m_litNodes[size_t(i)].get() != node)
            continue;
        for (int32_t j = i + 1; j < m_litNodeCount; ++j)
            m_litNodes[size_t(j - 1)].reset(m_litNodes[size_t(j)].get());
        m_litNodes[size_t(--m_litNodeCount)].reset(nullptr);
        return;
    }
}

void CLighting::bindShaderInstance(PRenderInstance* node, PShaderInstance* instance)
{
    if (!instance)
        return;
    at(kClmMap).add(instance);
    const PShaderParameterDefinition* definition = nullptr;
    // The probe is bound as a pointer to the shared global, not as a copy of its registers.
    // unbindShaderInstance recognises it by that same pointer.
    const int32_t probe = instance->findParameter("g_ambientProbe", 0, &definition);
    if (probe >= 0 && definition)
        instance->getValues().setPointerValue(probe, ambientProbeGlobal(), kPParamCustom, definition->format);
    for (Collection which : {kAmbientGround, kAmbientHorizon, kAmbientSky, kLamp0Pos, kLamp1Pos, kLamp0Color,
                             kLamp1Color, kSpecHack, kShadowCastParams, kShadowAttenuation, kAoStrength})
        at(which).add(instance);
    if (instance->findParameter(kShadowSourceNames[0], 0, nullptr) >= 0) {
        bool known = false;
        // A record is identified by node and instance together. Binding the same pair again adds
        // nothing, while one instance used by two nodes gets two records, so unbinding one node
        // leaves the other's in place.
        for (const std::unique_ptr<ShadowSource>& source : m_shadowSources)
            known = known || (source->instance.get() == instance && source->node.get() == node);
        if (!known) {
            if (m_shadowSources.size() == m_shadowSources.capacity())
                m_shadowSources.reserve(m_shadowSources.size() + kShadowSourceCapacityStep);
            auto source = std::make_unique<ShadowSource>();
            source->node.reset(node);
            source->instance.reset(instance);
            // Looked up once here, so update can write by index without searching names.
            for (int32_t k = 0; k < 4; ++k)
                source->positions[k] = instance->findParameter(kShadowSourceNames[k], 0, nullptr);
            m_shadowSources.push_back(std::move(source));
        }
    }
    for (Collection which : {kShadowColour, kTodFactors, kShadowLampColor, kZbiasDistance})
        at(which).add(instance);
    // Only a node whose instance the contract-distance collection accepts goes on to the volume
    // layer. The parameters above are bound either way, even with a null node.
    if (!at(kContractDistance).add(instance) || !node)
        return;
    const uint64_t layer = volumeLayer();
    // All bits of the layer must be present, not just one. A node that has them already is neither
    // recorded nor changed, which keeps a repeated binding from listing it twice.
    if ((node->getEffectiveLayerMask() & layer) == layer)
        return;
    recordLitNode(node);
    addRenderMaskBits(node, layer);
}

void CLighting::unbindShaderInstance(PRenderInstance* node, PShaderInstance* instance)
{
    if (instance) {
        // Every collection is asked, including those of ShadowColourR and OneMinusShadowColourR,
        // to which bindShaderInstance does not add instances.
        for (const std::unique_ptr<CShaderParameterCollection>& collection : m_collections)
            collection->remove(instance);
        const int32_t probe = instance->findParameter("g_ambientProbe", 0, nullptr);
        const PShaderParameterValue* value = probe >= 0 ? instance->getValues().getValue(probe) : nullptr;
        // Cleared only while it still points at the shared probe, so a value set by someone else
        // in the meantime stays.
        if (value && value->type == kPParamCustom && value->value.global == ambientProbeGlobal())
            instance->getValues().clearValue(probe);
    }
    // Also runs for a null instance, which then matches a record of this node whose own instance
    // is gone. One removal is enough, because binding keeps at most one record per pair.
    for (size_t i = 0; i < m_shadowSources.size(); ++i) {
        if (m_shadowSources[i]->instance.get() == instance && m_shadowSources[i]->node.get() == node) {
            m_shadowSources.erase(m_shadowSources.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    if (!node)
        return;
    const uint64_t layer = volumeLayer();
    // The debug switch may have taken the bits off already; the node leaves the list in either
    // case.
    if ((node->getEffectiveLayerMask() & layer) == layer)
        removeRenderMaskBits(node, layer);
    removeLitNode(node);
}

void CLighting::setDebugShadowVolumes(bool on)
{
    // The shader pass is reached through the first instance bound to the contract distance. If
    // there is none, or its group has no pass, the request is dropped and the flag keeps its old
    // value, so the switch must be set again after something is bound.
    const CShaderParameterCollection& contract = at(kContractDistance);
    PShaderInstance* first = contract.boundShaderInstanceCount() > 0 ? contract.getBoundInstance(0) : nullptr;
    PShaderGroup* group = first ? first->getShaderGroup() : nullptr;
    if (on == m_debugShadowVolumes || !group || group->getPassCount() == 0)
        return;
    m_debugShadowVolumes = on;
    PShaderGroupPass& pass = group->getPass(0);
    const uint8_t write = on ? 1 : 0;
    // These masks are set on the group's pass, not on one instance, so a single write serves the
    // instances that share the group. Colour and depth writing go on and off together.
    pass.setColorMask(write, write, write, write);
    pass.setDepthMask(write);
    const uint64_t layer = volumeLayer();
    // The layer bits go the opposite way to the switch: turning it on removes the bits
    // bindShaderInstance added, turning it off puts them back. Only recorded nodes are visited.
    for (int32_t i = 0; i < m_litNodeCount; ++i) {
        PRenderInstance* node = m_litNodes[size_t(i)].get();
        if (!node)
            continue;
        if (on)
            removeRenderMaskBits(node, layer);
        else
            addRenderMaskBits(node, layer);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CLightingClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLighting, g_CLightingRegistration);

namespace {

// These wrappers return by value, so a script gets a copy; a change reaches the shaders only when
// it is assigned back to the property.
vec3 luaLamp0Pos(const CLighting& self) { return self.lamp0Position(); }
vec3 luaLamp1Pos(const CLighting& self) { return self.lamp1Position(); }
vec3 luaLamp0Rgb(const CLighting& self) { return self.lamp0Rgb(); }
vec3 luaLamp1Rgb(const CLighting& self) { return self.lamp1Rgb(); }
vec3 luaAmbientG(const CLighting& self) { return self.ambientG(); }
vec3 luaAmbientH(const CLighting& self) { return self.ambientH(); }
vec3 luaAmbientS(const CLighting& self) { return self.ambientS(); }
vec4 luaShadowColour(const CLighting& self) { return self.shadowColour(); }
vec3 luaLightmapColour(const CLighting& self) { return self.lightmapColour(); }
// Each reads one component of the shared vector; the fourth has no property of its own.
float luaShadowCastFade(const CLighting& self) { return self.shadowCastParams().x; }
float luaShadowCastAoPercent(const CLighting& self) { return self.shadowCastParams().y; }
float luaShadowCastGrow(const CLighting& self) { return self.shadowCastParams().z; }
void luaSetLightmapTexture(CLighting& self, paLuaOptional<CTexture2*> texture)
{
    // An argument left out counts as null and goes down the same path as a texture.
    self.setLightmapTexture(texture.present ? texture.value : nullptr);
}
// Lit instances reach the lighting through bindShaderInstance instead.
void luaRegisterWithScene(CLighting&, CIScenegraphNotifier*) {}

} // namespace

void luaRegisterCLighting(paLuaTableScope& scope)
{
    // Assigning a property runs the C++ setter, so most values are sent out at once. The shadow
    // sources are the exception: after moving lamp0Pos they get the new position only once update
    // runs.
    luaBeginClass<CLighting>(scope, "CLighting")
        .ownedConstructor<>()
        .method("setShadowCastParams", &CLighting::setShadowCastParams)
        .method("setMaterialGroups", &CLighting::setMaterialGroups)
        .method("update", &CLighting::update)
        .method("dispose", &CLighting::dispose)
        .method("registerWithScene", &luaRegisterWithScene)
        .property("shadowMode", &CLighting::shadowMode, &CLighting::setShadowMode)
        .property("lamp0Pos", &luaLamp0Pos, &CLighting::setLamp0Pos)
        .property("lamp1Pos", &luaLamp1Pos, &CLighting::setLamp1Pos)
        .property("lamp0Rgb", &luaLamp0Rgb, &CLighting::setLamp0Rgb)
        .property("lamp1Rgb", &luaLamp1Rgb, &CLighting::setLamp1Rgb)
        .property("ambientG", &luaAmbientG, &CLighting::setAmbientG)
        .property("ambientH", &luaAmbientH, &CLighting::setAmbientH)
        .property("ambientS", &luaAmbientS, &CLighting::setAmbientS)
        .property("specHack", &CLighting::specHack, &CLighting::setSpecHack)
        .property("shadowCastFade", &luaShadowCastFade, &CLighting::setShadowCastFade)
        .property("shadowCastAoPercent", &luaShadowCastAoPercent, &CLighting::setShadowCastAoPercent)
        .property("shadowCastGrow", &luaShadowCastGrow, &CLighting::setShadowCastGrow)
        .property("lightmapTimeMasks", &CLighting::lightmapTimeMasks, &CLighting::setLightmapTimeMasks)
        .property("aoExponent", &CLighting::aoExponent, &CLighting::setAoExponent)
        .property("shadowColour", &luaShadowColour, &CLighting::setShadowColour)
        .property("lightmapColour", &luaLightmapColour, &CLighting::setLightmapColour)
        .property("lightmapTexture", &CLighting::lightmapTexture, &luaSetLightmapTexture)
        .property("contractDistance", &CLighting::contractDistance, &CLighting::setContractDistance)
        .property("zbiasDistance", &CLighting::zbiasDistance, &CLighting::setZbiasDistance)
        .property("debugShadowVolumes", &CLighting::debugShadowVolumes, &CLighting::setDebugShadowVolumes)
        .property("characterAmbientScale", &CLighting::characterAmbientScale, &CLighting::setCharacterAmbientScale);
}
