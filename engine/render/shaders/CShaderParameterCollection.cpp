#include "engine/render/shaders/CShaderParameterCollection.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/shaders/CTextureSwapService.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"

CShaderParameterCollection::CShaderParameterCollection(const char* name) : m_name(paString::fromCString(name)) {}

CShaderParameterCollection::~CShaderParameterCollection()
{
    luaForgetObjectPointer(&g_CShaderParameterCollectionClassInfo, this);
    // A pending request would otherwise leave the service an entry naming
    // freed memory.
    if (m_listService)
        m_listService->forget(this);
    holdTexture(nullptr);
    if (m_changeListener.isValid()) {
        const paLuaCurrentState current(luaThreadToCallOn(m_L));
        m_changeListener.release();
    }
}

bool CShaderParameterCollection::write(const Binding& binding) const
{
    PShaderInstance* instance = binding.instance.get();
    if (!instance)
        return false;
    if (m_kind == kTexture) {
        instance->setParameter(binding.index, m_texture, nullptr, 0);
        return true;
    }
    const PShaderGroup* group = instance->getShaderGroup();
    const PShaderParameterDefinition* definition = group ? group->getParameter(binding.index) : nullptr;
    if (!definition || !PShaderParameterTypes::isValue(definition->type))
        return true;
    PShaderParameterArray& values = instance->getValues();
    if (m_kind == kFloat)
        values.setFloat(binding.index, m_value.x, definition->type, definition->format);
    else if (m_kind == kVec4)
        values.setVector(binding.index, &m_value.x, definition->type, definition->format);
    return true;
}

void CShaderParameterCollection::removeAt(size_t slot)
{
    m_index.erase(m_bindings[slot]->key);
    if (slot + 1 != m_bindings.size()) {
        m_bindings[slot] = std::move(m_bindings.back());
        m_bindings[slot]->slot = int32_t(slot);
    }
    m_bindings.pop_back();
}

void CShaderParameterCollection::writeAll()
{
    for (size_t i = 0; i < m_bindings.size();) {
        if (write(*m_bindings[i]))
            ++i;
        else
            removeAt(i);
    }
}

bool CShaderParameterCollection::add(PShaderInstance* instance)
{
    if (!instance)
        return false;
    // A live binding keeps its index: an instance's group is set once, so
    // binding it again needs no search of the definitions.
    const auto known = m_index.find(instance);
    const bool live = known != m_index.end() && known->second->instance.get() == instance;
    const int32_t index =
        live ? known->second->index : instance->getValues().findIndexByName(m_name.c_str(), 0);
    if (index < 0)
        return false;
    Binding*& indexed = live ? known->second : m_index[instance];
    if (!indexed) {
        m_bindings.push_back(std::make_unique<Binding>());
        indexed = m_bindings.back().get();
        indexed->key = instance;
        indexed->slot = int32_t(m_bindings.size() - 1);
    }
    Binding* binding = indexed;
    if (binding->instance.get() != instance)
        binding->instance.reset(instance);
    binding->index = index;
    if (m_kind == kFloat || m_kind == kVec4) {
        if (m_extractFromNext) {
            if (const PShaderParameterValue* current = instance->getParameterValue(index)) {
                if (m_kind == kFloat)
                    m_value.x = current->value.scalar;
                else
                    m_value = vec4(current->value.vector[0], current->value.vector[1], current->value.vector[2],
                                   current->value.vector[3]);
            }
            m_extractFromNext = false;
        }
        write(*binding);
    } else if (m_kind == kTexture && m_texture) {
        write(*binding);
    }
    return true;
}

bool CShaderParameterCollection::remove(PShaderInstance* instance)
{
    const auto at = m_index.find(instance);
    if (at == m_index.end() || at->second->instance.get() != instance)
        return false;
    removeAt(size_t(at->second->slot));
    return true;
}

void CShaderParameterCollection::setFloat(float value)
{
    m_kind = kFloat;
    m_value.x = value;
    m_extractFromNext = false;
    writeAll();
}

void CShaderParameterCollection::setVec4(const vec4& value)
{
    m_kind = kVec4;
    m_value = value;
    m_extractFromNext = false;
    writeAll();
}

