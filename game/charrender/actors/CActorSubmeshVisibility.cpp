/*
 * Hides parts of a model by taking render instances off their nodes and recording each one in
 * m_hidden with a handle to its node. The public calls choose nodes by name or instances by shader
 * and work through hideNode, showNode and take, or switch a level-of-detail part by its record.
 * showNode puts an instance back and drops its entry together, so that none is added twice. init
 * has to come before the calls that work on the level-of-detail model; the cheerleader and menu
 * calls are given their model directly.
 */
#include "game/charrender/actors/CActorSubmeshVisibility.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/model/CModel.h"

#include <cstring>

namespace {

// Process-wide: the menus dress cheerleaders one after another.
int32_t s_cheerleaders = 0;

const char* idOf(const PObject* object)
{
    return object && object->getId() ? object->getId() : "";
}

// A node's name from its file (ids are made unique when a model is placed).
const char* nameOf(const PNode* node)
{
    return node->getNickname() ? node->getNickname() : idOf(node);
}

// Calls visit(render node) for each render node under the model's root.
template <class F>
void forEachRenderNode(const CModel* model, F visit)
{
    // A missing model or root ends the walk before it starts. The next node is found after visit
    // returns, so visit may change a node's instances and enabled flag but must leave the tree as
    // it is.
    PNode* root = model ? model->getRoot() : nullptr;
    for (PNode* node = root; node; node = nextInSubtree(root, node)) {
        if (PVisibleRenderNode* render = asVisibleRenderNode(node))
            visit(render);
    }
}

// A body's instance, which the uniform approval screens leave out.
bool isBodyInstance(const PRenderInstance* instance)
{
    const PShaderInstance* shader = instance->getShaderInstance();
    if (!shader)
        return false;
    const char* group = idOf(shader->getShaderGroup());
    return strstr(group, "playerlod") || strstr(group, "playerlod_") || strstr(group, "body_") ||
           strstr(idOf(shader), "bodyprop_apparel");
}

} // namespace

CActorSubmeshVisibility::~CActorSubmeshVisibility()
{
    // The instances go back before the two model references are dropped, since a release may end a
    // model and with it the nodes that the handles name.
    for (const Hidden& hidden : m_hidden) {
        if (PVisibleRenderNode* node = asVisibleRenderNode(hidden.node.resolve()))
            node->addRenderInstance(hidden.instance);
    }
    hold(m_cheerleaderBody, nullptr);
    hold(m_menuBody, nullptr);
}

int32_t CActorSubmeshVisibility::cheerleaderCount()
{
    return s_cheerleaders;
}

void CActorSubmeshVisibility::hold(CModel*& slot, CModel* model)
{
    // The new reference is taken before the old one is dropped: with the same model in both,
    // releasing first could end it. A null model just empties the slot.
    if (model)
        model->addReference();
    if (slot)
        slot->release();
    slot = model;
}

void CActorSubmeshVisibility::init(CLodModel* lodModel)
{
    m_lodModel = lodModel ? CLodModelRecord{lodModel->getHandleIndex(), lodModel->getHandleGeneration()}
                          : CLodModelRecord{};
}

void CActorSubmeshVisibility::take(PNode* node, PRenderInstance* instance)
{
    Hidden* cell = m_hidden.pushBack();
    if (!cell)
        paFatal("submesh visibility: out of memory");
    *cell = Hidden{CNode::of(node), instance};
}

void CActorSubmeshVisibility::hideNode(PNode* node)
{
    node->setEnabled(false);
    PVisibleRenderNode* render = asVisibleRenderNode(node);
    if (!render)
        return;
    // Gathered first: taking an instance off changes the list.
    const int32_t first = m_hidden.getCount();
    for (PRenderInstance* at = render->firstRenderInstance(); at; at = at->getNextInNode())
        take(node, at);
    // Starts at the first entry added by this call, as the earlier ones come from other hides.
    // With 4 entries before and 2 instances on the node, entries 4 and 5 are taken off. A second
    // hide of the node finds no instances left and adds none.
    for (int32_t i = first; i < m_hidden.getCount(); ++i)
        render->removeRenderInstance(m_hidden[i].instance);
}

void CActorSubmeshVisibility::showNode(PNode* node)
{
    node->setEnabled(true);
    PVisibleRenderNode* render = asVisibleRenderNode(node);
    const CNode key = CNode::of(node);
    for (int32_t i = 0; i < m_hidden.getCount();) {
        if (m_hidden[i].node.node != key.node || m_hidden[i].node.database != key.database) {
            ++i;
            continue;
        }
        if (render)
            render->addRenderInstance(m_hidden[i].instance);
        // The last entry moves into the gap and i stays, so that the moved entry is tested next.
        // With entries A, B, C and a match at A, the list becomes C, B.
        m_hidden[i] = m_hidden[m_hidden.getCount() - 1];
        m_hidden.removeAt(m_hidden.getCount() - 1);
    }
}

