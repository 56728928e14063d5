#pragma once
// The party of local players, as far as the shell needs it yet: its two
// member slots and whether any of them has work in flight. The party's own
// job object (profile sign-in, saves) is not built, so only the members can
// report work.
#include "game/app/input/CPartyMember.h"

#include <cstdint>

class CGameEngine;

class CParty {
public:
    static constexpr int32_t kMemberSlots = 2;

    // True when either member slot runs an asynchronous job.
    bool hasAsyncJobInProgress() const
    {
        return m_members[0].hasAsyncJobInProgress() || m_members[1].hasAsyncJobInProgress();
    }
    // The frame's update: the members have no jobs to advance yet; counted.
    void update(CGameEngine* engine, float dt)
    {
        (void)engine;
        (void)dt;
        ++m_updateCount;
    }
    int32_t getUpdateCount() const { return m_updateCount; }

private:
    CPartyMember m_members[kMemberSlots];
    int32_t m_updateCount = 0;
};