void CShaderParameterCollection::loadTexture(CTextureSwapService* service, const char* name)
{
    if (!service || !name || m_requestedTextureName.equals(name))
        return;
    m_kind = kTexture;
    m_requestedTextureName = paString::fromCString(name);
    service->request(this, m_requestedTextureName);
    m_swapService = service;
}

void CShaderParameterCollection::holdTexture(CTexture2* texture)
{
    if (texture)
        texture->addRef();
    CTexture2* old = m_texture;
    m_texture = texture;
    if (old)
        old->release();
}

void CShaderParameterCollection::setTexture(CTextureSwapService* service, CTexture2* texture)
{
    m_kind = kTexture;
    m_extractFromNext = false;
    m_requestedTextureName = paString();
    if (service)
        service->cancel(this);
    holdTexture(texture);
    m_swapService = service;
    applyTexture();
}

void CShaderParameterCollection::takeLoadedTexture(CTexture2* texture)
{
    CTexture2* old = m_texture;
    m_texture = texture;
    if (old)
        old->release();
    applyTexture();
}

void CShaderParameterCollection::applyTexture()
{
    writeAll();
    if (!m_changeListener.isValid())
        return;
    lua_State* L = luaThreadToCallOn(m_L);
    const paLuaCurrentState current(L);
    const int top = lua_gettop(L);
    m_changeListener.push(L);
    // The collection may be collected by the listener; nothing of it is
    // touched after the call.
    paLuaFunction(L, lua_gettop(L)).pcall(0, 0);
    lua_settop(L, top);
}

void CShaderParameterCollection::dispose()
{
    if (m_name.length() == 0)
        return;
    if (m_kind == kTexture) {
        if (m_swapService)
            m_swapService->cancel(this);
        holdTexture(nullptr);
    }
    m_name = paString();
}

void CShaderParameterCollection::setChangeListener(lua_State* L, int index)
{
    if (m_changeListener.isValid()) {
        const paLuaCurrentState current(luaThreadToCallOn(m_L));
        m_changeListener.release();
    }
    if (!L || index == 0 || lua_isnoneornil(L, index))
        return;
    m_L = luaServedMainThread();
    m_changeListener.assignFromStack(L, index);
}

void CShaderParameterCollection::pushChangeListener(lua_State* L) const
{
    if (m_changeListener.isValid())
        m_changeListener.push(L);
    else
        lua_pushnil(L);
}

PShaderInstance* CShaderParameterCollection::getBoundInstance(int32_t i) const
{
    return i >= 0 && i < boundShaderInstanceCount() ? m_bindings[size_t(i)]->instance.get() : nullptr;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CShaderParameterCollectionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCShaderParameterCollection, g_CShaderParameterCollectionRegistration);

namespace {

using C = CShaderParameterCollection;

CTexture2* textureOf(const C& self) { return self.getTexture(); }
void setTextureFromLua(C& self, paLuaOptional<CTextureSwapService*> service, paLuaOptional<CTexture2*> texture)
{
    self.setTexture(service.present ? service.value : nullptr, texture.present ? texture.value : nullptr);
}
void loadTextureFromLua(C& self, CTextureSwapService* service, const char* name) { self.loadTexture(service, name); }
// The listener is any function or nil: checked here, since nil clears it.
void setListener(C& self, lua_State* L, paLuaAny function)
{
    if (!lua_isnoneornil(L, function.index))
        luaL_checktype(L, function.index, LUA_TFUNCTION);
    self.setChangeListener(L, function.index);
}
paLuaPushed getListener(const C& self, lua_State* L)
{
    self.pushChangeListener(L);
    return {1};
}

} // namespace

void luaRegisterCShaderParameterCollection(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_PShaderInstanceRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CTextureSwapServiceRegistration);
    luaBeginClass<C>(scope, "CShaderParameterCollection")
        .ownedConstructor<const char*>()
        .method("dispose", &C::dispose)
        .method("add", &C::add)
        .method("remove", &C::remove)
        .method("setFloat", &C::setFloat)
        .method("setVec4", &C::setVec4)
        .method("extractFromNextShaderInstance", &C::extractFromNextShaderInstance)
        .method("loadTexture", &loadTextureFromLua)
        .method("getTexture", &textureOf)
        .method("setChangeListener", &setListener)
        .method("setTexture", &setTextureFromLua)
        .property("boundShaderInstanceCount", &C::boundShaderInstanceCount)
        .property("changeListener", &getListener, &setListener);
}