bool CActorSubmeshVisibility::initCheerleader(CModel* model)
{
    PNode* styles[kMaxHairStyles] = {};
    int32_t count = 0;
    // The first pass only gathers, so that a model without hair is left as it was. Matches past
    // the tenth are not listed: they are hidden below but the cycle does not reach them.
    forEachRenderNode(model, [&](PVisibleRenderNode* node) {
        if (containsNoCase(nameOf(node), "Hair") && count < kMaxHairStyles)
            styles[count++] = node;
    });
    if (count == 0)
        return false;
    hold(m_cheerleaderBody, model);
    forEachRenderNode(model, [&](PVisibleRenderNode* node) {
        if (containsNoCase(nameOf(node), "Hair"))
            hideNode(node);
    });
    // The counter is shared by all models, while the remainder is taken over this model's styles.
    // With 3 styles and 4 cheerleaders before, 4 % 3 is 1: the second style is shown and the
    // counter becomes 5. This follows the hiding pass, which took the chosen style off too.
    showNode(styles[s_cheerleaders++ % count]);
    return true;
}

void CActorSubmeshVisibility::initMenuBody(CModel* model, const char* name)
{
    hold(m_menuBody, model);
    forEachRenderNode(model, [&](PVisibleRenderNode* node) {
        const char* id = nameOf(node);
        // Common_body keeps its state even when it is the name asked for. If name fits no node,
        // every other body ends up hidden.
        if (!endsWith(id, "_body") || strcmp(id, "Common_body") == 0)
            return;
        if (strcmp(id, name) == 0)
            showNode(node);
        else
            hideNode(node);
    });
}

bool CActorSubmeshVisibility::setNodeVisible(const char* name, bool visible)
{
    CLodModel* lod = lodModel();
    if (!lod)
        return false;
    // Both names are tried, each on its own: for "arm" the loop looks for "arm" and then
    // "arm_bake". A name found nowhere changes nothing, and the result is still true.
    const paString names[2] = {paString::fromCString(name), paString::concat(paString::fromCString(name),
                                                                             paString::fromCString("_bake"))};
    for (const paString& each : names) {
        if (CLodModel::Record* record = lod->findNodeRecord(each)) {
            CLodModel::setLodNodeRecordEnabled(record, visible);
            continue;
        }
        for (int32_t m = 0; m < lod->getModelCount(); ++m) {
            if (PNode* node = lod->getModel(m)->findNode(each.c_str())) {
                if (visible)
                    showNode(node);
                else
                    hideNode(node);
                break;
            }
        }
    }
    return true;
}

bool CActorSubmeshVisibility::setForUniformApprovals()
{
    CLodModel* lod = lodModel();
    if (!lod)
        return false;
    for (int32_t m = 0; m < lod->getModelCount(); ++m) {
        // Works by instance, not by node: the nodes stay enabled, as one may hold instances of
        // both the body and the uniform. The instances are gathered before they are removed, as in
        // hideNode.
        forEachRenderNode(lod->getModel(m), [&](PVisibleRenderNode* node) {
            const int32_t first = m_hidden.getCount();
            for (PRenderInstance* at = node->firstRenderInstance(); at; at = at->getNextInNode()) {
                if (isBodyInstance(at))
                    take(node, at);
            }
            for (int32_t i = first; i < m_hidden.getCount(); ++i)
                node->removeRenderInstance(m_hidden[i].instance);
        });
    }
    return true;
}

// ---------------------------------------------------------------- Lua class "CActorSubmeshVisibility"

paLuaClassInfo g_CActorSubmeshVisibilityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActorSubmeshVisibility, g_CActorSubmeshVisibilityRegistration);

namespace {

using V = CActorSubmeshVisibility;

// Turns the false of a call without a level-of-detail model into a Lua error that names the
// method.
void needLod(lua_State* L, bool done, const char* what)
{
    if (!done)
        luaL_error(L, "CActorSubmeshVisibility.%s: no level-of-detail model (init first, and keep it alive)", what);
}
void visibilityInit(V& v, CLodModel* lod) { v.init(lod); }
void visibilityCheerleader(V& v, lua_State* L, CModel* model)
{
    if (!v.initCheerleader(model))
        luaL_error(L, "CActorSubmeshVisibility.initCheerleader: the model has no \"Hair\" node");
}
void visibilityMenuBody(V& v, CModel* model, const char* name) { v.initMenuBody(model, name); }
void visibilitySetNode(V& v, lua_State* L, const char* name, bool visible)
{
    needLod(L, v.setNodeVisible(name, visible), "setNodeVisible");
}
void visibilityUniform(V& v, lua_State* L) { needLod(L, v.setForUniformApprovals(), "setForUniformApprovals"); }
CModel* visibilityMenuBodyOf(const V& v) { return v.menuBody(); }
CModel* visibilityCheerleaderOf(const V& v) { return v.cheerleaderBody(); }

} // namespace

void luaRegisterCActorSubmeshVisibility(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CLodModelRegistration);
    luaRunClassRegistration(scope, g_CModelRegistration);
    luaBeginClass<V>(scope, "CActorSubmeshVisibility")
        .ownedConstructor<>()
        .method("init", &visibilityInit)
        .method("initCheerleader", &visibilityCheerleader)
        .method("initMenuBody", &visibilityMenuBody)
        .method("setNodeVisible", &visibilitySetNode)
        .method("setForUniformApprovals", &visibilityUniform)
        .property("menuBody", &visibilityMenuBodyOf)
        .property("cheerleaderBody", &visibilityCheerleaderOf);
}
