#pragma once
// What the character rendering adds to the actor model (CActorModel, whose
// own library links no rendering): initialise, which makes the actor's
// character visual, the visual as scripts see it ("cricketVisual"), and the
// functions that drive the visuals of a pool's actors once per step for a
// list of ids (loading, body shape, the body-shape jobs, skinning, skeleton
// drawing, script reload). Each listed id must have an actor with a visual:
// one without is a Lua error naming the function and the id.
#include <cstdint>

struct CActorModel;
class CBrenvaskCharacterVisual;
class CIdList;
class CIdPool;
struct CCricketHeadLookAtConfig;
struct lua_State;
class paLuaTableScope;

// The actor's character visual, or null.
CBrenvaskCharacterVisual* actorModelVisual(const CActorModel& actor);

// What an actor's visual borrows from scripts, each kept by its Lua value
// (in the actor) while the visual lives.
enum ActorVisualKept : int32_t {
    kActorKeptManager,
    kActorKeptAssetMap,
    kActorKeptSkeleton,
    kActorKeptLighting,
    kActorKeptVisual, // the visual's own userdata, once a script has seen it
    kActorKeptQueue,
    kActorKeptTasks,
    kActorKeptPost,
    kActorKeptSource,
    kActorKeptCloser, // ends the visual at the state's close, before what it borrows
    kActorKeptCount,
};
// Keeps the value at index in the live actor's slot.
void keepWithActorVisual(lua_State* L, const CActorModel& actor, ActorVisualKept slot, int index);

// The body-shape world step for the listed ids: look-at points from the
// CLookAtTarget pool, IK targets from the CIKTargetInfo pool (a locked foot
// takes its joint's current position into the record), and the head look-at
// configuration (the focus id looks harder; a full head turn turns head and
// eyes wholly). Pools may be null. An id without an actor or visual is
// passed over.
void updateActorBodyShapeWorld(CIdPool* actors, const CIdPool* lookAtTargets, CIdPool* ikTargets,
                               const CIdList& ids, const CCricketHeadLookAtConfig& config, uint8_t focusId);

extern int32_t g_ActorModelVisualRegistration;
void luaRegisterActorModelVisual(paLuaTableScope& scope);
