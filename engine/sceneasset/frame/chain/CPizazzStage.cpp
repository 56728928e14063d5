/*
 * Draws lens flares and works out how visible their light sources are. As each model is added, its
 * render instances are walked once: flare shaders are recorded and given their look, instances of
 * the listed groups are marked for the stage's tree, and tested ones get a cloned shader bound to
 * the occlusion buffer. Per frame, the light directions must be set before updateFlares, which
 * moves the sun and moon tests; runOcclusionTests then projects those positions and fills the
 * buffer, and render draws the tree whose shaders read it. Tests and flares watch their models and
 * are dropped when the model goes.
 */
#include "engine/sceneasset/frame/chain/CPizazzStage.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/shaders/paShaderInstanceHelpers.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/parameters/PParameterList.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/frame/IFramePassLibrary.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/post/paPostPass.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Names the occlusion buffers apart, one number per stage made.
int32_t s_occlusionBuffersMade = 0;

// Finds part in text whatever the case of text. Only text is lowered, so part has to be given in
// lower case; a null text holds nothing.
bool nameHolds(const char* text, const char* part)
{
    if (!text)
        return false;
    std::string lower(text);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(part) != std::string::npos;
}

// Sets the parameter when the instance has it as a plain value.
void setValueIfPlain(PShaderInstance* shader, const char* name, float value)
{
    const PShaderParameterDefinition* definition = nullptr;
    const int32_t index = shader->findParameter(name, 0, &definition);
    if (index >= 0 && definition && definition->type <= 2)
        shader->setFloatByIndex(index, value);
}

// Shader constants that writeLook sets once, when a flare is configured. Sun and floodlight flares
// have a set here; moon flares keep the values their shader instance came with.
struct FlareLook {
    vec4 atlasSetup;
    float opacity;
    vec4 opacityScaler, scaler, size;
    float spread;
    vec4 spriteSize;
};
const FlareLook kSunLook{vec4(0.166666f, 1, 1, 1), 4.0f, vec4(1, 0.1f, 0.1f, 0.15f), vec4(1, 0.3f, 0.4f, 1.2f),
                         vec4(400, 200, 1, 1), 1.0f, vec4(50, 50, 1, 1)};
const FlareLook kFloodlightLook{vec4(0.166666f, 1, 1, 1), 1.0f, vec4(1, 0.3f, 0.2f, 0.4f), vec4(1, 0.75f, 1.0f, 0.6f),
                                vec4(65, 30, 1, 1), 1.0f, vec4(3, 2, 6, 1)};

void setFlareVec4(PShaderInstance* shader, const char* name, const vec4& v) { setPassVec4(shader, name, v.x, v.y, v.z, v.w); }

void writeLook(PShaderInstance* shader, const FlareLook& look)
{
    setFlareVec4(shader, "lenseFlare_AtlasSetup", look.atlasSetup);
    setPassFloat(shader, "lenseFlare_Opacity", look.opacity);
    setFlareVec4(shader, "lenseFlare_OpacityScaler", look.opacityScaler);
    setFlareVec4(shader, "lenseFlare_Scaler", look.scaler);
    setFlareVec4(shader, "lenseFlare_Size", look.size);
    setPassFloat(shader, "lenseFlare_Spread", look.spread);
    setFlareVec4(shader, "spriteSize", look.spriteSize);
}

// The mip level at which one test's block is a single texel.
float blockLevel(int32_t testSize)
{
    // Counts halvings down to one: 8 goes to 4, 2, 1 and gives level 3. A size that is no power of
    // two rounds down on the way, so 6 goes to 3, 1 and gives 2.
    int32_t level = 0;
    while (testSize > 1) {
        testSize >>= 1;
        ++level;
    }
    return float(level);
}

} // namespace

CPizazzStage::CPizazzStage(paTextureManager* textures, int32_t testSize, CMaterialGroups* materialGroups)
    : m_testSize(testSize)
{
    m_textures.reset(textures);
    m_materialGroups.reset(materialGroups);
    m_lightDirections[0] = m_lightDirections[1] = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    m_tests.reserve(kMaxTests);
    m_flares.reserve(256);
    char name[32];
    std::snprintf(name, sizeof name, "OcclusionBuffer%d", int(s_occlusionBuffersMade++));
    // A block side the device cannot hold sixteen of leaves the stage without
    // a buffer: it tests nothing and its flares read no result.
    if (!textures || testSize < 1 || testSize > paTextureManager::kMaxScriptSide / kMaxTests) {
        paLogLine("CPizazzStage: no occlusion buffer for a test size of %d (1 to %d)", int(testSize),
                  int(paTextureManager::kMaxScriptSide / kMaxTests));
        return;
    }
    // Sixteen square blocks lie side by side in one row: a test size of 8 makes a 128 by 8 target.
    // It needs mip levels because the clones sample the level where a block has shrunk to one
    // texel, here level 3 at 16 by 1.
    CTextureParams params(name);
    params.width = kMaxTests * testSize;
    params.height = testSize;
    params.isRenderTarget = true;
    params.isMipMapped = true;
    params.format = kTexA8R8G8B8;
    m_buffer = textures->create(params);
}

