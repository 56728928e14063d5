// The bytes of game state that holds names: the per-player records' joint
// names as scripts set them, and a fielding map keyed by name ids, pinned by
// their digest. The digest is the same in every process, whatever names the
// process interned before and in what order (the digest tests run again
// after TV_EXTRA_NAMES unrelated names).
#include "engine/core/text/CHashDigest.h"
#include "engine/core/text/paHasher.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/characters/records/CIKTargetInfo.h"
#include "game/fielding/reflex/CReflexPlaneJobData.h"
#include "tests/game/sim/sim_lua_fixture.h"
#include "tests/support/extra_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class PlayerRecordsDigest : public tvtest::SimLuaTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        tvtest::SimLuaTest::registerClasses(scope);
        luaRegisterVec3(scope);
    }
};

TEST_F(PlayerRecordsDigest, RecordsAndNameKeyedMapsHashTheSameInEveryProcess)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        attachment = CAttachmentInfo()
        attachment.batJointName = "righthand_batjoint"
        attachment.ballJointName = "lefthand_balljoint"
        ik = CIKTargetInfo()
        ik.leftHandTargetJointName = "grip"
        ik.leftHandReferenceAJointName = "leftforearm"
        ik.rightHandReferenceBJointName = "rightshoulder"
        ik.rightHandTargetId = 3
    )lua"),
              "");
    std::unique_ptr<paHasher> hasher(createSha256Hasher());
    lua_getglobal(L, "attachment");
    hasher->update(luaToClassInstance(L, &g_CAttachmentInfoClassInfo, -1), int32_t(sizeof(CAttachmentInfo)));
    lua_getglobal(L, "ik");
    hasher->update(luaToClassInstance(L, &g_CIKTargetInfoClassInfo, -1), int32_t(sizeof(CIKTargetInfo)));
    lua_pop(L, 2);
    // A fielding map: its keys' bytes and the slots they take.
    CReflexPlaneSettingsMap planes;
    for (const char* name : {"DiveLeft", "Stop", "CatchHigh", "DiveRight"}) {
        bool found = false;
        const int32_t slot = planes.insert(paPermanentNames::idOf(name), &found);
        ASSERT_GE(slot, 0);
        planes.slotAt(slot).settings.priority = int32_t(name[0]);
    }
    hasher->update(&planes, int32_t(sizeof planes));
    CHashDigest digest;
    hasher->finish(&digest);
    // The same in every build and every process; it changes only when the
    // records' layout or the id of a name changes on purpose.
    EXPECT_EQ(std::string(CHashDigest::toString(digest).c_str()), "31E557FDABFF5AD6F01F44417D17F9A8125B192FAFB7C146702FE26E4AC4B9DB");
}

} // namespace
