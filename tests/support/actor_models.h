#pragma once
// Actor models for tests: ScopedActor, an actor made without a script
// state that ends with the test's scope; and a stand-in for an actor's
// character visual in tests of the simulation,
// which links no rendering: it answers the visible flag, the appearance
// flags, a component slot's model name and the bat joint from values the
// test gives. giveStubVisual hangs one on an actor (which ends it with the
// actor); luaRegisterActorVisualStub adds the script function
// giveStubVisual(actor, slot-7 model name or nil, appearance flags or nil).
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/IActorVisual.h"

#include <lua.hpp>
#include <string>

namespace tvtest {

// An actor of no state, ended at the end of the scope.
struct ScopedActor {
    ScopedActor() : record(CActorModel::create(nullptr)) {}
    ~ScopedActor() { destroyActorModel(record); }
    ScopedActor(const ScopedActor&) = delete;
    ScopedActor& operator=(const ScopedActor&) = delete;
    CCharacterSkeleton& skeleton() const { return *record.body()->ownSkeleton(); }

    CActorModel record;
};

class ActorVisualStub final : public IActorVisual {
public:
    bool isVisible() const override { return visible; }
    void setVisible(bool show) override { visible = show; }
    uint32_t appearanceFlags() const override { return flags; }
    const char* componentModelName(int32_t slot) const override
    {
        return slot == CActorModel::kPadsVisualSlot ? padsName.c_str() : "";
    }
    int32_t attachmentJointIndex(int32_t slot) const override
    {
        return slot == CActorModel::kBatAttachmentSlot ? batJoint : -1;
    }
    void setAttachmentJoint(int32_t slot, const char* jointName, bool) override
    {
        if (slot == CActorModel::kBatAttachmentSlot)
            batJoint = skeleton ? skeleton->getJoint(jointName) : -1;
    }
    void destroy() override
    {
        this->~ActorVisualStub();
        paFree(this);
    }

    bool visible = false;
    uint32_t flags = 0;
    std::string padsName;
    int32_t batJoint = -1;
    const CCharacterSkeleton* skeleton = nullptr; // the actor's own
};

// The actor's new stub (it replaces any visual the actor had).
inline ActorVisualStub& giveStubVisual(const CActorModel& actor, const char* padsName = "", uint32_t flags = 0)
{
    CActorModel::Body* body = actor.body();
    if (body->cricketVisual)
        body->cricketVisual->destroy();
    auto* stub = ::new (paAlloc(int32_t(sizeof(ActorVisualStub)))) ActorVisualStub();
    stub->padsName = padsName ? padsName : "";
    stub->flags = flags;
    stub->skeleton = body->ownSkeleton();
    body->cricketVisual = stub;
    return *stub;
}

inline void luaGiveStubVisual(const CActorModel& actor, lua_State* L, paLuaOptional<const char*> padsName,
                              paLuaOptional<int32_t> flags)
{
    luaCheckActorModel(L, actor, "giveStubVisual");
    giveStubVisual(actor, padsName.present ? padsName.value : "", flags.present ? uint32_t(flags.value) : 0u);
}

inline void luaRegisterActorVisualStub(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CActorModelRegistration);
    luaAddFunction(scope, "giveStubVisual", &luaGiveStubVisual);
}

// The same into the state's table `native`, and as the global
// giveStubVisual for scripts that read native's names as globals.
inline void addStubVisualGlobal(lua_State* L)
{
    lua_getglobal(L, "native");
    {
        paLuaTableScope scope(L);
        luaRegisterActorVisualStub(scope);
    }
    lua_getglobal(L, "native");
    lua_getfield(L, -1, "giveStubVisual");
    lua_setglobal(L, "giveStubVisual");
    lua_settop(L, -2);
}

} // namespace tvtest
