#pragma once
// The drawable body of one person in the world: a body model, further models
// attached to it (props and parts), the person's own skeleton and, once
// initialised, a character visual that dresses and skins the player. One
// actor per 8-bit id lives in the pool "actorModelPool".
//
// The pool record is a handle, {index, generation}, naming the actor's state
// (CActorModel::Body) in a process-wide registry: pool memory moves on every
// insertion, is copied byte for byte (game-state blocks, replays, a script's
// copy from get) and may be handed to jobs, while the state owns a skeleton
// scripts hold, a visual, model references and Lua references. Every copy of
// a record names the same actor; a handle whose actor was disposed finds
// nothing, and its use from a script is a Lua error. Constructing a record
// (the script's CActorModel() or a pool's alloc) makes a new actor; dispose
// ends it, and the Lua state that made it ends what is left at its close.
//
// The simulation reads the actor through the record: the skeleton, the
// visible flag, the appearance flags and the slot-7 pads model of the visual
// (through IActorVisual, so it links no rendering). The character rendering
// adds initialise, the visual and the per-step functions over a pool
// (paActorModelVisual).
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>
#include <type_traits>

class CCharacterSkeleton;
class CIdPool;
class CModel;
class CTexturePack;
class IActorVisual;
class PNode;
class paAssetNotifier;
class paTextureManager;
struct lua_State;

struct CActorModel {
    static constexpr int32_t kBatAttachmentSlot = 10;
    // The visual's model slot that holds the batting pads.
    static constexpr int32_t kPadsVisualSlot = 7;
    // The visual's appearance flags.
    static constexpr uint32_t kHeadgearBit = 1u << 16;
    static constexpr uint32_t kSunglassesBit = 1u << 17;

    class Body;

    uint32_t index = 0;
    uint32_t generation = 0; // 0: no actor

    // A record naming a new actor made for the state (its main thread ends
    // what is left of it at its close).
    static CActorModel create(lua_State* L);
    // The live actor, or null (none, or disposed).
    Body* body() const;

    // ---- what the simulation reads
    // The actor's skeleton, or null without a live actor (or before anything
    // asked for it: it then has no joints to read).
    CCharacterSkeleton* skeleton() const;
    // The actor has a visual and the visual is visible.
    bool isVisible() const;
    // With a visual its visible flag becomes show, and nothing else changes;
    // without one, showing shows every submodel (hiding changes nothing).
    void setVisible(bool show) const;
    uint32_t appearanceFlags() const;
    bool hasHeadgear() const { return (appearanceFlags() & kHeadgearBit) != 0; }
    bool hasSunglasses() const { return (appearanceFlags() & kSunglassesBit) != 0; }
    // The model path of the visual's component slot; "" without a visual.
    const char* visualModelName(int32_t slot) const;
    // Lets the skeleton build its joints when its rig has loaded, then hangs
    // the visual's bat attachment (slot 10) on that joint; false (nothing
    // done) without a visual.
    bool setBatAttachmentJoint(const char* jointName) const;
    // The name of the skeleton joint the bat hangs on; null for none.
    const char* batAttachmentJointName() const;
};

static_assert(sizeof(CActorModel) == 8 && std::is_trivially_copyable_v<CActorModel>, "actor model record layout");

class CActorModel::Body {
public:
    Body();
    ~Body();
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    // ---- models
    // Takes the model from pendingModels when it is there (else takes one
    // reference of its own), binds its skinned joints to the skeleton's (or
    // hangs its root under the skeleton's root joint), sets its visibility
    // to the visual's and appends it. The attach closures are the caller's.
    void attachModel(CModel* model);
    // The model's position in subModels; false when it is none of them.
    bool findSubModel(const CModel* model, int32_t* position) const;
    // Hides the submodel, unbinds it from the body's tree (or takes its root
    // off the body's root), removes it and gives its reference back.
    void detachModelAt(int32_t position);
    // The body's root node goes under node (null: back under the parent it
    // had before the first call).
    void setRootParent(PNode* node);
    // Every submodel's skinned joints bound to the same names under root,
    // or (null) under the body's root with the joints' boxes widened.
    void rebindSkeletonTo(PNode* root);
    // Skin binding: true when the model has a named joint slot.
    static bool bindSkinnedJoints(CModel* model, PNode* root, bool bind, bool widen);

    // ---- the normals patch
    // Drops the pending pack (a name equal to its name, case ignored, keeps
    // it); with a name loads that pack and waits for it through the
    // notifier.
    void patchNormals(const CActorModel& self, paAssetNotifier* notifier, paTextureManager* textures,
                      const char* name);

    // Gives every model back and empties both arrays (no closures).
    void releaseModels();

    CModel* rootModel = nullptr; // lifetime: the body's reference lives in subModels
    CModel* body = nullptr;      // lifetime: as rootModel
    paGrowArray<CModel*> subModels{4, 4};     // lifetime: one reference each
    paGrowArray<CModel*> pendingModels{4, 4}; // lifetime: one reference each
    paLuaRef factory;
    paLuaRef onDisposeFn;
    paGrowArray<paLuaRef> attachClosures;
    paGrowArray<paLuaRef> detachClosures;
    paGrowArray<paLuaRef> bodyReplaceClosures;
    bool indisposable = false;
    // Set while dispose runs: closures it calls may not change the models.
    bool disposing = false;
    // The node the body's root hung under before the first setRootParent,
    // by handle (0: none); rootParentKnown once remembered.
    uint64_t rootParent = 0;
    bool rootParentKnown = false;
    // The actor's own skeleton, made at its first use (a record costs little
    // until then); null before.
    CCharacterSkeleton* ownSkeleton();
    CCharacterSkeleton* skeleton = nullptr; // lifetime: own
    IActorVisual* cricketVisual = nullptr; // lifetime: own (made by initialise)
    // What the visual borrows, held by their Lua values while it lives, and
    // the visual's own userdata once a script has seen it (slots:
    // ActorVisualKept, paActorModelVisual.h).
    static constexpr int32_t kVisualKeptSlots = 10;
    paLuaRef visualKept[kVisualKeptSlots];
    CTexturePack* patchPack = nullptr; // lifetime: one reference of its own
    paLuaRef uniformNormalsPatchCallback;
    // The main thread of the state that made the actor, which ends it at
    // its close.
    lua_State* owner = nullptr; // lifetime: the state's main thread; its close ends the actor first
};

// The record of the id in the pool; null for no pool, an absent id or a pool
// of other records.
const CActorModel* findActorModel(const CIdPool* pool, uint8_t id);
// Ends the actor: its visual, skeleton and references; its models are the
// caller's (dispose gives them back first). Later uses of its records find
// nothing.
void destroyActorModel(const CActorModel& record);

PA_LUA_VALUE_CLASS(CActorModel, g_CActorModelClassInfo);
extern int32_t g_CActorModelRegistration;
// "CActorModel"(): the actor's methods and properties (attach, detach,
// forEach, the event closures, setShaderValues, getBody, getJoint,
// debugPrint, patchNormals, getSubModelCount, getSubModel, dispose,
// setBatAttachmentJoint, setRootParent, rebindSkeletonTo; visible, rootNode,
// skeleton, factory, onDisposeFn, indisposable,
// uniformNormalsPatchCallback). A record whose actor was disposed is a Lua
// error at every use.
void luaRegisterCActorModel(paLuaTableScope& scope);
// Raises the Lua error for a record without a live actor (whose use is
// named by what).
CActorModel::Body* luaCheckActorModel(lua_State* L, const CActorModel& record, const char* what);
