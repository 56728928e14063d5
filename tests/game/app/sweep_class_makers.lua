-- More of the holder sweep's makers (tests/game/app/sweep_makers.lua adds
-- them to holderMakers): classes a script builds from plain values, and
-- records reached through the objects that hold them.

local n = native

-- Movement commands as a script queues them, one of each kind.
local function movementMakers(makers)
    local t0, t1 = n.Time.FromSeconds(1), n.Time.FromSeconds(3)
    local v = n.vec2
    local commands = {
        CMoveToTarget = function() return n.CMoveToTarget(0, nil, v(40, 0), v(0, 0), v(0, 1)) end,
        CHitTargetAtTime = function() return n.CHitTargetAtTime(1, nil, v(10, 0), t1) end,
        CMoveGamer = function() return n.CMoveGamer(2, nil, v(1, 0), v(0, 1), 5) end,
        CDampenedMoveGamer = function() return n.CDampenedMoveGamer(3, nil, v(0, 0), v(10, 0), t0, t1, 4) end,
        CMoveToTargetInArc = function() return n.CMoveToTargetInArc(5, nil, v(10, 10), v(0, 0), t0, t1, 5) end,
        CMoveInCircleAroundPoint = function()
            return n.CMoveInCircleAroundPoint(6, nil, v(0, 0), 5, v(5, 0), v(0, 5))
        end,
        CMoveHeading = function() return n.CMoveHeading(7, nil, v(0, 1), 3) end,
        CRotateGamer = function() return n.CRotateGamer(8, nil, v(1, 0), "turn") end,
        CStrafeCommand = function() return n.CStrafeCommand(9, nil, v(1, 0), v(0, 1), 2) end,
        CStrafeToTargetAtTime = function() return n.CStrafeToTargetAtTime(10, nil, v(3, 4), v(4, 0), t1, nil) end,
        CStrafeAroundCircle = function() return n.CStrafeAroundCircle(11, nil, v(0, 0), 30, 1, 2, "ring") end,
    }
    for name, make in pairs(commands) do makers[name] = make end
end

-- Values built from other values.
local function valueMakers(makers)
    makers.cone = function() return n.cone(n.vec3(0, 0, 0), n.vec3(0, 1, 0), 0.5) end
    makers.CDateTime = function() return n.CDateTime(n.UTCTime.FromLargeInt(n.LargeInt(1396534020))) end
    makers.CGuidManager = function() return n.CGuidManager.create(1, n.LargeInt(0)) end
    -- The look-at replay's pair over a fresh ring, with a target pool.
    local function lookAtPool()
        n.InitIdPoolType(n.CLookAtTarget)
        return n.CIdPool[n.CLookAtTarget](4)
    end
    -- The in-game streaming over empty pools of its records.
    makers.CCricketIngameStreamingProcess = function()
        for _, c in ipairs({n.CActorModel, n.CCricketCharacterVisualConfig, n.CSide}) do n.InitIdPoolType(c) end
        local p = n.CCricketIngameStreamingProcess(7)
        p.actorModelPool = n.CIdPool[n.CActorModel](4)
        p.visualConfigPool = n.CIdPool[n.CCricketCharacterVisualConfig](4)
        p.sidePool = n.CIdPool[n.CSide](4)
        return p
    end
    makers.CLookAtTargetReplaySystem = function()
        local s = n.CLookAtTargetReplaySystem(n.CReplayRingBuffer(), "lookAt")
        s.lookAtTargetPool = lookAtPool()
        return s
    end
    makers.CLookAtTargetReplaySystemPlaybackInstance = function()
        local p = n.CLookAtTargetReplaySystemPlaybackInstance(n.CReplayRingBuffer(), "lookAt", n.CIdManager())
        p.lookAtTargetPool = lookAtPool()
        return p
    end
    -- The debug-data replay's pair, with a pool of condition records.
    local function maskPool()
        n.InitIdPoolType(n.CFlowchartMask)
        return n.CIdPool[n.CFlowchartMask](4)
    end
    makers.CDebugDataReplaySystem = function()
        local s = n.CDebugDataReplaySystem(n.CReplayRingBuffer(), "debugData")
        s.flowchartConditionInstancePool = maskPool()
        return s
    end
    makers.CDebugDataReplaySystemPlaybackInstance = function()
        local p = n.CDebugDataReplaySystemPlaybackInstance(n.CReplayRingBuffer(), "debugData", n.CIdManager())
        p.flowchartConditionInstancePool = maskPool()
        return p
    end
    -- The player animation replay's pair over a fresh ring, with its pools.
    local function animationPools(x)
        for _, c in ipairs({n.CPositionInfo, n.CIKTargetInfo, n.CActorModel}) do n.InitIdPoolType(c) end
        x.positionInfoPool = n.CIdPool[n.CPositionInfo](4)
        x.ikTargetInfoPool = n.CIdPool[n.CIKTargetInfo](4)
        x.actorModelPool = n.CIdPool[n.CActorModel](4)
        return x
    end
    makers.CPlayerAnimationReplaySystem = function()
        return animationPools(n.CPlayerAnimationReplaySystem(n.CReplayRingBuffer(), "animation"))
    end
    makers.CPlayerAnimationReplaySystemPlaybackInstance = function()
        return animationPools(n.CPlayerAnimationReplaySystemPlaybackInstance(n.CReplayRingBuffer(), "animation"))
    end
end

