#pragma once
// A cricketer's animation: a small network whose layer node mixes the body
// channel (input 0), an upper-body blend channel (input 1) and an emotion
// channel (input 2) into one pose per frame. Scripts and the character
// animation create commands through it, step it once per simulation step
// and read back root motion; its clip events call the scripts' listeners,
// so it decides timing inside the simulation.
//
// Lifetimes: the object keeps its node, provider, controller set, joint
// class set and containers through its own Lua value (luaKeepWith), since
// the channels hold provider and transition table by raw pointer; the
// controller set, a counted handle, also by a counted reference. The
// network's job reads what a step writes, so changes while the instance's
// group is in flight are Lua errors (luaCheckNotInFlight).
//
// The player folder: CPlayerAnimation and CPlayerAnimationInstance (body,
// blend and emotion channels under a layer node, commands, listeners); the
// "playerAnimationPool" record that names it (CPlayerAnimationRecord: wipe,
// prediction); CAnimationPose, a joint's pose at a frame of commands replayed
// on a player animation kept for queries (evaluated at once with the query
// scratch area), which is also the CJointSampler the gather library samples
// footprints with; CPlayerAnimationNodesDebug, the plain record
// gatherAnimationNodesDebug fills (it owns its names); CAnimationSnapshot,
// the network's inputs as a record that is captured, written back and
// blended (the player animation replay's format).
#include "engine/animation/channels/CBlendAnimationChannel.h"
#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/animation/clips/CAnimationListenerSet.h"
#include "engine/animation/graph/CAnimationLayerNode.h"
#include "engine/animation/graph/CAnimationRootNode.h"
#include "engine/animation/graph/CAnimationTopNode.h"
#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <memory>

class CAnimationLogger;
class CAnimationNetworkInstance;
class CAnimationProvider;
class CAnimUnitsContainer;
class CBlendCommand;
class CBodyAnimationControllerSet;
class CJointClassSet;
class CMotionSetContainer;

class CPlayerAnimationInstance {
public:
    static constexpr const char* kRootJoint = "worldroot";

    struct StepResult {
        vec2 position;
        vec2 facing;
        vec2 velocity;
        bool velocityValid;
        CBodyCommand* startedBody;   // not held; valid until the next step
        CBlendCommand* startedBlend; // not held; valid until the next step
    };

    // Where the body channel's current command stood when the last step
    // began: the channel's previous fraction covers only its last inner step
    // (a loop's end or a blend's end splits a frame), so a step's clip
    // interval for events starts here when the command was current already.
    // A step longer than the whole clip fires only from there to its end.
    struct BodyEventSpan {
        const CBodyCommand* command; // identity only, never dereferenced
        float fromFraction;
    };

    CPlayerAnimationInstance(CAnimationProvider* provider, CJointClassSet* classes);
    // The network instance leaves its group and waits for its job first.
    ~CPlayerAnimationInstance();
    CPlayerAnimationInstance(const CPlayerAnimationInstance&) = delete;
    CPlayerAnimationInstance& operator=(const CPlayerAnimationInstance&) = delete;

    // Wires the network for the node's skeleton; false when it cannot be made.
    bool build(CJointClassSet* classes, PNode* sceneRoot);
    void setName(const paString& name);
    // Advances the channels by dt from now and sets the layer weights.
    void step(float dt, Time now, StepResult* out);

    CBodyAnimationChannel& getBody() { return m_body; }
    const CBodyAnimationChannel& getBody() const { return m_body; }
    CBlendAnimationChannel& getBlend() { return m_blend; }
    const CBlendAnimationChannel& getBlend() const { return m_blend; }
    CBlendAnimationChannel& getEmotion() { return m_emotion; }
    const CBlendAnimationChannel& getEmotion() const { return m_emotion; }
    const CAnimationLayerNode& getLayer() const { return m_layer; }
    CAnimationLayerNode& getLayer() { return m_layer; }
    CAnimationNetworkInstance* getNetworkInstance() const { return m_network.get(); }
    CAnimationProvider* getProvider() const { return m_provider; }
    Time getPoseTime() const { return m_poseTime; }
    int32_t getRootJoint() const { return m_rootJoint; }
    const BodyEventSpan& getBodyEventSpan() const { return m_bodyEvents; }
    const paString& getName() const { return m_name; }

private:
    paString m_name;
    Time m_poseTime{-1};
    CAnimationTopNode m_top;
    std::unique_ptr<CAnimationNetworkInstance> m_network;
    CBodyAnimationChannel m_body;
    CBlendAnimationChannel m_blend;
    CBlendAnimationChannel m_emotion;
    CAnimationProvider* m_provider; // lifetime: held by the owner's Lua value
    CAnimationRootNode m_root;
    bool m_hasRoot = false;
    CAnimationLayerNode m_layer;
    int32_t m_rootJoint = -1;
    BodyEventSpan m_bodyEvents{nullptr, 0.0f};
};

