#include "game/replay/CPlayerVisualReplaySystem.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/characters/CActorModel.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/replay/paReplayBind.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/state/CGameEntityManager.h"

namespace paPlayerVisualReplay {

namespace {
// ORDER: the recorded joint indices.
const char* const kJointNames[kJointCount] = {"batjoint", "lefthand_batjoint", "righthand_batjoint"};
} // namespace

const char* jointName(int32_t index) { return replayJointName(kJointNames, kJointCount, index); }

uint8_t jointIndex(uint32_t nameHash) { return replayJointIndex(kJointNames, kJointCount, nameHash, kNoJoint); }

} // namespace paPlayerVisualReplay

namespace pv = paPlayerVisualReplay;

void CPlayerVisualReplaySystem::record(CReplayRecordWriter& writer, int32_t)
{
    lua_State* L = currentLuaState;
    uint8_t ids[2] = {pv::kNoId, pv::kNoId};
    if (const CGameEntityManager* state = gamestate.get<CGameEntityManager>(L))
        if (const CRuleDict* rules = CRuleDict::findInGameState(*state)) {
            rules->getId("strikerId", &ids[0]);
            rules->getId("nonStrikerId", &ids[1]);
        }
    uint8_t payload[pv::kPayloadBytes];
    for (int32_t i = 0; i < 2; ++i) {
        uint8_t joint = pv::kNoJoint;
        if (ids[i] != pv::kNoId)
            if (const CAttachmentInfo* info = replayPoolRecord<CAttachmentInfo>(L, attachmentInfoPool, ids[i]))
                if (info->hasBatJoint()) {
                    const char* name = paPermanentNames::textOf(info->batJointName);
                    if (name[0])
                        joint = pv::jointIndex(fnv1aHashLower(name));
                }
        payload[2 * i] = ids[i];
        payload[2 * i + 1] = joint;
    }
    writer.write(payload, pv::kPayloadBytes);
}

void CPlayerVisualReplaySystemPlaybackInstance::playbackFrame(CReplayRecordReader& reader0, const uint8_t*,
                                                              CReplayRecordReader& reader1, const uint8_t*, float,
                                                              int32_t)
{
    lua_State* L = currentLuaState;
    // Permanent names: looked up once for the process.
    static const uint32_t jointIds[pv::kJointCount] = {paPermanentNames::idOf(pv::jointName(0)),
                                                       paPermanentNames::idOf(pv::jointName(1)),
                                                       paPermanentNames::idOf(pv::jointName(2))};
    // The earlier record holds until the bracket moves on: an attachment is
    // not blended. An index past the table (255 is none) changes nothing.
    for (int32_t i = 0; i < 2; ++i) {
        uint8_t entry[2];
        if (!reader0.read(entry, 2))
            break;
        if (entry[0] == pv::kNoId || entry[1] >= pv::kJointCount)
            continue;
        CAttachmentInfo* info = replayPoolRecord<CAttachmentInfo>(L, attachmentInfoPool, entry[0]);
        if (!info)
            continue;
        const uint32_t joint = jointIds[entry[1]];
        info->batJointName = joint;
        if (const CActorModel* model = replayPoolRecord<CActorModel>(L, actorModelPool, entry[0]))
            model->setBatAttachmentJoint(pv::jointName(entry[1]));
    }
    reader1.position = reader1.size;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CPlayerVisualReplaySystemClassInfo;
paLuaClassInfo g_CPlayerVisualReplaySystemPlaybackInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerVisualReplaySystem, g_CPlayerVisualReplaySystemRegistration);

namespace {

template <class C>
void addReferences(paLuaClass<C>& builder)
{
    luaAddHeldPoolProperty<C, CActorModel, &C::actorModelPool>(builder, "actorModelPool");
    luaAddHeldPoolProperty<C, CAttachmentInfo, &C::attachmentInfoPool>(builder, "attachmentInfoPool");
    luaAddHeldProperty<C, CGameEntityManager, &C::gamestate>(builder, "gamestate");
}

} // namespace

void luaRegisterCPlayerVisualReplaySystem(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CReplaySystemRegistration);
    luaRunClassRegistration(scope, g_CIdPoolRegistration);
    luaRunClassRegistration(scope, g_CActorModelRegistration);
    luaRunClassRegistration(scope, g_CAttachmentInfoRegistration);
    luaRunClassRegistration(scope, g_CGameEntityManagerRegistration);
    using S = CPlayerVisualReplaySystem;
    using P = CPlayerVisualReplaySystemPlaybackInstance;
    {
        auto system = luaBeginClass<S, CReplaySystem>(scope, "CPlayerVisualReplaySystem");
        system.ownedConstructor(luaConstructReplay<S>, 2);
        addReferences(system);
    }
    auto playback = luaBeginClass<P, CReplaySystemPlaybackInstance>(scope, "CPlayerVisualReplaySystemPlaybackInstance");
    playback.ownedConstructor(luaConstructReplay<P>, 2);
    addReferences(playback);
}
