/*
 * Keeps named groups of models and shader instances, so that one call can set a shader parameter
 * on a whole group. Each group has a collection per parameter name; bindInstance() puts a joining
 * instance into the collections that exist, and collectionFor() fills a new collection with the
 * instances already there, so either order works. Assets may still be loading, so work on their
 * instances goes through tickets that whenLoaded() hands to the notifier and runTicket() carries
 * out. A model added here joins "common" and one further group, the current one unless
 * setCollection() moves it.
 */
#include "engine/sceneasset/stages/CMaterialGroups.h"

#include "engine/asset/base/paAssetNotifier.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/model/CModel.h"

#include <algorithm>

namespace {
constexpr const char* kCommon = "common";
constexpr const char* kDefault = "default";

// What a ticket does once its asset has loaded.
enum TicketKind : int32_t {
    kSceneJoinsGroup,     // the scene's instances join the group
    kSceneTakesSettings,  // the scene's instances take the graphics settings
    kModelJoinsGroup,     // the model's instances join the group
    kModelTakesSettings,  // the model's instances take the graphics settings
};

// The model's SHADERINSTANCE objects.
template <class F>
void forEachModelInstance(CModel* model, F&& visit)
{
    for (int32_t i = 0; i < model->getObjectCount(); ++i)
        if (PShaderInstance* instance = asShaderInstance(model->getObject(i)))
            visit(instance);
}
} // namespace

// Models and instances are held through watchers, whose get() is tested for null before use
// because an entry can outlive its object. The three maps are keyed by parameter name and kept
// apart by type, so one name can exist in more than one of them.
struct CMaterialGroups::Group {
    std::string name;
    std::vector<std::unique_ptr<paLuaWatched<CModel>>> models;
    std::vector<std::unique_ptr<paLuaWatched<PShaderInstance>>> instances;
    Collections vec4s;
    Collections floats;
    Collections textures;
};

// Carries the group by name rather than by pointer, since the group may be gone by the time the
// asset has loaded.
struct CMaterialGroups::Ticket {
    CMaterialGroups* stage; // null once the stage cut it
    int32_t kind;
    std::string group;
};

CMaterialGroups::CMaterialGroups(paAssetNotifier* notifier, CGraphicsSettings* graphicsSettings)
    : m_notifier(notifier), m_graphicsSettings(graphicsSettings)
{
    makeGroup(kCommon);
}

// Outstanding tickets are cut first, so that a callback arriving later does not reach a destroyed
// stage.
CMaterialGroups::~CMaterialGroups()
{
    cutTickets();
    luaForgetObjectPointer(&g_CMaterialGroupsClassInfo, this);
}

CMaterialGroups::Group* CMaterialGroups::findGroup(const char* name) const
{
    if (!name)
        return nullptr;
    const auto at = m_groups.find(name);
    return at == m_groups.end() ? nullptr : at->second.get();
}

// Returns the existing group if there is one. Groups live on the heap, so pointers such as
// m_current stay valid while the map grows; only releaseResources() or destruction ends them.
CMaterialGroups::Group* CMaterialGroups::makeGroup(const char* name)
{
    if (Group* group = findGroup(name))
        return group;
    auto group = std::make_unique<Group>();
    group->name = name;
    Group* made = group.get();
    m_groups.emplace(made->name, std::move(group));
    return made;
}

// True for an existing group as well; false only for a null name.
bool CMaterialGroups::createCollection(const char* name) { return name && makeGroup(name); }

// Sets the group that models added from now on will join, and sends the present scene's instances
// there. Models already placed stay in their groups.
void CMaterialGroups::setDefaultCollection(const char* name)
{
    if (!name)
        return;
    m_current = makeGroup(name);
    // Without a scene there is nothing to walk yet.
    if (paSceneAsset* scene = m_sceneRoot.get())
        whenLoaded(static_cast<CIAsset*>(scene), kSceneJoinsGroup, name);
}