class CPlayerAnimation {
public:
    // Lua value slots of the object's userdata (luaKeepWith).
    enum KeptSlot : int {
        kKeptNode = 1,
        kKeptProvider,
        kKeptMotionSets,
        kKeptAnimUnits,
        kKeptControllers,
        kKeptClasses,
        kKeptTransitions,
    };

    CPlayerAnimation();
    virtual ~CPlayerAnimation();
    CPlayerAnimation(const CPlayerAnimation&) = delete;
    CPlayerAnimation& operator=(const CPlayerAnimation&) = delete;

    // Builds the instance; false when the network cannot be made (the object
    // stays uninitialised).
    bool initialise(const paString& name, const CNode& node, const vec2& position, const vec2& facing,
                    CAnimationProvider* provider, CMotionSetContainer* motionSets, CAnimUnitsContainer* animUnits,
                    CBodyAnimationControllerSet* controllers, CJointClassSet* classes, float scale);
    bool isInitialised() const { return m_instance != nullptr; }
    // Releases the listeners and the instance (its network leaves its group).
    void dispose();

    // The step; started commands come back with a reference the caller drops.
    void updateInstance(float dt, Time now, vec2* position, vec2* facing, vec2* velocity, bool* velocityValid,
                        CBodyCommand** startedBody, CBlendCommand** startedBlend);
    // Fires the listeners for the step that ended at baseTime. The object's
    // Lua value is at stack index `self`, the owner's at `owner`; listeners
    // get (event name, command, time, this object, owner).
    void dispatchAnimationEvents(lua_State* L, int self, int owner, Time baseTime);
    // False when the body channel's lists are full (the command is not taken).
    bool playOrQueueBodyCommand(CBodyCommand* command, bool forceQueue);
    void reset();

    // A new command with one reference held by the caller (a script's
    // parameter table goes through luaPushNewBodyCommand instead).
    CBodyCommand* createBodyCommand(const char* anim);
    CBodyCommand* createBodyCommandFromAnimUnit(int32_t unit);
    CBlendCommand* createBlendCommand(const char* anim);

    // What a pool record names this object by, and the object of a record's
    // index and generation (null once it is destroyed).
    CPlayerAnimationRecord getRecord() const;
    static CPlayerAnimation* resolve(uint32_t index, uint32_t generation);

    CPlayerAnimationInstance* getInstance() const { return m_instance.get(); }
    CAnimationListenerSet& getListeners() { return m_listeners; }
    CAnimationProvider* getProvider() const { return m_provider; }
    CBodyAnimationControllerSet* getControllers() const { return m_controllers; }
    // The optional containers given to initialise (null when nil).
    CAnimUnitsContainer* getAnimUnits() const { return m_animUnits; }
    CMotionSetContainer* getMotionSets() const { return m_motionSets; }
    const CNode& getNode() const { return m_node; }
    const paString& getName() const { return m_name; }
    float getScale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }
    uint32_t getPreference() const { return m_preference; }
    void setPreference(int64_t preference) { m_preference = uint32_t(uint64_t(preference) & 0xffu); }

    // The developer logger told of each body command the animation starts
    // (null: none). Each side forgets the other when it goes.
    void setAnimationLogger(CAnimationLogger* logger);
    CAnimationLogger* getAnimationLogger() const { return m_logger; }

private:
    // Takes a counted reference on the set (null: none) and drops the old one.
    void holdControllers(CBodyAnimationControllerSet* controllers);

    std::unique_ptr<CPlayerAnimationInstance> m_instance;
    CAnimationProvider* m_provider = nullptr;         // lifetime: kept with the Lua value
    CMotionSetContainer* m_motionSets = nullptr;      // lifetime: kept with the Lua value
    CAnimUnitsContainer* m_animUnits = nullptr;       // lifetime: kept with the Lua value
    CBodyAnimationControllerSet* m_controllers = nullptr; // lifetime: a counted reference (holdControllers)
    CAnimationLogger* m_logger = nullptr; // lifetime: the logger disposes itself from here
    CNode m_node;
    CAnimationListenerSet m_listeners;
    paString m_name;
    float m_scale = 1.0f;
    uint32_t m_preference = 0;
    uint32_t m_index = 0;
    uint32_t m_generation = 0;
};

// Pushes a new command of the initialised player animation whose value is at
// stack index `animation` (which pins it for the call), the table at `table`
// (0: none) applied through the params' setters. The command's value holds
// it while they run; script code they run that disposed the player
// animation is a Lua error before its controller is used.
void luaPushNewBodyCommand(lua_State* L, int animation, const char* anim, int table);
void luaPushNewBlendCommand(lua_State* L, int animation, const char* anim, int table);

PA_LUA_CLASS(CPlayerAnimation, g_CPlayerAnimationClassInfo);
extern int32_t g_CPlayerAnimationRegistration;
// "CPlayerAnimation".
void luaRegisterCPlayerAnimation(paLuaTableScope& scope);
