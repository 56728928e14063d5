// Fuzzes a party member's profile load: arbitrary bytes as the payload of a
// profile, taken apart by the three load phases (the player and club tables,
// then statistics, recent games, every nested manager, the settings and the
// older keys) a slice at a time. A load never touches memory outside the
// payload, ends within a bounded number of slices, and leaves every record
// within its limits.
#include "engine/core/serial/CDataBuffer.h"
#include "game/app/party/CParty.h"
#include "game/online/paTimeSeconds.h"

#include <cstring>
#include <memory>

namespace {

// Each reading of the slice clock moves it 5 ms: slices end after a few
// entries, so the phases' resumption is exercised.
double s_now = 0.0;
double steppingClock()
{
    s_now += 0.005;
    return s_now;
}

CParty* party()
{
    static CParty* s_party = [] {
        setTimeSecondsSource(&steppingClock);
        CParty* p = new CParty(true, true);
        p->setLeadPartyMember(*p->addNewMember(1));
        return p;
    }();
    return s_party;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    CPartyMember& member = party()->getSlot(0);
    auto payload = std::make_unique<CDataBuffer>(int32_t(size));
    memcpy(payload->data, data, size);
    member.profile().takeLoadedProfile(std::move(payload));
    // Each table entry takes at least a few bytes: a load needs at most a
    // slice per entry plus the phases' own.
    const int32_t most = int32_t(size) + 16;
    int32_t slices = 0;
    while (member.profile().hasAsyncJobInProgress() && slices++ < most)
        member.profile().readStep(0.016f, CPartyMemberProfile::kSliceSeconds);
    if (member.profile().hasAsyncJobInProgress() || member.ownPlayerManager().getCount() > CPlayerManager::kCapacity ||
        member.ownClubManager().getCount() > CClubManager::kCapacity ||
        !member.getRecentOnlineGames().isWellFormed() || member.ownSettings().automatedFielding > 2 ||
        member.ownFieldingManager().fieldCount() > CFieldingManager::kCapacity)
        __builtin_trap();
    return 0;
}