CPizazzStage::~CPizazzStage()
{
    m_tree.release();
    releaseBuffer();
}

void CPizazzStage::releaseBuffer()
{
    for (const std::unique_ptr<Test>& test : m_tests)
        setPassTexture(test->clone.get(), "occlusionBuffer", nullptr);
    if (m_buffer)
        m_buffer->unload();
    // The null makes runOcclusionTests return early, and keeps a second call, such as the
    // destructor's after releaseResources, from unloading the buffer again.
    m_buffer = nullptr;
}

void CPizazzStage::registerWithCullingStage(CCullingStage* culling)
{
    // The mask is the same bit that visit adds to the drawn instances, so both places must use the
    // same stage name. A disposed stage passes null instead of the culling stage it was given.
    m_tree.registerWith(isDisposed() ? nullptr : culling, renderStageMask("paPizazzStage"), CullingBTree::kAnyPass);
}

void CPizazzStage::releaseResources()
{
    releaseBuffer();
    m_tree.release();
}

// ---- scene ------------------------------------------------------------------------

void CPizazzStage::onModelAdded(CModel* model)
{
    if (!model)
        return;
    // The lambda captures nothing; the stage and the model reach it through the two untyped
    // pointers, so the casts inside must match the order of the last two arguments.
    traverseNodes(
        model->getRoot(),
        [](void* self, void* data, PRenderInstance* instance) {
            static_cast<CPizazzStage*>(self)->visit(static_cast<CModel*>(data), instance);
        },
        this, model);
}

void CPizazzStage::visit(CModel* model, PRenderInstance* instance)
{
    PShaderInstance* shader = instance->getShaderInstance();
    if (!shader)
        return;
    // Configures the instance's original shader before a test can replace it. A tested flare
    // therefore has two entries in m_flares, this one and its clone's, and updateFlares refreshes
    // both.
    configureFlare(shader->getId(), shader, model);
    const PShaderGroup* group = shader->getShaderGroup();
    if (!group || !group->getId())
        return;
    // shader still points to the original after addOcclusionTest has put a clone on the instance,
    // so a group name listed twice makes two tests, both cloned from the original.
    const paString groupName = paString::fromCString(group->getId());
    // Each matching entry counts, as the lists are given.
    for (const paString& name : m_testNames)
        if (name == groupName)
            addOcclusionTest(model, instance, shader);
    for (const paString& name : m_pizazzNames)
        if (name == groupName)
            addRenderMaskBits(instance, renderStageMask("paPizazzStage"));
}

void CPizazzStage::configureFlare(const char* name, PShaderInstance* instance, CModel* model)
{
    // Having either parameter is enough to count as a flare; only a shader with neither is left
    // out.
    if (instance->findParameter("dynamicEnvironmentBrightness", 0, nullptr) < 0 &&
        instance->findParameter("dynamicEnvironmentSize", 0, nullptr) < 0)
        return;
    auto flare = std::make_unique<Flare>();
    flare->instance.reset(instance);
    flare->model.reset(model);
    // The order decides for names that hold several words: one with both "sun" and "dusk" becomes
    // a sun flare. A name with none of them falls through to the floodlight look.
    if (nameHolds(name, "sun")) {
        flare->kind = kSunFlare;
        writeLook(instance, kSunLook);
    } else if (nameHolds(name, "dusk") || nameHolds(name, "moon")) {
        flare->kind = kMoonFlare;
    } else {
        flare->kind = kFloodlightFlare;
        writeLook(instance, kFloodlightLook);
    }
    m_flares.push_back(std::move(flare));
}