void CMaterialGroups::setCollection(CModel* model, const char* name)
{
    if (model && name)
        moveModelToGroup(model, makeGroup(name));
}

// Takes the model and its instances out of every group but "common" and the target, then adds it
// to the target. "common" is spared because it is meant to hold the model alongside its one other
// group.
void CMaterialGroups::moveModelToGroup(CModel* model, Group* target)
{
    for (auto& [name, held] : m_groups) {
        Group* group = held.get();
        if (group == target || name == kCommon)
            continue;
        auto& models = group->models;
        const auto at = std::find_if(models.begin(), models.end(), [&](const auto& m) { return m->get() == model; });
        if (at == models.end())
            continue;
        forEachModelInstance(model, [&](PShaderInstance* instance) {
            std::erase_if(group->instances, [&](const auto& i) { return i->get() == instance; });
        });
        models.erase(at);
    }
    addModelToGroup(target, model);
}

void CMaterialGroups::addModelToGroup(Group* group, CModel* model)
{
    for (const auto& m : group->models)
        if (m->get() == model)
            return;
    // The model has to be listed before the ticket is left: the ticket may run at once, and
    // runTicket() drops it when the group does not hold the model.
    group->models.push_back(std::make_unique<paLuaWatched<CModel>>(model));
    whenLoaded(static_cast<CIAsset*>(model), kModelJoinsGroup, group->name.c_str());
}

void CMaterialGroups::appendInstance(Group* group, PShaderInstance* instance)
{
    // The scene walk and the model's own callback both offer a model's
    // instances; a group lists each once.
    for (const auto& held : group->instances)
        if (held->get() == instance)
            return;
    group->instances.push_back(std::make_unique<paLuaWatched<PShaderInstance>>(instance));
    bindInstance(group, instance);
}

// Adds the instance to the group's collections that match its shader's parameters by name and
// type. No collection is created here; that happens when a parameter is first set.
void CMaterialGroups::bindInstance(Group* group, PShaderInstance* instance)
{
    const PShaderGroup* shader = instance->getShaderGroup();
    const int32_t count = shader ? shader->getParameterCount() : 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        const PShaderParameterDefinition* definition = shader->getParameter(i);
        if (!definition || !definition->name)
            continue;
        Collections* map = nullptr;
        // A constant of format 0 belongs with the floats, one of any other format with the vec4s.
        if (definition->type == kPParamConstant)
            map = definition->format == 0 ? &group->floats : &group->vec4s;
        else if (definition->type == kPParamTexture2D || definition->type == kPParamTextureCube)
            map = &group->textures;
        if (!map)
            continue;
        const auto at = map->find(definition->name);
        if (at != map->end())
            at->second->add(instance);
    }
}

// Offers every live instance to its group's collections again. Entries whose instance is gone are
// passed over but stay in the list.
void CMaterialGroups::applyAll()
{
    for (auto& [name, group] : m_groups)
        for (const auto& instance : group->instances)
            if (PShaderInstance* live = instance->get())
                bindInstance(group.get(), live);
}

// Finds the collection or makes it on first use. The member pointer picks the map, so one function
// serves floats, vec4s and textures.
CShaderParameterCollection* CMaterialGroups::collectionFor(Group* group, Collections Group::*map,
                                                           const char* parameter)
{
    Collections& collections = group->*map;
    const auto at = collections.find(parameter);
    if (at != collections.end())
        return at->second.get();
    auto made = std::make_unique<CShaderParameterCollection>(parameter);
    // Instances that joined before this parameter was first set were not bound to it, so they are
    // all added now.
    for (const auto& instance : group->instances)
        if (PShaderInstance* live = instance->get())
            made->add(live);
    return collections.emplace(parameter, std::move(made)).first->second.get();
}

// Does nothing for a null parameter or an unknown group; unlike setCollection(), it does not
// create the group.
void CMaterialGroups::setParameterf(const char* group, const char* parameter, float value)
{
    if (Group* g = parameter ? findGroup(group) : nullptr)
        collectionFor(g, &Group::floats, parameter)->setFloat(value);
}