-- The records of a match, a match type and a match result, each a view
-- that keeps its owner alive; ending the owner ends them.
local function recordMakers(makers, ownerEndings)
    local function matchState()
        local c = n.CMatchStateSerialisable()
        return c.matchState, ownerEndings("match", {c})
    end
    makers.CInnings = function()
        local state, endings = matchState()
        return state:getInnings(1), endings
    end
    for name, get in pairs({CInningsOver = "getOver", CDismissal = "getDismissal"}) do
        makers[name] = function()
            local state, endings = matchState()
            local innings = state:getInnings(1)
            return innings[get](innings, 1), endings, {innings}
        end
    end
    for name, get in pairs({CMatchTypeInnings = {"getInnings", 2}, CFieldingRestriction = {"getFieldingRestriction", 4},
                            CSession = {"getSession", 4}}) do
        makers[name] = function()
            local box = {n.CMatchType()}
            return box[1][get[1]](box[1], get[2]), ownerEndings("match type", box)
        end
    end
    makers.CInningsResult = function()
        local box = {n.CMatchResult()}
        return box[1]:getInningsResult(1), ownerEndings("match result", box)
    end
    -- (A ball history lives only inside a match's state.)
    makers.CBallRecord = function()
        local state, endings = matchState()
        local history = state:getBallHistory()
        return history:registerBall(1, 2, 3, 4, 1, 0, 0, 0, false), endings, {history}
    end
    -- A batter's and a bowler's line, which scripts never see (native
    -- code reads them): their class's members over real lines.
    for name, kind in pairs({CInningsBatsmanPerformance = "batter", CInningsBowlerPerformance = "bowler"}) do
        makers[name] = function()
            local box = {n.CMatchResult()}
            return makePerformance(box[1]:getInningsResult(1), kind, 3), ownerEndings("match result", box)
        end
    end
    makers.CStaminaRequest = function() return n.CStaminaRequest(1, "sweep", 1, 2, 3) end
    makers.CGridSpace = function()
        local knowledge = n.CBowlingKnowledge()
        local step, state, at = knowledge:iterGridSpaces()
        return select(2, step(state, at)), ownerEndings("knowledge", {knowledge})
    end
    -- A peer's hash result and its entries, which only a decoded result carries.
    makers.CGameStateHashResult = makeHashResult
    for name, get in pairs({CGameStateHashResultDetail = "getDetail", CGameStateHashResultReference = "getReference"}) do
        makers[name] = function()
            local box = {makeHashResult()}
            return box[1][get](box[1], 1), ownerEndings("hash result", box), {box[1]}
        end
    end
    makers.CPhysicsEnvironmentState = function()
        return n.CPhysicsEnvironmentState(nil, n.CPitchDecayState(), n.CPitchCracksState())
    end
end

-- Classes whose objects are always of a derived class, as that base.
local function baseMakers(makers)
    makers.paPitchEnvironment = function() return makeAsBase(n.paPitchEnvironment, makers.CPhysicsEnvironmentState()) end
    makers.CIdPoolBase = function()
        n.InitIdPoolType(n.CScaleInfo)
        return makeAsBase(n.CIdPoolBase, n.CIdPool[n.CScaleInfo](4))
    end
    makers.CSidePairBase = function() return makeAsBase(n.CSidePairBase, n.CSidePair[n.CInt]()) end
end

-- The application's services, through the getters of `native` (the holder
-- sweep's test builds an application; elsewhere they answer nil).
local kServiceGetters = {
    "getTextManager", "getInvitationManager", "getLeaderboardService", "getAssetLoadMonitor", "getRenderInterface",
    "getWindow", "getSoundManager", "getSoundManagerProxy", "getTextureManager", "getRendertargetPool",
    "getBlobManager", "getCommentaryManager", "getAnimationManager", "getMotionSetManager", "getAnimUnitManager",
    "getHeadMorphManager", "getCollisionBlobLoader", "getFileSystem", "getSystemEventManager", "getFontRenderer",
    "getAllocationCounter", "getMemoryTracer", "getResolutionChangeNotifier", "getGameConstants",
    "getMemFileSystem", "getScreenshotService", "getHttpRequestHandlerService", "getFacebookController",
    "getTwitterController", "getRichPresenceController", "getAchievementService", "getCloudStorageService",
}
local function applicationMakers(makers)
    for _, getter in ipairs(kServiceGetters) do
        local ok, service = pcall(n[getter])
        local class = ok and type(service) == "userdata" and getmetatable(service)
        for name, value in pairs(n) do
            if class and value == class and not makers[name] then makers[name] = n[getter] end
        end
    end
    -- A memory pack and a texture pack the application loaded, taken
    -- again, and a texture of the global pack.
    -- Sharing calls over the application's HTTP client (the fake transport:
    -- nothing leaves the process).
    if makers.CHTTPRequestHandler then
        local h = n.getHttpRequestHandlerService
        local sharing = {
            CSharingUserExists = function() return n.CSharingUserExists(nil, h(), "sweep") end,
            CSharingUserRegister = function() return n.CSharingUserRegister(nil, h(), "sweep", "s@w.p") end,
            CSharingUserReSendActivation = function() return n.CSharingUserReSendActivation(nil, h(), "sweep") end,
            CSharingUserActivate = function() return n.CSharingUserActivate(nil, h(), "", "code", "pw") end,
            CSharingUserForgotPassword = function() return n.CSharingUserForgotPassword(nil, h(), "sweep") end,
            CSharingUserLogin = function() return n.CSharingUserLogin(nil, h(), "", "sweep", "pw", n.UserId()) end,
            CSharingMessageGetNext = function() return n.CSharingMessageGetNext(nil, h(), 0) end,
            CSharingTeamAdd = function() return n.CSharingTeamAdd(nil, h(), "s", 1, n.CClub(3), n.CPlayerManager(8, 0)) end,
            CSharingTeamUpdate = function() return n.CSharingTeamUpdate(nil, h(), "s", 2, n.CClub(3), n.CPlayerManager(8, 0)) end,
            CSharingTeamDelete = function() return n.CSharingTeamDelete(nil, h(), "s", 2) end,
            CSharingTeamGetOne = function() return n.CSharingTeamGetOne(nil, h(), nil, 2) end,
            CSharingTeamGetList = function() return n.CSharingTeamGetList(nil, h(), nil, 0, 20, n.CSharingSearchCriteria(), true) end,
            CSharingTeamRate = function() return n.CSharingTeamRate(nil, h(), "s", 2, 7) end,
            CSharingTeamReport = function() return n.CSharingTeamReport(nil, h(), "s", 2, "sweep") end,
            CSharingTeamUpdateCensoring = function() return n.CSharingTeamUpdateCensoring(nil, h(), 2, true, false) end,
            CSharingPlayerAdd = function() return n.CSharingPlayerAdd(nil, h(), "s", 1, nil, n.CPlayer()) end,
            CSharingPlayerUpdate = function() return n.CSharingPlayerUpdate(nil, h(), "s", 1, 2, n.CPlayer()) end,
            CSharingPlayerDelete = function() return n.CSharingPlayerDelete(nil, h(), "s", 2) end,
            CSharingPlayerGetOne = function() return n.CSharingPlayerGetOne(nil, h(), nil, 2) end,
            CSharingPlayerGetInfo = function() return n.CSharingPlayerGetInfo(nil, h(), nil, "2,3", true) end,
            CSharingPlayerGetList = function() return n.CSharingPlayerGetList(nil, h(), nil, 0, 20, n.CSharingSearchCriteria()) end,
            CSharingPlayerRate = function() return n.CSharingPlayerRate(nil, h(), "s", 2, 7) end,
            CSharingPlayerReport = function() return n.CSharingPlayerReport(nil, h(), "s", 2, "sweep") end,
            CSharingPlayerUpdateCensoring = function() return n.CSharingPlayerUpdateCensoring(nil, h(), 2, true, false) end,
        }
        sharing.CSharingTask = function() return makeAsBase(n.CSharingTask, sharing.CSharingUserExists()) end
        for name, make in pairs(sharing) do makers[name] = make end
    end
    if makers.CMemFileSystem then
        makers.CMemPack = function()
            local files = n.getMemFileSystem()
            local box = {files:loadPack("mempacks/metagame.mempack")}
            return box[1], {["unload pack"] = function() pcall(files.unloadPack, files, box[1]) end}
        end
    end
    if makers.CTextureManager then
        -- Over the application's services, streaming into a pool of its own.
        makers.CCharacterManager = function()
            return n.CCharacterManager({assetLoadMonitor = n.getAssetLoadMonitor(), assetManager = n.getAssetManager(),
                                        blobManager = n.getBlobManager(), textureManager = n.getTextureManager(),
                                        jobManager = n.getJobManager(), graphicsSettings = n.getGraphicsSettings(),
                                        characterModelPool = n.CCharacterModelPool()})
        end
        -- A figure over a manager of its own, an empty catalogue and a skeleton
        -- without joints (never loaded: it is not bound).
        makers.CBrenvaskCharacterVisual = function()
            return n.CBrenvaskCharacterVisual(makers.CCharacterManager(), n.CCricketCharacterAssetMap(),
                                              n.CCharacterSkeleton(), n.CLighting())
        end
        makers.CBatStateLink = function() return makeAsBase(n.CBatStateLink, makers.CBrenvaskCharacterVisual()) end
        -- An actor with a model of a scene attached (no visual: a manager
        -- alive at the state's close would outlive the services it uses);
        -- ended by its dispose or its scene's. An actor lives until its
        -- dispose (its records are copies), so the eighth made before is
        -- disposed here: the sweep's actors stay few.
        local recentActors, actorsMade = {}, 0
        makers.CActorModel = function()
            actorsMade = actorsMade + 1
            local old = recentActors[actorsMade % 8]
            if old then pcall(old.dispose, old) end
            local model, endings, owners = makers.CModel()
            local actor = n.CActorModel()
            recentActors[actorsMade % 8] = actor
            actor:attach(model)
            endings["dispose actor"] = function() pcall(actor.dispose, actor) end
            return actor, endings, owners
        end
        makers.CTexturePack = function()
            local box = {n.getTextureManager():loadPack("textures/global.texpack")}
            return box[1], {["unload pack"] = function() pcall(box[1].unload, box[1]) end}
        end
        makers.CTexture2 = function() return n.getTextureManager():load("data/blobs/textures/global/white") end
        makers.CTextureParams = function() return n.CTextureParams("sweep") end
    end
    -- The option menu measures and draws with the application's font renderer.
    if makers.CFontRenderer and makers.CTextureDrawAide then
        makers.COptionMenuWidget = function()
            return n.COptionMenuWidget((makers.CTextureDrawAide()), 4, n.getFontRenderer())
        end
    end
    -- A live batch layer over the application's fonts, and an animator over one.
    if makers.CFontRenderer and makers.CTextureDrawAide and makers.CTextureManager then
        makers.CGameUIBatchLayer = function()
            local layer = n.CGameUIBatchLayer()
            layer:initialise(n.getTextureManager(), n.getFontRenderer(), (makers.CTextureDrawAide()), 16, 2, 2)
            return layer, {["dispose layer"] = function() pcall(layer.dispose, layer) end}
        end
        makers.CGameUIBatchAnimator = function()
            local layer = makers.CGameUIBatchLayer()
            return n.CGameUIBatchAnimator(layer, 2, 2), {}, {layer}
        end
    end
    -- A font of its own, with its reference given back by the ender.
    if makers.CFontRenderer then
        makers.CFont = function()
            local fonts = n.getFontRenderer()
            local box = {fonts:loadFontAs("HelveticaNeueLTStd-MdCn.ttf_sdf", "sweep", 1)}
            return box[1], {["unload font"] = function() pcall(fonts.unloadFont, fonts, box[1]) end}
        end
    end
    -- A capture no serving point takes (its key is no frame's).
    if makers.CScreenshotService then
        makers.CScreenshotTask = function() return n.getScreenshotService():screenshotToBuffer(64, 64, 0, 4, 0, 4, 4242) end
    end
    -- An on-screen keyboard over the application's system events.
    if makers.CSystemEventManager then
        makers.CUIKeyboard = function() return n.CUIKeyboard(n.getSystemEventManager(), "sweep", "sweep", "", 8) end
        -- The sign-in classes keep neither argument; the voice controller
        -- over the application's connector, two machines of four players.
        makers.CSignInMonitor = function()
            local monitor = n.CSignInMonitor(n.getSystemEventManager(), n.getGameConstants())
            monitor:init(1, true, nil)
            monitor:beginWatching()
            return monitor
        end
        -- The block list keeps neither argument.
        makers.CBlockListManager = function() return n.CBlockListManager(n.getSystemEventManager(), n.getGameConstants()) end
        makers.CUserInfoRetriever = function()
            return n.CUserInfoRetriever(n.getSystemEventManager(), 1, false, false, "sweep")
        end
        makers.CVoiceController = function()
            local voice = n.CVoiceController()
            voice:init(n.getNetworkService():getSessionConnector(), 4, 2, n.getSystemEventManager())
            return voice
        end
    end
    -- The application's custom match, and game tasks over its network
    -- service (destroying a busy one stops what it started).
    if n.getNetworkService then
        makers.CCustomMatch = function() return n.getNetworkService():getCustomMatch() end
        local service = function() return n.getNetworkService() end
        makers.CHostGameTask = function() return n.CHostGameTask(service(), 0, false, n.CSessionMatchingInfo()) end
        makers.CSoloGameTask = function() return n.CSoloGameTask(service(), 0) end
        makers.CJoinGameTaskByFinder = function() return n.CJoinGameTaskByFinder(service(), 0, 4242) end
        -- The task joins a copy: the info stays the maker's, disposed here.
        makers.CJoinGameTask = function()
            local info = makers.PANetSessionInfo()
            local task = n.CJoinGameTask(service(), 0, info)
            info:dispose()
            return task
        end
        makers.CFindGameTask = function()
            return n.CFindGameTask(service(), 0, n.CSessionMatchingInfo(), n.CSessionSearchResults(4))
        end
        makers.CQuickMatchTask = function() return n.CQuickMatchTask(service(), 0, n.CSessionMatchingInfo()) end
        makers.CTournamentMatchTask = function()
            return n.CTournamentMatchTask(service(), 0, n.CSessionMatchingInfo(), n.COnlineTournament())
        end
    end
    if not makers.CWindow then return end
    makers.CDisplayInfo = function() return n.getWindow():getDisplayInfo() end
    -- Files in the working folder (a temporary one); the eighth opened
    -- before is closed then.
    local files, opened = {}, 0
    makers.CFile = function()
        opened = opened + 1
        pcall(function() files[opened % 8]:close() end)
        files[opened % 8] = n.getFileSystem():fopen("sweep" .. (opened % 8) .. ".txt", true)
        return files[opened % 8]
    end
end

-- The services: asset joins and their holds over the sweep's notifier,
-- tasks, job lists, script states, reflex planes, shot lookups, a scene's
-- process; last, for the classes no maker before makes, the application's.
local function serviceMakers(makers, ownerEndings)
    makers.CJoin = function() return n.CJoin(makeNotifier(), "sweep") end
    makers.CHold = function()
        local join = n.CJoin(makeNotifier(), "sweep")
        return n.CHold(join, "hold"), nil, {join}
    end
    makers.CDummyTask = function() return n.CDummyTask(n.ETaskStatus.busy, 7) end
    makers.CMetPlayerJob = function() return n.CMetPlayerJob.kick(n.getUserId(2, false)) end
    makers.CCloudStorageData = function()
        local data = n.CCloudStorageData()
        data:initWrite()
        return data
    end
    makers.CCloudStorageReadUserDataJob = function()
        return n.CCloudStorageReadUserDataJob.kick(nil, 1, nil, nil, 0, n.CDataBuffer(16))
    end
    -- The text check takes no whitelist here; the flush job is done at once.
    makers.CStringVerification = function() return n.CStringVerification("sweep", nil) end
    makers.CLeaderboardFlushStatsJob = function() return n.CLeaderboardFlushStatsJob.kick(nil) end
    makers.CLeaderboardRetrieveMultipleStatsRequest = function()
        return n.CLeaderboardRetrieveMultipleStatsRequest.createByRank(n.LargeInt.FromNumber(1), 5)
    end
    makers.CLeaderboardResultTable = function() return n.CLeaderboardResultTable(4) end
    -- Friends of an online machine and the leaderboards over them.
    makers.CFriendsListManager = makeFriends
    makers.CFriendsListQuery = function() return n.CFriendsListQuery(makeFriends()) end
    makers.CFriendsList = function() return n.CFriendsListQuery(makeFriends()):getResults() end
    makers.CFriend = function() return n.CFriendsListQuery(makeFriends()):getResults():get(1) end
    makers.CLeaderboards = makeLeaderboards
    local function t20() return makeLeaderboards():getLeaderboardDefinition(n.ELeaderboard.LEADERBOARD_ONLINET20) end
    makers.paLeaderboardDefinition = t20
    makers.paLeaderboardProperty = function() return t20():getPropertyByIndex(2) end
    makers.CLeaderboardPendingResult = function()
        return makeLeaderboards():retrieveScores(n.ELeaderboard.LEADERBOARD_ONLINET20, n.ELeaderboardFilter.FILTER_TOP,
                                                 1, 0, n.CLeaderboardResultTable(2), 2)
    end
    makers.CLeaderboardRetrieveStatsJob = function()
        local data = n.CLeaderboardData()
        data:init(t20())
        return n.CLeaderboardRetrieveStatsJob.kick(nil, n.getUserId(2, false), t20(), data), nil, {data}
    end
    makers.CLeaderboardRetrieveMultipleStatsJob = function()
        local request = n.CLeaderboardRetrieveMultipleStatsRequest.createByRank(n.LargeInt.FromNumber(1), 3)
        request:addLeaderboard(t20(), 28)
        return n.CLeaderboardRetrieveMultipleStatsJob.kick(nil, request), nil, {request}
    end
    makers.CActionFactory = function()
        return n.CActionFactory(function(name) return {name = name} end, function() end)
    end
    -- Job lists on the sweep's job manager; the eighth made before is
    -- deleted then, so the manager never runs out.
    local lists, listCount = {}, 0
    makers.CJobList = function()
        listCount = listCount + 1
        local jobs = makeJobManager()
        pcall(jobs.deleteJobList, jobs, lists[listCount % 8])
        lists[listCount % 8] = jobs:createJobList(2)
        return lists[listCount % 8]
    end
    makers.CJobQueue = function() return makeJobManager():getDefaultJobQueue(0) end
    makers.CMarshallingRegistrar = makeRegistrar
    -- Script states and controllers, bound to their tables.
    makers.CLuaState = function()
        local t = {}
        n.CLuaState.init(t)
        return t.__cinstance
    end
    makers.CAutotestState = function()
        local t = {}
        n.CAutotestState.init(t)
        return t.__cinstance
    end
    -- A script's request table of a registered type, bound.
    makers.CSimulationRequest = function()
        local t = {__type_id = 0, __type = "SweepRequest"}
        n.CSimulationRequest.init(t)
        return t.__cinstance
    end
    makers.CTransitionState = function() return n.CTransitionState(makers.CLuaState()) end
    makers.CLuaController = function()
        local t = {}
        n.CLuaController.init(t, "sweep")
        return t.__cinstance
    end
    -- A reflex service's plane, its data for one scale, and the
    -- neighbours' table over it.
    local function reflexService()
        local service = n.CReflexService(makeJobManager())
        n.InitIdPoolType(n.CScaleInfo)
        local scales = n.CIdPool[n.CScaleInfo](1)
        local ids = n.CIdManager()
        ids:allocateId(0)
        local scale = n.CScaleInfo()
        scale.scale = 1
        scales:insert(0, scale, ids)
        local plane = service:createReflexPlane("sweep")
        service:createPlaneData(scales, 1)
        return service, plane
    end
    makers.CReflexAnimationPlaneJobData = function()
        local service, plane = reflexService()
        return plane, ownerEndings("service", {service})
    end
    for name, get in pairs({CReflexPlaneJobData = "getReflexPlane",
                            CReflexPlaneNaturalNeighbours = "getReflexPlaneDelaunay"}) do
        makers[name] = function()
            local service = reflexService()
            return service[get](service, 1), ownerEndings("service", {service})
        end
    end
    -- Shot lookups over the sweep's asset manager (their files fail to load).
    for _, name in ipairs({"CShotLookup", "CShotBlendLookup", "CShotQualityLookup", "CBowlGridLookup"}) do
        makers[name] = function() return n[name](makeAssets(), "sweep/lookup") end
    end
    -- A wait on a command of a player's animation.
    makers.CSequenceConditionAnimationEvent = function()
        local command, endings, related = makers.CBodyCommand()
        return n.CSequenceConditionAnimationEvent(command, 0.5), endings, related
    end
    -- A scene's process (its tasks' runner), a stump and a bail record of it.
    makers.CPhysicsProcess = function()
        local box = {makers.CPhysicsScene()}
        return box[1].physicsProcess, ownerEndings("scene", box)
    end
    for name, make in pairs({CPhysicsStump = makeStump, CPhysicsBail = makeBail}) do
        makers[name] = function()
            local scene = makers.CPhysicsScene()
            return make(scene, 1, 0)
        end
    end
    makers.LoopbackConnection = function()
        local a, b = n.LoopbackConnection.create(1), n.LoopbackConnection.create(2)
        n.LoopbackConnection.bind(a, b)
        return a, nil, {b}
    end
    applicationMakers(makers)
end

-- Scene assets the sweep's asset manager makes: with no source to read,
-- each load fails at once, so these are the assets a failed load leaves
-- (eight names of each, used again).
local function sceneAssetMakers(makers, ownerEndings)
    local count = 0
    local function name(kind)
        count = count + 1
        return "sweep/" .. kind .. (count % 8)
    end
    makers.CDatabase = function()
        local database = makeAssets():loadDatabase(name("database"))
        local box = {database}
        local endings = ownerEndings("database", box)
        endings["unload database"] = function() pcall(function() box[1]:unloadDatabase() end) end
        return database, endings
    end
    makers.CSequencer = function()
        local sequencer = makeAssets():loadSequencerBinary(name("sequencer"))
        local box = {sequencer}
        local endings = ownerEndings("sequencer", box)
        endings["unload sequencer"] = function() pcall(function() box[1]:unloadSequencer() end) end
        return sequencer, endings
    end
    -- The one sequencer the assets' source holds, loaded: its output and
    -- clips, which end with it.
    local function loadedSequencer()
        local sequencer = makeAssets():loadSequencerBinary("sweep/table.seq")
        makeAssets():waitForAll()
        local box = {sequencer}
        local endings = ownerEndings("sequencer", box)
        -- Every script reference given back (the other makers' too), then
        -- its file goes once the collector has taken what still held it.
        endings["unload sequencer"] = function()
            for _ = 1, 4096 do
                if not pcall(function() box[1]:unloadSequencer() end) then break end
            end
            collectgarbage("collect")
        end
        return sequencer, endings
    end
    makers.CSequencerOutput = function()
        local sequencer, endings = loadedSequencer()
        return sequencer:createOutput(), endings, {sequencer}
    end
    makers.CSequencerClip = function()
        local sequencer, endings = loadedSequencer()
        return sequencer:getClipByName(count % 2 == 0 and "swing" or "stumps"), endings, {sequencer}
    end
    makers.CModel = function()
        local scene = makers.CGameScene()
        local model = makeAssets():loadModel(name("model"), true, scene, false)
        local box = {scene}
        local endings = ownerEndings("scene", box)
        endings["unload scene"] = function() pcall(function() box[1]:unloadScene() end) end
        return model, endings, {scene}
    end
end

-- Animation content of the sweep's fixture blobs (sweep_objects.h): clips
-- and their metadata from the animation set, units and motions from their
-- containers; contact blenders over a provider of the set, and a contact
-- controller over one.
local function contentMakers(makers, ownerEndings)
    makers.CAnimUnitsContainer = makeAnimUnits
    makers.CMotionSetContainer = makeMotionSet
    makers.CCollisionSet = makeCollisionSet
    makers.CMorphPack = makeMorphPack
    makers.CMorphCache = makeMorphCache
    -- A commentary bank, and the condition map of its group, which watches it.
    makers.CCommentaryLines = makeCommentaryLines
    makers.CCommentaryConditionIndexMap = function() return makeCommentaryLines():getConditionIndexMap("delivery") end
    -- A source over a scene file the sweep's folders lack: it never loads.
    makers.CMorphSource = function() return n.CMorphSource(makeAssets(), "sweep_head.xml", "sweep_head", false) end
    makers.CAnimation = function() return makeAnimationSet():getAnimationByIndex(1) end
    makers.CAnimationMetadata = function() return makeAnimationSet():getAnimationByIndex(1):getMetadata() end
    makers.CAnimUnits = function() return makeAnimUnits().data end
    makers.CAnimUnit = function() return makeAnimUnits().data:findAnimUnitByName("walk", -1) end
    makers.CMotionSet = function() return makeMotionSet().data end
    makers.CAnimationMotion = function() return makeMotionSet().data:findAnimationMotion("turn") end
    local function blender(class, axes)
        return function()
            local provider = makers.CAnimationProvider()
            return n[class].construct(15, provider, "spine", "spine", makeJobManager(), n.CAnimationPose(), axes)
        end
    end
    makers.COneAxisContactBlender = blender("COneAxisContactBlender", {"x"})
    makers.CTwoAxisContactBlender = blender("CTwoAxisContactBlender", {"x", "z"})
    makers.CContactAnimationController = function()
        local set = n.CBodyAnimationControllerSet()
        local controller = n.CContactAnimationController.construct("contact", makers.CAnimationProvider(), set,
                                                                   makers.COneAxisContactBlender(), {})
        return controller, ownerEndings("controller set", {set}), {set}
    end
    -- A blender's samples: the pose of a player animation over the set,
    -- each clip sampled by a contact controller's finalize.
    makers.CBlendSample = function()
        local animation = makers.CPlayerAnimation()
        local pose = n.CAnimationPose()
        pose:initialise(animation)
        local provider = makers.CAnimationProvider()
        local blender = n.COneAxisContactBlender.construct(0, provider, "spine", "spine", makeJobManager(), pose, {"x"})
        local controller = n.CContactAnimationController.construct("contact", provider,
                                                                   n.CBodyAnimationControllerSet(), blender, {})
        controller:addAnimation("walk", {}, {}, false)
        controller:finalize()
        local step, state, at = blender:iterAnimationSamples(0)
        return select(2, step(state, at)), ownerEndings("blender", {blender}), {animation}
    end
    -- Replay systems and their playback over a ring of their own.
    for _, name in ipairs({"CReplaySystem", "CCrowdReplaySystem", "CPhysicsReplaySystem", "CPlayerVisualReplaySystem",
                           "CDegradationReplaySystem", "CPlayerDegradationReplaySystem"}) do
        for _, class in ipairs({name, name .. "PlaybackInstance"}) do
            makers[class] = function()
                local ring = n.CReplayRingBuffer()
                ring:initialise(4, 4096)
                return n[class](ring, "sweep"), ownerEndings("ring", {ring}), {ring}
            end
        end
    end
    -- The session layer over the fake session: the session, a member's
    -- record and a waiting join request's.
    makers.CPANetSession = makeSession
    local members = 0
    makers.PANetSessionMemberInfo = function()
        local session = makeSession()
        members = members + 1
        if members % 2 == 0 then return session:getPendingMemberInfo() end
        return session:getMember(1)
    end
    -- A session connector's handle, finder and connection over the fake
    -- session, and a result the finder hands out (the script's to dispose).
    makers.CPANetSessionHandle = makeSessionHandle
    makers.PANetSessionFinder = makeSessionFinder
    makers.PANetConnection = makeSessionConnection
    local infos = 0
    makers.PANetSessionInfo = function()
        infos = infos + 1
        return makeSessionFinder():getSessionInfo(1 + infos % 2)
    end
    -- The platform object of an initialised network connector, which ends
    -- with the connector's deinit.
    makers.PANet = function()
        local box = {n.CNetworkConnector()}
        box[1]:init(nil, nil, false)
        local endings = ownerEndings("connector", box)
        endings["deinit connector"] = function() pcall(function() box[1]:deinit() end) end
        return box[1]:getNetwork(), endings, {box[1]}
    end
    makers.CBandwidthMonitor = makeBandwidthMonitor
    makers.CAnalyticsService = makeAnalytics
    makers.CProxyControlManager = makeProxyControls
    makers.CPlayerFlowchart = makePlayerFlowchart
    makers.CUmpireFlowchart = makeUmpireFlowchart
    makers.DebugCommandHandler = makeDebugCommands
    -- A package a script's list holds, as a lock-step machine's lists do.
    makers.CPackage = function()
        local box = {n.CPackageList()}
        addPackage(box[1])
        return box[1]:get(1), ownerEndings("package list", box), {box[1]}
    end
    -- The native idle controller a running controller-update process made
    -- for the one player its names pool sends to "IdleAi".
    makers.CIdleAi = function()
        for _, T in ipairs({n.CPermanentName, n.CControllerHandle, n.CGamerContext}) do n.InitIdPoolType(T) end
        local ids = n.CIdManager()
        local everyone = n.CIdList(ids)
        local id = ids:allocateId(0)
        everyone:insert(id)
        local contexts, controllers, wanted =
            n.CIdPool[n.CGamerContext](2), n.CIdPool[n.CControllerHandle](2), n.CIdPool[n.CPermanentName](2)
        contexts:insert(id, n.CGamerContext(), ids)
        controllers:insert(id, n.CControllerHandle(), ids)
        wanted:insert(id, n.CPermanentName("IdleAi"), ids)
        local authority = n.CIdSet()
        authority:insert(id)
        local run = n.CControllerUpdateProcess()
        run.gamerContextPool, run.authoritySet, run.controllerPool, run.controllerNamePool =
            contexts, authority, controllers, wanted
        run.stayInCurrentSet, run.preferCurrentSet, run.obeySwitchingGracePeriodSet = n.CIdSet(), n.CIdSet(), n.CIdSet()
        local simulation = n.CSimulation()
        local context = {actionFactory = n.CActionFactory(function(name)
            local action = {__type_id = 1, __type = name}
            n.CSimulationRequest.init(action)
            return action
        end, function() end)}
        pcall(run.update, run, everyone, ids, n.CGamers(), context, n.CGuidManager.create(1, n.LargeInt(0)), {}, false,
              simulation:editSolidState(), nil, 0.1, n.Time.FromSeconds(1), nil)
        local box = {run}
        local endings = ownerEndings("process", box)
        endings["clear names"] = function() pcall(wanted.clear, wanted) end
        return controllers:get(id).controller, endings, {run, controllers}
    end
    -- A lock-step machine over the program's marshaller.
    makers.COverLockstepMachine = function() return n.COverLockstepMachine(makeMarshaller(), 0) end
    -- The fielding criteria of a tactics record.
    makers.CFieldingPositionCriteria = function()
        local tactics, endings = viewMaker(n.CTeamTactics)()
        return tactics:getCriteria(n.FieldingPosition[0]), endings
    end
end

-- Classes of static functions only, of no members, and the value adapters
-- (a string table over the zeroed block is an empty one).
-- Shader parameters and render stages: a collection bound to a scene's
-- shader instance, the sweep's swap service, material groups over the
-- sweep's notifier and settings (and as the stage base), a render instance.
local function shaderMakers(makers, ownerEndings)
    makers.CShaderParameterCollection = function() return n.CShaderParameterCollection("Gloss") end
    makers.CTextureSwapService = makeTextureSwapService
    makers.CMaterialGroups = function() return n.CMaterialGroups(makeNotifier(), makeGraphicsSettings()) end
    makers.CRenderingStep = makeRenderingStep
    makers.CPostTranslucencyShader = function() return n.CPostTranslucencyShader("fade") end
    makers.CCullingStage = function() return n.CCullingStage() end
    makers.CPostProcessing = function()
        return n.CPostProcessing(makeRenderer(), makeAssets(), makeNotifier(), nil, makeTargetPool(), 1280, 720)
    end
    makers.CBloomStage = function() return n.CBloomStage(makeGraphicsSettings()) end
    makers.CDofStage = function() return n.CDofStage(makeGraphicsSettings()) end
    makers.CPizazzStage = function() return n.CPizazzStage(n.getTextureManager(), 8) end
    makers.CToneMapStage = function()
        return n.CToneMapStage(makeGraphicsSettings(), n.getTextureManager(), "data/blobs/textures/global/white")
    end
    makers.CAmbientOcclusionStage = function()
        return n.CAmbientOcclusionStage(makeAssets(), 0, n.getTextureManager(), "data/blobs/textures/global/white",
                                        0, 1, 0)
    end
    -- A small wear map of the application's texture manager.
    makers.CDegradationTile = function()
        return n.CDegradationTile(64, 32, n.getTextureManager(), makeTargetPool(), makers.CPostProcessing())
    end
    makers.CFieldMarkings = function() return n.CFieldMarkings(256, 128, makeTargetPool(), "field_markings") end
    -- No grass target (width 0); the grass scene and model are the sweep's assets'.
    makers.CParallaxedTile = function() return n.CParallaxedTile(0, 0, makeTargetPool(), makeAssets(), "sweepGrass") end
    makers.CClothStage = function() return n.CClothStage(n.getTextureManager(), 8, nil) end
    makers.CShadowMapStage = function() return n.CShadowMapStage() end
    -- A pool without the baked light map's target: the stage runs without it.
    makers.CShadowStage = function()
        return n.CShadowStage(makeTargetPool(), makers.CPostProcessing(), makeAssets(), 64, 64, 2, false, 2)
    end
    -- Over a stage without the baked light map: a bake ends at once.
    makers.CShadowBaker = function()
        return n.CShadowBaker(16, n.getRenderInterface(), makers.CPostProcessing(), makeTargetPool(),
                              makers.CShadowStage())
    end
    -- A small target of the application's display pool.
    makers.CScreenTransition = function() return n.CScreenTransition(n.getRendertargetPool(), 320, 180) end
    -- The display pool's one mip-mapped screen-sized target: the screen made
    -- before gives it back first.
    local lastScreen
    makers.CBigscreen = function()
        if lastScreen then pcall(lastScreen.dispose, lastScreen) end
        local screen = n.CBigscreen(n.getRendertargetPool(), 1280, 720)
        lastScreen = screen
        return screen, {["dispose screen"] = function() pcall(screen.dispose, screen) end}
    end
    -- Graph renderers over the application's render interface and texture
    -- manager; each one's scene takes a name of its own.
    local graphs = 0
    local function graphEngine() return makeServicesEngine(n.getRenderInterface(), n.getTextureManager()) end
    makers.CLineGraphRenderer = function()
        graphs = graphs + 1
        return n.CLineGraphRenderer(graphEngine(), "sweepLineGraph" .. graphs, 16, "white")
    end
    makers.CRadarGraphRenderer = function()
        graphs = graphs + 1
        local radar = n.CRadarGraphRenderer(graphEngine(), "sweepRadarGraph" .. graphs, 4, 8, "white")
        radar:addShape(n.CRadarGraphShape(3))
        return radar
    end
    -- Small portraits over the sweep engine's asset and texture managers.
    makers.CActorThumbnailRenderer = function() return n.CActorThumbnailRenderer(makeEngine(), 64, 64) end
    -- The menus' renderer over the sweep's engine, with one view, its stages
    -- and a background task.
    makers.CFrontEndRenderer = function()
        local frontEnd = n.CFrontEndRenderer()
        frontEnd:initialise(makeEngine())
        frontEnd:installCullingStage(n.CCullingStage())
        frontEnd.renderTargetPool = makeTargetPool()
        frontEnd.graphicsSettings = makeGraphicsSettings()
        frontEnd.toneMapStage = makers.CToneMapStage()
        frontEnd.bloomStage = makers.CBloomStage()
        frontEnd:installBackgroundTask(makeGcTask())
        return frontEnd
    end
    makers.PRenderInstance = makeRenderInstance
    -- Over a sweep database (no "font_sdf3d" group: it draws nothing).
    makers.CTextThreeDee = function()
        local text = n.CTextThreeDee(makers.CDatabase(), n.getFontRenderer(), n.getRenderInterface())
        text:init()
        return text
    end
    -- Field lines over a sweep database (no such default group: the batch
    -- draws nothing); a line and a dot live in their lines' object.
    makers.CFieldHudLines = function()
        return n.CFieldHudLines(n.getRenderInterface(), makers.CDatabase(), "sweepFieldLine")
    end
    local function hudShape(add)
        return function()
            local box = {makers.CFieldHudLines()}
            return add(box[1]), ownerEndings("lines", box)
        end
    end
    makers.CFieldHudLine = hudShape(function(hud) return hud:addLine(3) end)
    makers.CFieldHudDot = hudShape(function(hud) return hud:addDot(4) end)
    -- A pool of two trails over the sweep's assets (no "fx_trails" there);
    -- a trail lives in its pool.
    makers.CTrailCollection = function()
        local pool = n.CTrailCollection()
        pool:init(makeAssets(), "sweepTrail", 2)
        return pool
    end
    makers.CTrail = function()
        local box = {makers.CTrailCollection()}
        return box[1]:newTrail(), ownerEndings("trails", box)
    end
    -- Cracks over the sweep's assets (no "fx_cracks" there: it draws
    -- nothing) and a shape of one crack, which the renderer keeps.
    makers.CPitchCrackRenderer = function()
        local shape = n.CPitchCracksShape()
        shape:rebuildFromLua({{points = {n.vec2(0, 0), n.vec2(1, 0)}}})
        local cracks = n.CPitchCrackRenderer()
        cracks:init(makeAssets(), n.getTextureManager(), shape, makers.CMaterialGroups(), makers.CShadowStage())
        return cracks
    end
    makers.CCrowd = function() return n.CCrowd(makeNotifier(), makeJobManager()) end
    makers.CPostZCloudCover = function()
        return n.CPostZCloudCover(n.getTextureManager(), makeAssets(), makers.CPostProcessing())
    end
    -- Rain over a sweep database (no rain group: it draws nothing).
    makers.CRainStage = function()
        local rain = n.CRainStage(makers.CDatabase(), n.getTextureManager():load("data/blobs/textures/global/white"))
        rain:onDatabaseFinishLoading(n.getRenderInterface())
        return rain
    end
    -- The layer library over a blob that is no atlas and a sweep database
    -- without the "creator_" shaders: its init raises; the compressor and
    -- the queue pace over it.
    makers.CCricketCharacterTextureSource = function()
        local pack = makers.CTexturePack()
        return n.CCricketCharacterTextureSource(makeBlobAsset(), pack, makers.CDatabase(), 64)
    end
    makers.CCricketCharacterTextureCompressor = function()
        return n.CCricketCharacterTextureCompressor(n.getTextureManager(), makeJobManager(), n.getFileSystem(),
                                                    makers.CCricketCharacterTextureSource())
    end
    makers.CRendererDebugger = function() return n.CRendererDebugger(n.getTextureManager(), n.getTextManager(), 2) end
    makers.CCricketCharacterTextureCompressionQueue = function()
        return n.CCricketCharacterTextureCompressionQueue(makers.CCricketCharacterTextureCompressor(), 4)
    end
end

local function memberlessMakers(makers)
    for _, name in ipairs({"noise3", "CStringHash", "CProfiler", "CInt", "CFloat", "CMoniker", "CLuaObjectRef",
                          "CFielderPositionInfo", "CPoolWipeHandler", "CPoolOperations",
                          "CAuthToken", "CCollisionShapeFactory", "CGamerIdFactory", "CStringTableU16",
                          "COnscreenProfiler"}) do
        makers[name] = function() return makeMemberless(n[name]) end
    end
end

-- Bone scaling's stack and layers, and the body-detail, level-of-detail and
-- wrinkle processes' configurations, each reached through its owner.
local function bodyDetailMakers(makers, ownerEndings)
    makers.CBoneScalingStack = function()
        local box = {n.CBoneScaling()}
        return box[1].stack, ownerEndings("bone scaling", box)
    end
    makers.CBoneScalingLayer = function()
        local box = {n.CBoneScaling()}
        return box[1].stack:createLayer("sweep", 1), ownerEndings("bone scaling", box)
    end
    for name, process in pairs({CBreatheAnimationConfig = "CBreatheAnimationProcess",
                                CEyeAnimationConfig = "CEyeAnimationProcess",
                                CLodCalculationConfig = "CLodCalculationProcess",
                                CWrinkleMapConfig = "CWrinkleMapProcess"}) do
        makers[name] = function()
            local box = {n[process](n.CIdManager())}
            return box[1].config, ownerEndings("process", box)
        end
    end
    makers.CLodNodeDescription = function()
        local box = {n.CLodModelDescription()}
        return box[1]:addNode("sweep", 2), ownerEndings("description", box)
    end
end

-- Adds the makers to `makers`; helpers.ownerEndings(prefix, box) names the
-- ways to end the owner in box[1].
function classMakers(makers, helpers)
    movementMakers(makers)
    valueMakers(makers)
    recordMakers(makers, helpers.ownerEndings)
    baseMakers(makers)
    sceneAssetMakers(makers, helpers.ownerEndings)
    contentMakers(makers, helpers.ownerEndings)
    memberlessMakers(makers)
    shaderMakers(makers, helpers.ownerEndings)
    serviceMakers(makers, helpers.ownerEndings)
    bodyDetailMakers(makers, helpers.ownerEndings)
end