void CPizazzStage::addOcclusionTest(CModel* model, PRenderInstance* instance, PShaderInstance* shader)
{
    PVisibleRenderNode* node = instance->getOwningNode();
    if (!node)
        return;
    // Culling never removes a tested node, the seventeenth included.
    node->getTransformCache()->update(node->getTransformSlot());
    const float lo[3] = {-100000.0f, -100000.0f, -100000.0f}, hi[3] = {100000.0f, 100000.0f, 100000.0f};
    node->setBounds(lo, hi);
    if (int32_t(m_tests.size()) >= kMaxTests)
        return;
    // Elements 12 to 14 are the world translation, current because the transform cache was updated
    // above. Tests other than the sun's and moon's keep this position from load time on, as
    // updateFlares moves only those two kinds.
    const float* world = node->getWorldMatrix();
    auto test = std::make_unique<Test>();
    test->position = vec4(world[12], world[13], world[14], 0.0f);
    test->screen = test->position;
    test->node = node->getHandle();
    const char* name = shader->getId();
    // The sun and moon kinds double as indices into m_lightDirections. A name with "dusk" alone
    // gives a moon flare but an ordinary test, which stays where its node was.
    test->kind = nameHolds(name, "sun") ? kSunTest : nameHolds(name, "moon") ? kMoonTest : kOtherTest;
    test->model.reset(model);
    const int32_t index = int32_t(m_tests.size());
    m_tests.push_back(std::move(test));

    // The tested instance reads its own block of the buffer.
    PResult made = kPOk;
    PShaderInstance* clone = asShaderInstance(shader->clone(nullptr, &made));
    if (!clone) {
        // The test is already in the list, so it keeps its place and is still projected each
        // frame; the instance goes on drawing with its original shader.
        paLogLine("CPizazzStage: the shader instance \"%s\" could not be cloned (%d)", name ? name : "", int(made));
        return;
    }
    instance->setShaderInstance(clone, true);
    m_tests.back()->clone.reset(clone);
    configureFlare(name, clone, model);
    if (CMaterialGroups* groups = m_materialGroups.get())
        groups->addInstanceToGroupsOf(model, clone);
    // Points at the middle of the test's block, with the mip level last. For index 3 and a test
    // size of 8 that is (3.5 / 16, 0.5, 0, 3), so x is 0.21875.
    setPassVec4(clone, "occlusionCoord", (float(index) + 0.5f) / float(kMaxTests), 0.5f, 0.0f, blockLevel(m_testSize));
    setPassTexture(clone, "occlusionBuffer", m_buffer);
}

void CPizazzStage::onModelRemoved(CModel* model)
{
    // Also sweeps out tests whose model is already gone, since their watched pointer reads null.
    // The flares below follow the same rule.
    std::erase_if(m_tests, [&](const std::unique_ptr<Test>& t) {
        if (t->model.get() && t->model.get() != model)
            return false;
        // The clone stays in the scene's database; it no longer holds the buffer.
        setPassTexture(t->clone.get(), "occlusionBuffer", nullptr);
        return true;
    });
    std::erase_if(m_flares,
                  [&](const std::unique_ptr<Flare>& f) { return !f->model.get() || f->model.get() == model; });
}

// ---- frame ------------------------------------------------------------------------

void CPizazzStage::setLightDirection(int32_t light, const vec4& direction)
{
    // The direction may have any length, as updateFlares scales it. Other light numbers are
    // ignored, which keeps the index inside the two entries.
    if (light == 0 || light == 1)
        m_lightDirections[light] = vec4(direction.x, direction.y, direction.z, 0.0f);
}

void CPizazzStage::setFlareMultiplier(int32_t kind, float value)
{
    if (kind >= 0 && kind < 5)
        m_multipliers[kind] = value;
}

void CPizazzStage::updateFlares()
{
    for (const std::unique_ptr<Test>& test : m_tests) {
        if (test->kind != kSunTest && test->kind != kMoonTest)
            continue;
        const vec4& d = m_lightDirections[test->kind];
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // No direction yet: the test stays where it is.
        if (!(length > 0.0f))
            continue;
        // Scales the direction to 700 units from the world origin, not from the camera: (0, 3, 4)
        // has length 5, so s is 140 and the point is (0, 420, 560).
        const float s = kSkyDistance / length;
        const vec3 p(d.x * s, d.y * s, d.z * s);
        if (PNode* node = PNode::fromHandle(test->node)) {
            float world[16];
            // Works on a copy of the whole matrix so that only the translation changes and the
            // node keeps its rotation and scale. If the handle no longer finds a node, the test
            // position below still moves.
            std::memcpy(world, node->getWorldMatrix(), sizeof world);
            world[12] = p.x;
            world[13] = p.y;
            world[14] = p.z;
            node->getTransformCache()->setWorldMatrix(node->getTransformSlot(), world);
        }
        test->position = vec4(p.x, p.y, p.z, test->position.w);
    }
    for (const std::unique_ptr<Flare>& flare : m_flares) {
        PShaderInstance* shader = flare->instance.get();
        if (!shader)
            continue;
        const float m = m_multipliers[flare->kind];
        // Brightness runs from a half upwards while size follows the multiplier directly: 0 gives
        // 0.5 and 0, 1 gives 1 and 1. Multipliers start at 0, so a flare has size 0 until
        // setFlareMultiplier is called for its kind.
        setValueIfPlain(shader, "dynamicEnvironmentBrightness", (m + 1.0f) * 0.5f);
        setValueIfPlain(shader, "dynamicEnvironmentSize", m);
        setPassFloat(shader, "flareThreshold", 0.000001f);
    }
}

