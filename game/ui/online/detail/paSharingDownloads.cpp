/*
 * Owns the downloads and text checks behind the sharing lists' rows. A fetched player passes from
 * request through takeDownload to the check, whose verdict goes out as a report that stays in a
 * task list until pruneFinishedTasks finds it complete. The checks of one update share the
 * paSharingCall, where advance counts those still running. The deleters let every owner drop a
 * task or record by resetting its pointer.
 */
#include "game/ui/online/detail/paSharingDownloads.h"

#include "engine/luabind/paLuaClass.h"

void paSharingTaskDisposer::operator()(CSharingTask* task) const
{
    task->dispose();
    delete task;
}

void paSharedRecordDeleter::operator()(CClub* club) const
{
    // Comes before the delete, while the address still belongs to this club.
    luaForgetObjectPointer(&g_CClubClassInfo, club);
    delete club;
}

void paSharedRecordDeleter::operator()(CPlayer* player) const
{
    luaForgetObjectPointer(&g_CPlayerClassInfo, player);
    delete player;
}

std::unique_ptr<CStringVerification> paSharingCall::newCheck() const
{
    // Without a service, the platform's own check.
    return std::unique_ptr<CStringVerification>(requests ? requests->verifyStrings(token)
                                                         : new CStringVerification(token));
}

bool paSharingCall::advance(std::unique_ptr<CStringVerification>& check, uint8_t& done, uint8_t& passed)
{
    check->update(dt);
    const int32_t state = check->state();
    if (!CStringVerification::isFinal(state)) {
        // Only unfinished checks count, so one that ends here leaves its place to a later row of
        // the same update.
        ++runningChecks;
        return false;
    }
    done = 1;
    passed = state == CStringVerification::kPassed && check->invalidStrings().empty() ? 1 : 0;
    check.reset();
    return true;
}

void pruneFinishedTasks(paSharingTaskList& tasks)
{
    // Walks backwards, since an erase shifts the later elements down and a forward walk would step
    // over one.
    for (size_t i = tasks.size(); i-- > 0;)
        if (tasks[i]->isComplete())
            tasks.erase(tasks.begin() + ptrdiff_t(i));
}

bool paSharedPlayerRecord::takeDownload(uint8_t* censorRan, uint8_t* censorPassed)
{
    if (!task || !task->isComplete())
        return false;
    bool filled = false;
    if (task->wasSuccessful() && task->parseResultBuffer()) {
        paSharedPlayerPtr fetched(new CPlayer());
        // A reply that cannot be read leaves the row without a player.
        if (task->fillPlayerInfo(fetched.get(), true, censorRan, censorPassed)) {
            player = std::move(fetched);
            filled = true;
        }
    }
    // Goes after a failure too: heldOrComing is then false if no player is held, and request can
    // ask again.
    task.reset();
    return filled;
}

void paSharedPlayerRecord::request(paSharingCall& call, int32_t playerId)
{
    if (heldOrComing() || !call.requests)
        return;
    task.reset(call.requests->getPlayer(call.token, call.session, playerId));
}

void paSharedPlayerRecord::setPlayer(const CPlayer* from)
{
    if (!from)
        player.reset();
    else if (from != player.get())
        player.reset(new CPlayer(*from));
}

void paSharedPlayerRecord::clear()
{
    task.reset();
    player.reset();
    check.reset();
    censorTasks.clear();
}

void setSharedClub(paSharedClubPtr& club, const CClub* from)
{
    if (!from)
        club.reset();
    else if (from != club.get())
        club.reset(new CClub(*from));
}
