-- The sequence process tests' two objects (ids 0 and 1) and the six
-- processes over them, over the globals state and newPlayer:
--
--     local o = sequenceObjects({[0] = "updateFunctionPool", "animateFunctionPool", "armsFunctionPool"})
--
-- queuePools names the game state's pool of the functions due for queues 0
-- (update), 1 (animate) and 2 (arms); queues may share one. The result holds
-- ids and list, the pools in the game state (contexts, sequences, due[0..2]),
-- the pools outside it (states, animations, movement), players[0..1]
-- (newPlayer("p0"), newPlayer("p1")), guids, authority (object 0), the
-- request lists mine and others, objects, and the processes build,
-- advance[0..2], select, run, animate and arms.

function sequenceObjects(queuePools)
    for _, T in ipairs({CActionSequence, CSequenceState, CSequenceFunctionHandle, CActionContext,
                        CMovementControllerContext, CPlayerAnimationRecord}) do
        InitIdPoolType(T)
    end
    local ids = CIdManager()
    for _ = 0, 1 do ids:allocateId(0) end
    local list = CIdList(ids)
    list:insert(0)
    list:insert(1)

    -- What a state copy must carry lives in the game state: the contexts,
    -- the sequences and the functions due.
    local inState = {actionContextPool = CActionContext, actionSequencePool = CActionSequence}
    local names = {"actionContextPool", "actionSequencePool"}
    for q = 0, 2 do
        if not inState[queuePools[q]] then
            inState[queuePools[q]] = CSequenceFunctionHandle
            names[#names + 1] = queuePools[q]
        end
    end
    local members = {}
    for _, name in ipairs(names) do
        local T = inState[name]
        local at = CGameEntityManager.allocFromGameState(CIdPool[T], 2, state, name)
        CGameEntityManager.decorate(members, state, CIdPool[T], nil, name, at)
    end
    local contexts = members.actionContextPool(state)
    local sequences = members.actionSequencePool(state)
    local due = {}
    for q = 0, 2 do due[q] = members[queuePools[q]](state) end
    local states = CIdPool[CSequenceState](2)
    local animations = CIdPool[CPlayerAnimationRecord](2)
    local movement = CIdPool[CMovementControllerContext](2)
    local players = {}
    for id = 0, 1 do
        contexts:insert(id, CActionContext(), ids)
        sequences:acquire(id, ids)
        states:acquire(id, ids)
        players[id] = newPlayer("p" .. id)
        animations:insert(id, players[id].record, ids)
        movement:acquire(id, ids)
    end
    local authority = CIdSet()
    authority:insert(0)

    local build = CSequenceProcess()
    build.playerAnimationPool, build.actionSequencePool, build.sequenceStatePool = animations, sequences, states
    local advance = {}
    for q = 0, 2 do
        advance[q] = CAdvanceSequencePointProcess(q)
        advance[q].actionSequencePool, advance[q].playerAnimationPool = sequences, animations
        advance[q].sequenceStatePool, advance[q].sequenceFunctionPool = states, due[q]
    end
    local select = CSelectUpdateMovementControllerProcess()
    select.sequenceFunctionPool, select.movementControllerContextPool = due[1], movement
    local animate = CSequenceAnimateProcess(ids)
    animate.sequenceFunctionPool, animate.playerAnimationPool = due[1], animations
    local arms = CSequenceAnimateArmsProcess(ids)
    arms.sequenceFunctionPool, arms.playerAnimationPool = due[2], animations
    local run = CSequenceUpdateProcess(ids)
    run.sequenceFunctionPool, run.authoritySet = due[0], authority

    return {ids = ids, list = list, contexts = contexts, sequences = sequences, due = due, states = states,
            animations = animations, movement = movement, players = players,
            guids = CGuidManager.create(1, LargeInt(0)), authority = authority, mine = CRequestList(),
            others = CRequestList(), objects = CGameObjectManager(), build = build, advance = advance,
            select = select, run = run, animate = animate, arms = arms}
end