void CPizazzStage::runOcclusionTests(CRenderInterface*, PCameraNode* camera, IFramePassLibrary* library,
                                     CTexture2* depth)
{
    if (m_tests.empty() || !m_buffer || !camera || !library || !depth)
        return;
    const float* m = camera->getViewProjectionMatrix();
    // Cannot overflow: addOcclusionTest stops adding tests at kMaxTests.
    vec4 screen[kMaxTests];
    int32_t count = 0;
    for (const std::unique_ptr<Test>& test : m_tests) {
        const vec4& p = test->position;
        const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
        const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
        const float z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
        const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        // The divide by w gives -1 to 1 across the screen, which is mapped to 0 to 1 for sampling:
        // x = 5 with w = 10 gives 0.75. Depth is only divided, so it can be compared with the
        // scene depth.
        test->screen = vec4(x / w * 0.5f + 0.5f, y / w * 0.5f + 0.5f, z / w, 1.0f);
        screen[count++] = test->screen;
    }
    library->occlusionTests(m_buffer, depth, m_testSize, screen, count);
}

void CPizazzStage::render(CRenderInterface* renderInterface, PCameraNode* camera, int32_t, IFramePassLibrary*,
                          CTexture2* depth)
{
    if (renderInterface)
        draw(renderInterface->getBackEnd(), camera, depth);
}

void CPizazzStage::draw(PRenderInterface* backEnd, PCameraNode* camera, CTexture2* depth)
{
    CullingBTree* tree = m_tree.tree();
    if (!depth || !tree || !backEnd || !camera)
        return;
    int32_t count = 0;
    const PRenderSortEntry* list = tree->ordered(&count);
    if (count == 0)
        return;
    // Has to come before the tree is drawn, since the flare shaders read the depth texture. The
    // values are set on the shader instances themselves, so one shared by several entries is
    // simply set again.
    for (int32_t i = 0; i < count; ++i) {
        PShaderInstance* shader = list[i].instance ? list[i].instance->getShaderInstance() : nullptr;
        if (!shader)
            continue;
        setPassTexture(shader, "depth", depth);
        paPostProcessing::setTexelOffset(shader, depth);
    }
    CCullingStage::drawCullingBTree(tree, backEnd, camera, 0xFFFFFFFFu);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CPizazzStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPizazzStage, g_CPizazzStageRegistration);

namespace {

// Names must be added before the models they should match: visit reads the lists once, when a
// model is added, and doesn't go back to earlier models.
void addPizazzName(CPizazzStage& self, paString name) { self.addPizazzShaderName(name); }
void addTestName(CPizazzStage& self, paString name) { self.addOcclusionTestShaderName(name); }
void registerCulling(CPizazzStage& self, CCullingStage* culling) { self.registerWithCullingStage(culling); }
// The material groups may be left out or nil.
CPizazzStage* makePizazzStage(paTextureManager* textures, int32_t testSize, paLuaOptional<CMaterialGroups*> groups)
{
    return new CPizazzStage(textures, testSize, groups.present ? groups.value : nullptr);
}

} // namespace

void luaRegisterCPizazzStage(paLuaTableScope& scope)
{
    // Registers the base class first, so that it is there when addBase refers to it.
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaBeginClass<CPizazzStage>(scope, "CPizazzStage")
        .addBase<CRenderingStep>()
        .handleFactory<&makePizazzStage>()
        .method("addPizazzShaderName", &addPizazzName)
        .method("addOcclusionTestShaderName", &addTestName)
        .method("registerWithCullingStage", &registerCulling);
}