void CMaterialGroups::setParameterv4(const char* group, const char* parameter, const vec4& value)
{
    if (Group* g = parameter ? findGroup(group) : nullptr)
        collectionFor(g, &Group::vec4s, parameter)->setVec4(value);
}

void CMaterialGroups::setTexture(const char* group, const char* parameter, CTexture2* texture)
{
    if (Group* g = parameter ? findGroup(group) : nullptr)
        collectionFor(g, &Group::textures, parameter)->setTextureFrom(texture);
}

float CMaterialGroups::getParameterf(const char* group, const char* parameter) const
{
    const Group* g = parameter ? findGroup(group) : nullptr;
    const auto at = g ? g->floats.find(parameter) : Collections::const_iterator{};
    // The null test comes first because without a group the iterator is only a default one and
    // must not be compared. A collection that holds no float also reads as 0.
    if (!g || at == g->floats.end() || at->second->kind() != CShaderParameterCollection::kFloat)
        return 0.0f;
    return at->second->getFloat();
}

vec4 CMaterialGroups::getParameterv4(const char* group, const char* parameter) const
{
    const Group* g = parameter ? findGroup(group) : nullptr;
    const auto at = g ? g->vec4s.find(parameter) : Collections::const_iterator{};
    if (!g || at == g->vec4s.end() || at->second->kind() != CShaderParameterCollection::kVec4)
        return vec4(0.0f, 0.0f, 0.0f, 0.0f);
    return at->second->getVec4();
}

// Returns copies, so the caller may change groups and collections while going through the list. A
// float travels in x with the flag false; textures are not listed.
std::vector<CMaterialGroups::Parameter> CMaterialGroups::listParameters() const
{
    std::vector<Parameter> list;
    for (const auto& [name, group] : m_groups) {
        for (const auto& [parameter, c] : group->floats)
            list.push_back({name, parameter, false, vec4(c->getFloat(), 0.0f, 0.0f, 0.0f)});
        for (const auto& [parameter, c] : group->vec4s)
            list.push_back({name, parameter, true, c->getVec4()});
    }
    return list;
}

void CMaterialGroups::applySettings(PShaderInstance* instance)
{
    if (m_graphicsSettings)
        m_graphicsSettings->applySamplerSettings(instance);
}

// For an instance that a model gains later: it joins each group holding the model, "common"
// included. The graphics settings are applied even if no group holds it.
void CMaterialGroups::addInstanceToGroupsOf(CModel* model, PShaderInstance* instance)
{
    if (!instance)
        return;
    for (auto& [name, group] : m_groups)
        if (groupHolds(name.c_str(), model))
            appendInstance(group.get(), instance);
    applySettings(instance);
}

void CMaterialGroups::addInstanceToGroup(PShaderInstance* instance, const char* group)
{
    if (instance && group)
        appendInstance(makeGroup(group), instance);
}

void CMaterialGroups::onModelAdded(CModel* model)
{
    if (!model)
        return;
    // Must precede the move below, which needs a current group. This also covers the first model
    // after releaseResources(), when both the current group and "common" have to be made again.
    if (!m_current)
        setDefaultCollection(kDefault);
    addModelToGroup(makeGroup(kCommon), model);
    moveModelToGroup(model, m_current);
    whenLoaded(static_cast<CIAsset*>(model), kModelTakesSettings, nullptr);
}

// Unlike a move, this covers "common" too. Instances are searched only in groups that actually
// listed the model, which the size comparison detects.
void CMaterialGroups::onModelRemoved(CModel* model)
{
    for (auto& [name, held] : m_groups) {
        Group* group = held.get();
        const size_t before = group->models.size();
        std::erase_if(group->models, [&](const auto& m) { return m->get() == model; });
        if (group->models.size() == before)
            continue;
        forEachModelInstance(model, [&](PShaderInstance* instance) {
            std::erase_if(group->instances, [&](const auto& i) { return i->get() == instance; });
        });
    }
}

