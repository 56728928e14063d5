#pragma once
// The native base of every movement command: a counted Lua handle (holders
// keep it through paCountedRef or the game state's reference map) and a
// polymorphic object that the marshaller codes. A command never changes once
// queued, so the tentative and the solid state evaluate the same object;
// per-player latches live in the player's CMovementCommandContext.
//
// The command kinds supply their Lua class, computeIntent, instanceName,
// factoryName and their marshalling identity; the predicates answer false
// unless a kind says otherwise.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/marshal/paMarshalObject.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

class CGameEntityManager;
class CIdPool;
class CMovementCommand;
struct CAttachmentInfo;
struct CMovementAttributes;
struct CMovementCommandContext;
struct CMovementConfig;
struct CMovementIntent;
PA_LUA_CLASS(CMovementCommand, g_CMovementCommandClassInfo);

// What the movement controller hands computeIntent each step for one player.
// Records the kinds do not read may be null.
struct CMovementCommandStep {
    uint8_t playerId = 128;
    CIdPool* positionInfoPool = nullptr;
    CIdPool* velocityInfoPool = nullptr;
    CIdPool* moveTargetInfoPool = nullptr;
    CIdPool* obstaclePool = nullptr;
    const CAttachmentInfo* attachmentInfo = nullptr;
    const CMovementAttributes* movementAttributes = nullptr;
    const CMovementConfig* movementConfig = nullptr;
    vec3 ballPosition{};
    // Passed through from the controller unchanged.
    float stepArgument = 0;
    float stepValue = 0;
    CGameEntityManager* state = nullptr;
    // The script's argument table of the step (stack index in lua; 0
    // none), handed on unchanged.
    lua_State* lua = nullptr;
    int argumentTable = 0;
    Time now{};
    CMovementCommandContext* context = nullptr;
};

class CMovementCommand : public paLuaRefCountedHandle, public paMarshalObject {
public:
    CMovementCommand() : paLuaRefCountedHandle(this) {}
    ~CMovementCommand() override;

    // The kind's Lua class.
    virtual const paLuaClassInfo* getClassInfo() const { return &g_CMovementCommandClassInfo; }
    // Fills the intent for this step; writes nothing but the intent and the
    // context's latch byte.
    virtual void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) = 0;
    // The kind's instance name, an interned string ("HitTargetAtTime").
    virtual paString instanceName() const = 0;
    virtual bool isAtTarget(const vec2& groundPosition, Time time) const;
    // Takes over the previous command's context when that one allows it.
    virtual bool inheritsPriorContext() const;
    // Always starts a fresh context.
    virtual bool wantsToClobberMovementContext() const;
    // A following command may take over this one's context.
    virtual bool isContextInheritable() const;

    // Serialisable side: the marshaller's key for the kind (typeKey of
    // paMarshalObject) and its registered factory name ("kuHitTargetAtTime").
    const paMarshalTypeKey* typeDescriptor() const { return typeKey(); }
    virtual paString factoryName() const = 0;

    const paLuaClassInfo* pushClassTable(lua_State* L) override
    {
        return luaPushHandleClassTable(L, getClassInfo());
    }

    // One reference-count interface for both bases.
    void addRef() override { paLuaRefCountedHandle::addRef(); }
    bool release() override { return paLuaRefCountedHandle::release(); }
    void destroy() override { paLuaRefCountedHandle::destroy(); }

    using paLuaRefCountedHandle::operator new;
    using paLuaRefCountedHandle::operator delete;
};

// The command a state holds under the guid, or null (no entry, or an entry
// that is not a movement command).
CMovementCommand* findMovementCommand(const CGameEntityManager& state, const CGuid& guid);

// The base's Lua class; the kinds (game/movement) register after it, the
// registration root running them in their fixed order.
extern int32_t g_CMovementCommandRegistration;
void luaRegisterCMovementCommand(paLuaTableScope& scope);
