#include "engine/render/CRenderInterface.h"

#include "engine/luabind/paLuaBind.h"

namespace {
// Set by the first interface made, cleared when it goes.
CRenderInterface* s_primary = nullptr;
} // namespace

CRenderInterface::~CRenderInterface()
{
    CRenderInterface* self = this;
    __atomic_compare_exchange_n(&s_primary, &self, static_cast<CRenderInterface*>(nullptr), false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
}

CRenderInterface* CRenderInterface::findById(int32_t id)
{
    return id == kPrimaryId ? __atomic_load_n(&s_primary, __ATOMIC_ACQUIRE) : nullptr;
}

bool CRenderInterface::create(paWindow* window, const paDisplayMode& mode)
{
    (void)mode;
    m_created = window != nullptr;
    if (m_created) {
        CRenderInterface* none = nullptr;
        __atomic_compare_exchange_n(&s_primary, &none, this, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
    return m_created;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CRenderInterfaceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRenderInterface, g_CRenderInterfaceRegistration);

void luaRegisterCRenderInterface(paLuaTableScope& scope)
{
    luaBeginClass<CRenderInterface>(scope, "CRenderInterface");
}