void CMaterialGroups::releaseResources()
{
    cutTickets();
    m_groups.clear();
    // It pointed into the groups just freed. "common" is gone as well until something makes it
    // again, so setting its parameters has no effect until then.
    m_current = nullptr;
}

void CMaterialGroups::registerWithScene(CIScenegraphNotifier* scene)
{
    if (!scene || isDisposed())
        return;
    // Stored before the base class registers, so that setDefaultCollection() finds the scene if it
    // is reached from there.
    m_sceneRoot.reset(scene->getSceneAsset());
    CRenderingStep::registerWithScene(scene);
    // Only the graphics settings are requested here; the scene's instances join a group through
    // setDefaultCollection().
    if (paSceneAsset* asset = m_sceneRoot.get())
        whenLoaded(static_cast<CIAsset*>(asset), kSceneTakesSettings, nullptr);
}

bool CMaterialGroups::groupHolds(const char* group, const CModel* model) const
{
    const Group* g = findGroup(group);
    return g && std::any_of(g->models.begin(), g->models.end(), [&](const auto& m) { return m->get() == model; });
}

// Counts entries, including those whose instance no longer exists. An unknown group gives 0.
int32_t CMaterialGroups::groupInstanceCount(const char* group) const
{
    const Group* g = findGroup(group);
    return g ? int32_t(g->instances.size()) : 0;
}

const char* CMaterialGroups::currentGroupName() const { return m_current ? m_current->name.c_str() : nullptr; }

// ---- notifier callbacks ------------------------------------------------------------

void CMaterialGroups::whenLoaded(CIAsset* asset, int32_t kind, const char* group)
{
    if (!m_notifier || !asset)
        return;
    // The ticket belongs to the callback, which deletes it on load or on cancel; m_tickets only
    // lets the stage reach those still waiting. It is listed before addCallback(), which may run
    // and delete it at once, so it must not be touched after that call.
    auto* ticket = new Ticket{this, kind, group ? group : ""};
    m_tickets.push_back(ticket);
    // Runs at once when the asset has loaded already.
    m_notifier->addCallback(paAssetCallback{nullptr, asset, &CMaterialGroups::onTicketLoaded,
                                            &CMaterialGroups::onTicketCancelled, ticket});
}

// Detaches the tickets without deleting them, because the notifier still holds their pointers and
// its callback will free them.
void CMaterialGroups::cutTickets()
{
    for (Ticket* ticket : m_tickets)
        ticket->stage = nullptr;
    m_tickets.clear();
}

void CMaterialGroups::onTicketLoaded(CIAsset* asset, void* ticket)
{
    auto* t = static_cast<Ticket*>(ticket);
    if (CMaterialGroups* stage = t->stage) {
        // Taken off the list before running, so that the stage keeps no pointer to a ticket about
        // to be deleted. The deletion waits until after runTicket(), which still reads it.
        std::erase(stage->m_tickets, t);
        stage->runTicket(t, asset);
    }
    delete t;
}

void CMaterialGroups::onTicketCancelled(CIAsset*, void* ticket)
{
    auto* t = static_cast<Ticket*>(ticket);
    if (t->stage)
        std::erase(t->stage->m_tickets, t);
    delete t;
}

