/*
 * Draws marked instances into a pooled colour target and hands it to shaders through a named
 * texture global. Instances are marked as their model enters, the culling stage fills the tree,
 * render borrows the target, draws and publishes, and endFrame withdraws and returns it. The
 * texture is therefore meant to be read only between render and endFrame. A non-null m_target
 * means that a loan is outstanding.
 */
#include "engine/sceneasset/marks/CFieldMarkings.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <cstring>

namespace {

uint64_t markingsBit()
{
    registerRenderStageMasks();
    return renderStageMask("paFieldMarkings");
}

} // namespace

// Takes no target yet; the first render does that. The pool is watched, not owned, so later uses
// fetch it again and allow for null.
CFieldMarkings::CFieldMarkings(int32_t width, int32_t height, CRendertargetPool* pool, const char* textureName)
    : m_width(width), m_height(height), m_textureName(textureName ? textureName : "")
{
    m_pool.reset(pool);
}

CFieldMarkings::~CFieldMarkings() { releaseResources(); }

// The name is tested only at this moment, so shaderName has to be set before the models arrive.
// Changing it later neither marks models already added nor clears their bits.
void CFieldMarkings::onModelAdded(CModel* model)
{
    if (!model || !model->getRoot())
        return;
    // The callback captures nothing, so the text and the bit travel through its user pointer. The
    // text points into m_shaderName, which must not change during the walk.
    struct Walk {
        const char* text;
        uint64_t bit;
    } walk{m_shaderName.c_str(), markingsBit()};
    forEachRenderInstance(model->getRoot(), [](PRenderInstance* instance, void* user) {
        const auto* w = static_cast<const Walk*>(user);
        const PShaderInstance* shader = instance->getShaderInstance();
        const PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
        const char* name = group ? group->getId() : nullptr;
        // A case-sensitive substring test: "line" matches "fieldline_a" but not "Line_a". An empty
        // text matches any name, yet an instance without a shader, group or name stays unmarked.
        if (name && std::strstr(name, w->text))
            addRenderMaskBits(instance, w->bit);
    }, &walk);
}

void CFieldMarkings::releaseResources()
{
    m_tree.release();
    giveTargetBack();
    m_width = m_height = 0;
}

void CFieldMarkings::registerWithCullingStage(CCullingStage* culling)
{
    if (isDisposed())
        return;
    // Not limited to opaque instances, unlike the far opaque stage's tree.
    m_tree.registerWith(culling, markingsBit(), CullingBTree::kAnyPass);
}

void CFieldMarkings::render(CRenderInterface* renderInterface, PCameraNode* camera, IRendererDebuggerFrame*,
                            IFramePassLibrary*)
{
    if (renderInterface)
        render(renderInterface->getBackEnd(), camera);
}

void CFieldMarkings::render(PRenderInterface* ri, PCameraNode* camera)
{
    CRendertargetPool* pool = m_pool.get();
    if (isDisposed() || !ri || !pool)
        return;
    // A second render before endFrame reuses the loan instead of taking another target.
    if (!m_target) {
        // The size is the scripts': a pool without such a target skips the
        // markings rather than stopping the program.
        CRendertargetPool::Refusal why = CRendertargetPool::Refusal::None;
        m_target = pool->tryAcquire(m_width, m_height, kTexA8R8G8B8, false, &why);
        if (!m_target) {
            // The flag is never reset, so the refusal is logged once per stage, while the pool is
            // still asked on every render and the markings appear as soon as it can lend a target.
            if (!m_loggedRefusal)
                paLogLine("CFieldMarkings: no %d x %d target for \"%s\" (%s); the markings are not drawn", m_width,
                          m_height, m_textureName.c_str(), CRendertargetPool::refusalText(why));
            m_loggedRefusal = true;
            return;
        }
    }
    ri->setDepthTarget(nullptr, 0, 0);
    ri->setRenderTarget(0, m_target, 0, 0);
    ri->setClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    ri->setClearDepth(1.0f);
    ri->clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth);
    // The clear above runs even without a tree, so what gets published is then a plain cleared
    // target, not whatever its last borrower left in it.
    if (CullingBTree* tree = m_tree.tree())
        CCullingStage::drawCullingBTree(tree, ri, camera, 1);
    publish(m_target);
}

void CFieldMarkings::endFrame()
{
    giveTargetBack();
}

// The name is tested here as well because C++ callers of the constructor bypass the Lua factory's
// check.
void CFieldMarkings::publish(CTexture2* texture) const
{
    // Made at start-up; a process without them has nothing to publish to.
    if (shaderGlobalsMade() && shaderGlobalIsTexture(m_textureName.c_str()))
        setShaderGlobalTexture(m_textureName.c_str(), texture);
}

// The global is emptied before the target goes back, otherwise shaders could read a texture the
// pool has lent to someone else. If the pool is already gone, only the pointer is dropped.
void CFieldMarkings::giveTargetBack()
{
    if (!m_target)
        return;
    publish(nullptr);
    if (CRendertargetPool* pool = m_pool.get())
        pool->release(m_target);
    m_target = nullptr;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFieldMarkingsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFieldMarkings, g_CFieldMarkingsRegistration);

namespace {

// A name outside the texture globals would stop the program at the first
// publish: the script's call fails instead.
CFieldMarkings* makeMarkingsFromLua(lua_State* L, int32_t width, int32_t height, CRendertargetPool* pool,
                            const char* textureName)
{
    // luaL_error does not return, so the constructor below runs only with an accepted name.
    if (!shaderGlobalIsTexture(textureName))
        luaL_error(L, "CFieldMarkings: \"%s\" is not a texture shader global", textureName);
    return new CFieldMarkings(width, height, pool, textureName);
}
// shaderName reads and writes a string the stage copies.
const char* shaderNameOf(const CFieldMarkings& self) { return self.shaderName().c_str(); }

} // namespace

void luaRegisterCFieldMarkings(paLuaTableScope& scope)
{
    using S = CFieldMarkings;
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaBeginClass<S>(scope, "CFieldMarkings")
        .addBase<CRenderingStep>()
        .handleFactory<&makeMarkingsFromLua>()
        .property("shaderName", &shaderNameOf, &S::setShaderName)
        .method("registerWithCullingStage", &S::registerWithCullingStage);
}
