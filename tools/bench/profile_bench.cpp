// A full profile (5,000 players, 200 clubs) built, written and read back by a
// party member as the game does it: one read step and one write step of at
// most 0.025 s per frame. Prints the frames each part needed and the time it
// took; the aim is a write prepared within 10 frames and a load within 10.
//
// The save goes to $XDG_DATA_HOME/tervalon/saves; point it at a real disk.
//     build/bench/tools/bench/profile_bench
#include "game/app/party/CParty.h"
#include "game/app/states/CGameEngine.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Part {
    int frames = 0;
    double seconds = 0; // in the party's updates, the frames' rest left out
};

// Frames of the party while the condition holds, each followed by the rest
// of a 60 Hz frame as the program takes it (at most 10,000 frames).
template <class Pred>
Part framesWhile(CParty& party, CGameEngine& engine, Pred busy)
{
    Part part;
    while (busy() && part.frames < 10000) {
        const Clock::time_point start = Clock::now();
        party.update(&engine, 0.016f);
        part.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++part.frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return part;
}

void print(const char* what, const Part& part)
{
    printf("%-28s %6d frames %9.3f s of work\n", what, part.frames, part.seconds);
}

} // namespace

int main()
{
    CGameEngine engine;
    CParty party(false, true);
    CPartyMember* member = party.addNewMember(1);
    party.setLeadPartyMember(*member);
    if (!member->profile().saveReadProfileData(&engine, "bench"))
        return 1;
    framesWhile(party, engine, [&] { return member->profile().hasAsyncJobInProgress(); });

    const Clock::time_point buildStart = Clock::now();
    // The game makes the player table before it first fills it.
    if (!member->ownPlayerManager().increaseMemoryFootprint(false))
        return 1;
    for (int32_t id = 0; id < CPlayerManager::kCapacity; ++id) {
        CPlayer player;
        player.id = id;
        player.skills.skills[0] = uint16_t(id % 1350);
        member->ownPlayerManager().addPlayer(player);
    }
    for (int32_t id = 0; id < CClubManager::kCapacity; ++id)
        memset(static_cast<void*>(member->ownClubManager().addClub(id)), id, sizeof(CClub));
    print("built (no frames)", Part{0, std::chrono::duration<double>(Clock::now() - buildStart).count()});

    if (!member->profile().saveWriteProfileData(&engine))
        return 1;
    print("write prepared", framesWhile(party, engine, [&] { return member->profile().isPreparingSave(); }));
    print("file written", framesWhile(party, engine, [&] { return member->profile().hasProfileSaveInProgress(); }));
    if (member->profile().getSaveWriteResult().isError()) {
        printf("the write failed: 0x%08x\n", unsigned(member->profile().getSaveWriteResult().errorCode));
        return 1;
    }

    party.removeMember(*member);
    member = party.addNewMember(1);
    party.setLeadPartyMember(*member);
    if (!member->profile().saveReadProfileData(&engine, "bench"))
        return 1;
    print("listed and read", framesWhile(party, engine, [&] {
              return member->profile().hasAsyncJobInProgress() && !member->profile().isLoadingProfile();
          }));
    print("loaded", framesWhile(party, engine, [&] { return member->profile().isLoadingProfile(); }));
    const bool whole = member->ownPlayerManager().getCount() == CPlayerManager::kCapacity &&
                       member->ownClubManager().getCount() == CClubManager::kCapacity &&
                       !member->profile().wasLoadCorrupt();
    printf("read back %s\n", whole ? "whole" : "NOT whole");
    return whole ? 0 : 1;
}