void CMaterialGroups::runTicket(Ticket* ticket, CIAsset* loaded)
{
    if (ticket->kind == kSceneJoinsGroup || ticket->kind == kSceneTakesSettings) {
        paSceneAsset* scene = m_sceneRoot.get();
        // The stage may have been given another scene while this one was loading; its instances
        // are then left alone.
        if (!scene || static_cast<CIAsset*>(scene) != loaded)
            return;
        std::vector<PShaderInstance*> found;
        // The visitor takes a plain function and a pointer, so the lambda captures nothing and the
        // list travels as the argument. A shader instance shared by several render instances
        // appears repeatedly; appendInstance() filters that for groups.
        forEachRenderInstance(scene->getRootNode(), [](PRenderInstance* instance, void* list) {
            if (PShaderInstance* shader = instance->getShaderInstance())
                static_cast<std::vector<PShaderInstance*>*>(list)->push_back(shader);
        }, &found);
        Group* group = ticket->kind == kSceneJoinsGroup ? makeGroup(ticket->group.c_str()) : nullptr;
        for (PShaderInstance* instance : found) {
            if (group)
                appendInstance(group, instance);
            else
                applySettings(instance);
        }
        return;
    }
    // The two model kinds are only ever left with a model as the asset, which is what makes this
    // downcast valid.
    CModel* model = static_cast<CModel*>(static_cast<CAssetBase*>(loaded));
    if (ticket->kind == kModelTakesSettings) {
        forEachModelInstance(model, [&](PShaderInstance* instance) { applySettings(instance); });
        return;
    }
    // The group may have lost the model (or gone) since the callback was left.
    Group* group = findGroup(ticket->group.c_str());
    if (!group || !groupHolds(ticket->group.c_str(), model))
        return;
    forEachModelInstance(model, [&](PShaderInstance* instance) { appendInstance(group, instance); });
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CMaterialGroupsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMaterialGroups, g_CMaterialGroupsRegistration);

namespace {

using M = CMaterialGroups;

void setTextureFromLua(M& self, const char* group, const char* parameter, CTexture2* texture)
{
    self.setTexture(group, parameter, texture);
}
// The presence of y decides the type: 1 alone sets a float, while 1, 2 sets the vec4 (1, 2, 0, 0).
// If y is missing, z and w are ignored.
void setParameterFromLua(M& self, const char* group, const char* parameter, float x, paLuaOptional<float> y,
                         paLuaOptional<float> z, paLuaOptional<float> w)
{
    if (!y.present) {
        self.setParameterf(group, parameter, x);
        return;
    }
    self.setParameterv4(group, parameter,
                        vec4(x, y.value, z.present ? z.value : 0.0f, w.present ? w.value : 0.0f));
}
// Hand-written: the function runs once per parameter, after the list is
// taken, since it may add collections.
void iterateParameters(M& self, lua_State* L, paLuaAny function)
{
    // Anything but a function is ignored without an error.
    if (lua_type(L, function.index) != LUA_TFUNCTION)
        return;
    const std::vector<M::Parameter> list = self.listParameters();
    for (const M::Parameter& p : list) {
        // lua_call() pops the function together with its three arguments, so a fresh copy is
        // pushed for each parameter.
        lua_pushvalue(L, function.index);
        lua_pushstring(L, p.group.c_str());
        lua_pushstring(L, p.name.c_str());
        if (p.isVec4)
            luaPushValue(L, p.value);
        else
            lua_pushnumber(L, p.value.x);
        lua_call(L, 3, 0);
    }
}

} // namespace

void luaRegisterCMaterialGroups(paLuaTableScope& scope)
{
    // The base class and the bound types used below are registered before this class refers to
    // them.
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaRunClassRegistration(scope, g_CModelRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CAssetNotifierRegistration);
    luaBeginClass<M>(scope, "CMaterialGroups")
        .template addBase<CRenderingStep>()
        .handleConstructor<paAssetNotifier*, CGraphicsSettings*>()
        .method("createCollection", &M::createCollection)
        .method("setDefaultCollection", &M::setDefaultCollection)
        .method("setCollection", &M::setCollection)
        .method("applyAll", &M::applyAll)
        .method("getParameterf", &M::getParameterf)
        .method("getParameterv4", &M::getParameterv4)
        .method("setParameterf", &M::setParameterf)
        .method("setParameterv4", &M::setParameterv4)
        .method("setTexture", &setTextureFromLua)
        .method("iterateParameters", &iterateParameters)
        .method("setParameter", &setParameterFromLua);
}
