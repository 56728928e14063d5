/*
 * Gives idle tests fixed-size record pools on plain byte storage, and a ready-made world that
 * feeds them to an idle selection. A test adds records under a player's id, says through idle()
 * which group he should play, then calls update(), which gathers the pools into one set of inputs
 * and runs the selection at the given time. The results come back in the same pools, where the
 * test reads them by id. One id manager per world stands behind the ids of its pools.
 */
#pragma once
// Id pools of idle records held by a test, the seconds they are timed in,
// and a selection over a few players.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/core/time/paTime.h"
#include "game/characters/CActorModel.h"
#include "game/movement/idles/CIdleSelectionProcess.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cstdint>
#include <new>
#include <vector>

namespace idletest {

// The cast drops fractions of a microsecond; 10.25 s gives 10250000.
inline Time idleSec(double s) { return Time{int64_t(s * 1000000.0)}; }

// An id pool of T records with room for every id.
template <class T>
struct IdlePool {
    // The pool is built inside these bytes at the first 16-byte boundary. The 16 spare bytes cover
    // the shift: storage starting at an address that ends in 8 moves up by 8, and the largest move
    // is 15.
    std::vector<uint8_t> storage;
    explicit IdlePool(int32_t capacity = 128) : storage(size_t(CIdPool::totalSize(capacity, int32_t(sizeof(T)))) + 16)
    {
        ::new (pool()) CIdPool(capacity, int32_t(sizeof(T)));
    }
    CIdPool* pool() { return reinterpret_cast<CIdPool*>((uintptr_t(storage.data()) + 15) & ~uintptr_t(15)); }
    T* at(uint8_t id) { return static_cast<T*>(pool()->find(id)); }
    // The reference points into the pool's own storage, so what a later update writes to the
    // record shows through it.
    T& add(uint8_t id, const CIdManager& manager, const T& value = T())
    {
        return *::new (pool()->insert(id, &manager)) T(value);
    }
    int32_t count() { return pool()->count; }
};

// Three players (0, 1, 2) at x = 0, 10, 20; player 0 and 1 in the authority set.
struct SelectionWorld {
    CIdManager manager;
    CIdList ids;
    CIdSet authority;
    CGuidManager guids{1, 100};
    CIdleSelectionConfig config;
    CIdleService service;
    IdlePool<CPositionInfo> positions;
    IdlePool<CIdleSelectionContext> selections;
    IdlePool<CLocalIdleContext> locals;
    IdlePool<CCancelIdleContextRequestParams> cancels;
    IdlePool<CIdleContextRequestParams> requests;
    IdlePool<CIdleContextRequestParams> cache;
    IdlePool<CActorModel> models;
    CIdleSelectionProcess process;
    // False passes a null cache; a follow-on then takes effect and is requested in the update that
    // chose it, not in the next one.
    bool withCache = true;
    bool withModels = false;
    CAnimationProvider* provider = nullptr; // null: every idle lasts 0 s

    explicit SelectionWorld(int32_t players = 3)
    {
        for (int32_t i = 0; i < players; ++i) {
            const uint8_t id = manager.allocateId(i);
            ids.insertSorted(id, manager);
            CPositionInfo p;
            p.position = vec2{float(i) * 10.0f, 0};
            positions.add(id, manager, p);
            models.add(id, manager);
        }
        authority.insert(0);
        authority.insert(1);
        config.minimumScore = 0;
        config.idleSelectionLeadTime = 1.0f;
        config.idleSelectionHoldTime = 0.5f;
        config.idleWaneTime = 0.25f;
        config.nearbyIdleWeight = 1.0f;
        config.baseWeight = 1.0f;
        config.maxLoopCount = 3;
        process.injectClockSeed(12345);
    }
    CIdleSelectionProcess::Inputs inputs()
    {
        CIdleSelectionProcess::Inputs in;
        in.config = &config;
        in.positions = positions.pool();
        in.selections = selections.pool();
        in.locals = locals.pool();
        in.service = &service;
        in.authority = &authority;
        in.cancels = cancels.pool();
        in.requests = requests.pool();
        in.cache = withCache ? cache.pool() : nullptr;
        in.actorModels = withModels ? models.pool() : nullptr;
        return in;
    }
    void idle(uint8_t id, const char* group)
    {
        // Reuses the player's record when he has one, so a second call changes his group without
        // inserting his id twice.
        CIdleSelectionContext& s = selections.at(id) ? *selections.at(id) : selections.add(id, manager);
        s.shouldIdle = 1;
        s.idleGroupName.set(group);
    }
    void update(Time now) { process.update(inputs(), ids, guids, manager, provider, now); }
};

} // namespace idletest
