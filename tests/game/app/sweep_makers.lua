-- The sweeps' makers over the table `native` (tests/support/lua/sweep.lua),
-- for classes a sweep cannot construct by itself. The globals make<Name> are
-- the native objects tests/game/app/sweep_objects.h pushes.

-- Makers of the objects native code hands out, and of records reached only
-- through their holders. A record keeps its holder alive itself; nothing
-- else keeps the holder (a list of every holder made kept them all, some
-- 48 KB each, until the sweep ended, and a long sweep ran out of memory).
-- A part of a new appearance record; the part keeps the record alive.
function appearanceView(name)
    return native.CCricketCharacterVisualConfig()[name]
end

function sweepMakers()
    return {
        CGameEngine = makeEngine, CFrameTimer = makeTimer, CLuaKeyboard = makeKeyboard, CUIShader = makeUIShader,
        CLuaGcTask = makeGcTask, CTextureDrawAide = makeDrawAide, CGameUIRenderAide = makeUIRenderAide, CAssetManager = makeAssets, CBlobAsset = makeBlobAsset,
        CStatisticsBattingMenuWidget = function() return native.CStatisticsBattingMenuWidget(makeDrawAide(), 3) end,
        CStatisticsBowlingMenuWidget = function() return native.CStatisticsBowlingMenuWidget(makeDrawAide(), 3) end,
        CMatchPlayerId = function() return native.CMatchPlayerId(2, 17) end,
        -- The statistics run's file goes to the working folder (a temporary one).
        CSimulationStatistics = function() return native.CSimulationStatistics(native.getFileSystem()) end,
        -- Views of a snapshot's and of a node display's parts keep their records alive.
        CAnimUnitSnapshot = function() return native.CAnimationSnapshot().animUnits1 end,
        CDataSourceSnapshot = function() return native.CAnimationSnapshot().animUnits3.dataSource2 end,
        CBodyAnimSlotDebug = function() return native.CPlayerAnimationNodesDebug().bodyAnimSlot2 end,
        CAnimNodeDataSourceDebug = function() return native.CPlayerAnimationNodesDebug().emotionAnimSlot1.node2 end,
        -- A rating keeps its list alive; the career's records are the test's own.
        CMatchRating = function() return native.CMatchRatingList()[1] end,
        CCareerSkillValueRating = makeSkillValueRating,
        CCareerPlayerHistoryWithClub = makeClubHistory,
        -- A map with an entry each way, so that its walk and look-ups hand ids out.
        CAssetIdMap = function()
            local map = native.CAssetIdMap()
            map:add(native.CMatchPlayerId(1, 3), 4)
            return map
        end,
        CMultiColumnMenuWidget = function()
            local menu = native.CMultiColumnMenuWidget(makeDrawAide(), 3)
            local item = native.CMultiColumnMenuItem()
            item:add(native.CColumnData())
            menu:addItem(item)
            menu:addItem(item)
            return menu
        end,
        CCricketCharacterModelSlotMap = makeSlotMap, CCricketCharacterMaskedModelSlotMap = makeMaskedSlotMap,
        paCricketCharacterSponsorMap = makeSponsorMap, CBlendShapeRuleTable = makeBlendShapeRules,
        CCharacterModel = makeCharacterModel,
        -- Menus are made with a draw aide and a number of rows.
        CAlertOptionMenuWidget = function() return native.CAlertOptionMenuWidget(makeDrawAide(), 3) end,
        CButtonMenuWidget = function() return native.CButtonMenuWidget(makeDrawAide(), 3) end,
        CGameMenuWidget = function() return native.CGameMenuWidget(makeDrawAide(), 3) end,
        CAwardsMenuWidget = function() return native.CAwardsMenuWidget(makeDrawAide(), 3) end,
        CClubMenuWidget = function() return native.CClubMenuWidget(makeDrawAide(), 3) end,
        CClubVSMenuWidget = function()
            local menu = native.CClubVSMenuWidget(makeDrawAide(), 3)
            local item = native.CClubVSMenuItem()
            item:setIsBye(makeEngine())
            menu:addItem(item)
            menu:addItem(item)
            return menu
        end,
        CInGameSelectPlayerMenuWidget = function()
            local menu = native.CInGameSelectPlayerMenuWidget(makeDrawAide(), 3)
            menu:addItem(1, 1, "a", "b", "c", "d")
            return menu
        end,
        -- A player row watches its player, which may be collected under it:
        -- the row's uses are then Lua errors.
        CPlayerMenuItem = function() return native.CPlayerMenuItem(native.CPlayer()) end,
        CPlayerMenuWidget = function()
            local menu = native.CPlayerMenuWidget(makeDrawAide(), 3)
            local player = native.CPlayer()
            player.id = 7
            menu:addItem(native.CPlayerMenuItem(player))
            menu:addItem(native.CPlayerMenuItem(player))
            return menu
        end,
        CClub = function() return native.CClub(3) end,
        -- Match clubs with players, so the members that walk them have some.
        CMatchClub = function()
            local club = native.CMatchClub()
            for id = 1, 3 do
                local player = native.CPlayer()
                player.id = id
                club:addPlayer(player)
            end
            return club
        end,
        CMatchClubSerialisable = function()
            local wrapped = native.CMatchClubSerialisable()
            local player = native.CPlayer()
            player.id = 4
            wrapped.matchClub:addPlayer(player)
            return wrapped
        end,
        CLadderMenuWidget = function() return native.CLadderMenuWidget(makeDrawAide(), 3) end,
        CCompetitionContainer = makeCompetitionContainer,
        CCompetition = makeCompetition,
        CRound = function() return makeCompetition():getRound(1) end,
        CMatch = function() return (makeCompetition():getRound(1):getMatch(1)) end,
        BonusPointInfo = function() return native.CCompetitionTemplate():battingBonusPoints_get(1) end,
        CTournamentWidget = function() return native.CTournamentWidget(makeDrawAide(), makeCompetitionContainer()) end,
        CKnockoutWidget = function() return native.CKnockoutWidget(makeDrawAide()) end,
        CKnockoutRoundStyle = function() return native.CKnockoutWidget(makeDrawAide()):getRoundStyle(1) end,
        CEventCalendarWidget = function() return native.CEventCalendarWidget(makeDrawAide()) end,
        CLeaderboardMenuWidget = function()
            local board = native.CLeaderboardMenuWidget(makeDrawAide(), 3)
            board:addItem(native.CLeaderboardRow())
            return board
        end,
        CCustomMatchResultsMenuWidget = function()
            local list = native.CCustomMatchResultsMenuWidget(makeDrawAide(), 3)
            local results = native.CSessionSearchResults(4)
            results:addResult(native.CSessionSearchResult())
            list:setResults(results)
            return list
        end,
        CSessionSearchResults = function() return native.CSessionSearchResults(4) end,
        CSharingTeamMenuWidget = function() return native.CSharingTeamMenuWidget(makeDrawAide(), 3, makeClubs()) end,
        CSharingTeamMenuItem = makeSharingTeamItem, CSharingPlayerMenuItem = makeSharingPlayerItem,
        CSharingPlayerMenuWidget = function()
            return native.CSharingPlayerMenuWidget(makeDrawAide(), 3, makePlayers())
        end,
        CCricketUniformColour = function() return native.CCricketUniformVisualConfig().uniformColour end,
        CCricketLetteringColour = function() return native.CCricketUniformVisualConfig().nameLetteringColour end,
        CCricketCharacterVisualConfigTogglesOpt = function() return native.CCricketUniformVisualConfig().toggles end,
        CCricketCharacterVisualConfigLetterinOpt = function() return native.CCricketUniformVisualConfig().lettering end,
        CCricketUniformTeamIdentityConfigTogglesOpt = function()
            return native.CCricketUniformTeamIdentityConfig().options
        end,
        CCricketCharacterVisualConfigCommon = function() return appearanceView("common") end,
        CCricketCharacterVisualConfigBattingKit = function() return appearanceView("battingKit") end,
        CCricketCharacterVisualConfigFieldingKit = function() return appearanceView("fieldingKit") end,
        CCricketCharacterVisualConfigKeeperOptions = function() return appearanceView("keeperOptions") end,
        CCricketCharacterVisualConfigBatterOptions = function() return appearanceView("batterOptions") end,
        CCricketCharacterVisualConfigFielderOptions = function() return appearanceView("fielderOptions") end,
        CCricketCharacterVisualConfigBowlerOptions = function() return appearanceView("bowlerOptions") end,
        CCCVCOverrideOpt = function() return appearanceView("useTeamModel") end,
        CCricketCharacterSponsorshipOption = function() return appearanceView("sponsorshipOptions") end,
        CCricketCharacterModelVariantOption = function() return appearanceView("sponsorshipOptions").bat end,
        CCCHeadBlendShapes = function() return appearanceView("headBlendShapes") end,
        CCricketCharacterSkinOptions = function() return appearanceView("skinOptions") end,
        CCricketCharacterVisualConfigBodyShape = function() return appearanceView("common").bodyShape end,
        CCricketCharacterHairPreset = function() return appearanceView("common").hairPreset end,
        CCricketCharacterSliderOption = function() return appearanceView("common").bodyShape.chest end,
        CCCVCSkinOptions = function() return appearanceView("skinOptions").skinOptions end,
        CCCSkinTone = function() return appearanceView("skinOptions").skinTone end,
        CCCIrisColour = function() return appearanceView("skinOptions").irisColour end,
        CCCZincColour = function() return appearanceView("skinOptions").zincColour end,
        CCCBodyhairColour = function() return appearanceView("skinOptions").bodyhairColour end,
        CCCCompressionGearColour = function() return appearanceView("skinOptions").compressionGearColour end,
        CCricketCharacterModelOptionEthnicity = function() return appearanceView("common").ethnicity end,
        CCricketCharacterModelOptionBeard = function() return appearanceView("common").beard end,
        CCricketCharacterModelOptionHair_Chin = function() return appearanceView("common").chin end,
        CCricketCharacterModelOptionHair_Tache = function() return appearanceView("common").tache end,
        CCricketCharacterModelOptionHair_Chops = function() return appearanceView("common").chops end,
        CCricketCharacterModelOptionHair = function() return appearanceView("common").hair end,
        CCricketCharacterModelOptionShoes = function() return appearanceView("common").shoes end,
        CCricketCharacterModelOptionHats = function() return appearanceView("common").hat end,
        CCricketCharacterModelOptionHelmet = function() return appearanceView("common").helmet end,
        CCricketCharacterModelOptionArms = function() return appearanceView("common").armGuards end,
        CCricketCharacterModelOptionSweatbands = function() return appearanceView("common").sweatbands end,
        CCricketCharacterModelOptionBats = function() return appearanceView("battingKit").bat end,
        CCricketCharacterModelOptionBattingPads = function() return appearanceView("battingKit").pads end,
        CCricketCharacterModelOptionBattingGloves = function() return appearanceView("battingKit").gloves end,
        CCricketCharacterModelOptionEyewear = function() return appearanceView("battingKit").eyewear end,
        CCricketCharacterModelOptionKeepingPads = function() return appearanceView("fieldingKit").pads end,
        CCricketCharacterModelOptionKeepingGloves = function() return appearanceView("fieldingKit").gloves end,
        CCricketCharacterModelOptionShirt = function() return native.CCricketUniformVisualConfig().top end,
        CCricketCharacterModelOptionPants = function() return native.CCricketUniformVisualConfig().pants end,
        CCricketCharacterModelOptionUmpireTop = function() return native.CCricketUniformVisualConfig().umpireTop end,
        CCricketCharacterModelOptionUmpirePants = function()
            return native.CCricketUniformVisualConfig().umpirePants
        end,
        CAppGpuTaskService = makeGpuTasks, CInputControlManager = makeControls,
        CIInputControlManager = makeControls, CInputController = makeController, GamerId = makeGamerId,
        CScoreInfo = function()
            local step, entity, position = native.CScoreEntity():iterCurrentBall()
            return select(2, step(entity, position))
        end,
        CPlayerStateMap = function() return native.CTeamConfig().playerStateMap end,
        CSupportVisualDescriptor = function() return native.CTeamConfig().supportVisualDescriptor end,
        CPlayerAttributes = function() return native.CPlayer().attributes end,
        CSaveReader = function()
            return native.CSaveReader(native.CSaveDescriptor("sweep", "owner", 25), 64)
        end,
        CSaveWriter = function()
            return native.CSaveWriter(native.CSaveDescriptor("sweep", "owner", 25), native.CDataBuffer(16), true)
        end,
        CPhysicsWorld = makeWorld, CRigidBody = makeBody, CCollisionShape = makeShape,
        CParty = makeParty, CPartyMember = makeMember, CPlayerManager = makePlayers,
        CClubManager = makeClubs, CClubListManager = makeClubLists, CMatchTypeManager = makeMatchTypes,
        CClubList = function() return makeClubLists():getCareerList(native.CareerClubLists.IPLClubs):clone() end,
        CTourTemplateManager = makeTours, CCompetitionTemplateManager = makeCompetitions,
        CUmpireUniformManager = makeUniforms, COnlineTournament = makeTournament,
        -- A template with a warm-up and a series placed, so that its events
        -- can be reached, moved and deleted; a tour begun from one.
        CTourTemplate = makeTourTemplate,
        CTour = function()
            local tour = native.CTour()
            tour:setTemplate(makeTourTemplate())
            tour:beginCompetitions()
            return tour
        end,
        CWarmUpEvent = function() return makeTourTemplate():getWarmUpEventByIndex(1) end,
        CCompetitionEvent = function() return makeTourTemplate():getCompetitionEventByIndex(1) end,
        COnlineTournamentMatch = makeTournamentMatch,
        CPartyMemberSettings = makeSettings,
        CCollisionShapeSet = function() return native.CCollisionShapeSet.construct(4) end,
        CRadarGraphShape = function() return native.CRadarGraphShape(5) end,
        CGatherService = function() return native.CGatherService(makeJobManager()) end,
        CGatherAnimationUnitJobData = function()
            return native.CGatherService(makeJobManager()):createAnimationUnit("sweep")
        end,
        CGatherAnimationJobData = function() return select(2, native.CGatherService(makeJobManager()):createAnimation()) end,
        CGatherUnitJobData = makeGatherUnitData,
        -- A wait that outlasts the sweep's frames: nothing it holds runs.
        CFrameWait = function() return native.CFrameWait(1000000000, function() end) end,
        CJobManager = makeJobManager, CAssetNotifier = makeNotifier, CMarshaller = makeMarshaller,
        -- Over the application's sound system and blob source (none without an application).
        CFMODSystem = makeSoundSystem,
        CSimpleSoundPlayer = function() return native.CSimpleSoundPlayer(makeSoundSystem(), native.getBlobManager()) end,
        CNetworkService = makeNetworkService, CGraphicsSettings = makeGraphicsSettings,
        CLuaGpuTask = function() return native.CLuaGpuTask(1, function() end, function() end) end,
        CAnimationNetworkInstanceGroup = function() return native.CAnimationNetworkInstanceGroup(makeJobManager()) end,
        CIdleContextRequest = function() return makeIdleRequest(false, 1) end,
        CIdleContextBatchRequest = function() return makeIdleRequest(false, 2) end,
        CCancelIdleContextRequest = function() return makeIdleRequest(true, 1) end,
        CCancelIdleContextBatchRequest = function() return makeIdleRequest(true, 2) end,
    }
end

function makeTourTemplate()
    local t = native.CTourTemplate()
    t.hostId, t.touringId = 1, 2
    local warmUp = native.CWarmUpEvent()
    warmUp.opponentId = 3
    t:tryToAddWarmUpEvent(warmUp, 40)
    local series = native.CCompetitionEvent()
    series.competitionTemplate.rounds = 3
    t:tryToAddCompetitionOnStartDay(series, 2, 40)
    return t
end

-- An idle request as the request process makes it from its parameter pool:
-- one entry gives a single request, two a batch.
function makeIdleRequest(cancel, entries)
    local T = cancel and native.CCancelIdleContextRequestParams or native.CIdleContextRequestParams
    native.InitIdPoolType(T)
    local ids, pool = native.CIdManager(), native.CIdPool[T](2)
    for id = 0, entries - 1 do
        ids:allocateId(id)
        pool:insert(id, T(), ids)
    end
    local process, list = native.CIdleRequestProcess(), native.CRequestList()
    if cancel then process.cancelIdleContextRequestParamsPool = pool else process.idleContextRequestParamsPool = pool end
    process:update(list)
    return list:get(1)
end

-- What the sweep's frames drive (sweep_objects.h, sweepFrame) after a
-- trapped call on `self` that made `object`: a GPU task made is queued,
-- then a few frames pass, so that frame waits of a count or two fire,
-- queued GPU tasks run and a player animation steps (its listeners); every
-- other time the tasks left are cancelled.
local drives = 0
function sweepDrive(object, self)
    local service = makeGpuTasks()
    if getmetatable(object) == native.CLuaGpuTask then service:add(object) end
    local player = getmetatable(self) == native.CPlayerAnimation and self
        or getmetatable(object) == native.CPlayerAnimation and object
    object, self = nil, nil
    drives = drives + 1
    for k = 1, 2 do
        sweepFrame()
        if player then pcall(player.update, player, 0.25, native.Time.FromSeconds(100 + drives + k / 4)) end
    end
    if drives % 2 == 0 then service:cancelAll() end
end

-- A gather library of one animation built for scale 1: its record.
function makeGatherUnitData()
    local service = native.CGatherService(makeJobManager())
    service:createAnimationUnit("sweep")
    local _, animation = service:createAnimation()
    animation.animUName, animation.rotationAngle = "sweep", 10
    local ids = native.CIdManager()
    ids:allocateId(0)
    native.InitIdPoolType(native.CScaleInfo)
    local scales = native.CIdPool[native.CScaleInfo](1)
    local scale = native.CScaleInfo()
    scale.scale = 1
    scales:insert(0, scale, ids)
    service:beginCreateAnimUnitData(scales, 0, {})
    service:endCreateAnimUnitData()
    return service:getAnimUnitData(1)
end

-- A physics scene with a ball body, stumps and bails, its parameters and
-- its prediction and simulation tasks.
local function makeSweepScene()
    local scene = native.CPhysicsScene(native.CIdManager(), nil, nil)
    native.createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16, friction = 0.5,
                                           restitution = 0.5})
    local p = native.CPhysicsSceneParams()
    p.pitchWidth, p.pitchLength, p.pitchMaxDegradation = 3.05, 20.12, 1
    scene.params = p
    for k = 0, 2 do
        scene:createStump(nil, 1, k, native.vec2((k - 1) * 0.1143, 10.06), nil, 0.711, 0.2, 0.018, 0.3, 0.5)
    end
    scene:createBail(1, 0, native.vec2(-0.055, 10.06), nil, 0.72, 0.008, 0.11, 0.02, 0.3)
    local tasks = {simulation = native.CPhysicsSimulationTask(120, p), prediction = native.CBallPredictionTask(240),
                   lowRes = native.CBallPredictionTask(240)}
    for _, k in ipairs({"simulation", "prediction", "lowRes"}) do scene.physicsProcess:addTask(tasks[k]) end
    return scene, tasks, p
end

-- The ways to end what a maker made through the objects it sits on, held in
-- box[1]: dispose it, finalise it, or let the collector take it.
local function ownerEndings(prefix, box)
    return {
        ["dispose " .. prefix] = function() pcall(function() box[1]:dispose() end) end,
        ["finalise " .. prefix] = function() pcall(function() getmetatable(box[1]).__gc(box[1]) end) end,
        ["collect " .. prefix] = function()
            box[1] = nil
            collectgarbage("collect")
        end,
    }
end

-- The scripted over of the rules tests (tests/game/rules/ball_over.lua),
-- loaded once with the classes of `native` as its globals.
local overScripts
local function overScript()
    if overScripts == nil then
        overScripts = setmetatable({}, {__index = function(_, key)
            local value = native[key]
            if value ~= nil then return value end
            return _G[key]
        end})
        for _, name in ipairs({"delivery_scene.lua", "ball_over.lua"}) do
            local chunk = assert(loadfile(sweepRulesDir .. "/" .. name))
            setfenv(chunk, overScripts)
            chunk()
        end
    end
    return overScripts
end

-- A ball in flight: the first delivery of an over, a few frames after the
-- release, its prediction and simulation tasks at work in the scene.
local function ballInFlight()
    local simulation = native.CSimulation()
    local over = overScript().newOver(simulation:editSolidState(), {}, 1)
    for _ = 1, 8 do over:frame() end
    local box = {over.scene}
    local endings = ownerEndings("scene", box)
    endings["collect simulation"] = function()
        simulation = nil
        collectgarbage("collect")
    end
    local related = {over.scene, over.scene.physicsProcess, over.tasks.simulation, over.tasks.prediction}
    return over.ball, endings, related
end

-- Body controllers built by their `construct` over an empty provider.
local kControllerParameters = {animDriveNodeName = "root", turnNodeName = "root", angleGranularity = 8}
local function controllerMakers(makers)
    for name, class in pairs(native) do
        if type(class) == "table" and rawget(class, "construct") and native.CBodyAnimationController
            and name:find("AnimationController$") then
            makers[name] = function()
                local set = native.CBodyAnimationControllerSet()
                local controller = class.construct(name, native.CAnimationProvider(), set, kControllerParameters)
                return controller, ownerEndings("controller set", {set}), {set}
            end
        end
    end
end

-- The holder sweep's makers: the ones above, and objects that need an owner
-- (a ball object in a scene, the scene's tasks), each with the ways to end
-- that owner and what was made with it, used again after it ended.
function holderMakers()
    local makers = sweepMakers()
    makers.CPhysicsScene = function()
        local scene = makeSweepScene()
        return scene
    end
    -- A ball in a scene, every other one in flight.
    local balls = 0
    makers.CBallObject = function()
        balls = balls + 1
        if balls % 2 == 0 then return ballInFlight() end
        local scene, tasks = makeSweepScene()
        local ball = native.CBallObject()
        ball:initialise({ballPredictionTask = tasks.prediction, lowResBallPredictionTask = tasks.lowRes,
                         physicsSimulationTask = tasks.simulation, predictionBufferCapacity = 64,
                         predictionSimulationBufferCapacity = 64, lookAheadPerFrame = 0.1,
                         lowResLookAheadPerFrame = 0.2, pos = native.vec3(0, 2, -8), scale = 1,
                         majorDiameter = 0.072})
        local box = {scene}
        local related = {scene, scene.physicsProcess}
        scene = nil
        local endings = ownerEndings("scene", box)
        endings["remove tasks"] = function()
            for _, task in pairs(tasks) do pcall(function() box[1].physicsProcess:removeTask(task) end) end
        end
        return ball, endings, related
    end
    -- A simulation's solid state, which ends with it.
    makers.CGameEntityManager = function()
        local simulation = native.CSimulation()
        return simulation:editSolidState(), ownerEndings("simulation", {simulation})
    end
    -- Player shapes in the scene's world, a body part built from a skeleton.
    makers.CPlayerCollision = function()
        local scene = makeSweepScene()
        local collision = native.CPlayerCollision(scene.physicsWorld)
        local J = native.CPlayerCollisionJoint
        collision:readConfig({spine = {JointStart = J.Hips, JointEnd = J.Neck, MedianRadius = 0.1,
                                       CollisionEnum = native.CPhysicsEnum.BatterTorso}},
                             {friction = 0.5, restitution = 0.4, collisionType = 12})
        local skeleton = native.CCharacterSkeleton()
        for _, joint in ipairs({{"Hips", 1.0}, {"Neck", 1.5}}) do
            skeleton:addJoint(joint[1])
            skeleton:setJointFrame(joint[1], native.frame.fromQuatPos(native.quat(0, 0, 0, 1),
                                                                      native.vec3(0.1, joint[2], 0)))
        end
        collision:update(1, skeleton, true, true)
        return collision, ownerEndings("scene", {scene}), {scene}
    end
    controllerMakers(makers)
    -- A game scene the sweep's asset manager makes, which unloading ends;
    -- the eighth made before it is unloaded then (a scene is the asset
    -- manager's until unloaded, whoever holds it).
    -- Every other scene holds a model of drawn nodes (the scene tests'
    -- file, copied into the working folder under both names a load
    -- reads), so a function its walks call back can end the model or the
    -- scene under them.
    local scenes, made = 0, setmetatable({}, {__mode = "v"})
    local shadedFile
    local function shadedModel(scene)
        if not shadedFile then
            local source = assert(io.open(sweepSceneDir .. "/drawables.xml", "rb"))
            local text = source:read("*a")
            source:close()
            for _, name in ipairs({"sweep_shaded.xml", "sweep_shaded.gz.pc"}) do
                local out = assert(io.open(name, "wb"))
                out:write(text)
                out:close()
            end
            shadedFile = "sweep_shaded.xml"
        end
        local model = makeAssets():loadModel(shadedFile, true, scene, false)
        makeAssets():waitForAll()
        return model
    end
    makers.CGameScene = function()
        scenes = scenes + 1
        local old = made[scenes % 8]
        if old then pcall(old.unloadScene, old) end
        local scene = makeAssets():createScene(makeNotifier(), makeJobManager(), "sweep" .. scenes)
        made[scenes % 8] = scene
        local box = {scene}
        local endings = ownerEndings("scene", box)
        endings["unload scene"] = function() pcall(function() box[1]:unloadScene() end) end
        if scenes % 2 == 0 then
            local model = {shadedModel(scene)}
            endings["dispose model"] = function() pcall(function() model[1]:dispose() end) end
            endings["dispose model, unload scene"] = function()
                pcall(function() model[1]:dispose() end)
                pcall(function() box[1]:unloadScene() end)
                collectgarbage("collect")
            end
        end
        return scene, endings
    end
    -- A model's shader instance, as its walk hands it out; the model a
    -- scene of its own holds.
    makers.PShaderInstance = function()
        local scene = makers.CGameScene()
        local model = shadedModel(scene)
        local shader
        model:setShaderValues(function(instance) shader = shader or instance end)
        local box = {scene}
        local endings = ownerEndings("scene", box)
        endings["unload scene"] = function() pcall(function() box[1]:unloadScene() end) end
        endings["dispose model"] = function() pcall(function() model:dispose() end) end
        return shader, endings, {model}
    end
    -- A provider over the sweep's animation set; a player animation over
    -- one, in a group of its own, and the commands it makes.
    makers.CAnimationSet = makeAnimationSet
    makers.CAnimationProvider = function()
        local provider = native.CAnimationProvider()
        provider:addAnimationSet(makeAnimationSet())
        return provider
    end
    makers.CPlayerAnimation = function()
        local provider = makers.CAnimationProvider()
        local controllers = native.CBodyAnimationControllerSet()
        local group = native.CAnimationNetworkInstanceGroup(makeJobManager())
        local a = native.CPlayerAnimation()
        a:initialise("sweep", makeNode(), native.vec2(0, 0), native.vec2(0, 1), provider, nil, nil, controllers,
                     native.CJointClassSet(), 1.0)
        a:addToAnimationNetworkInstanceGroup(group)
        local endings = ownerEndings("controller set", {controllers})
        for name, ending in pairs(ownerEndings("group", {group})) do endings[name] = ending end
        return a, endings, {group, provider}
    end
    for name, make in pairs({CBodyCommand = "createBodyCommand", CBlendCommand = "createBlendCommand"}) do
        makers[name] = function()
            local a = makers.CPlayerAnimation()
            local box = {a}
            local command = a[make](a, name == "CBodyCommand" and "walk" or "wave")
            a = nil
            return command, ownerEndings("player", box), {box[1]}
        end
    end
    -- Networks over the program's marshaller, initialised; a barrier and a
    -- large data transfer on one.
    -- One network at a time (each keeps a megabyte of the heap "Global"
    -- until collected), made again once a sweep ended it.
    local network
    makers.CNetwork = function()
        if not (network and pcall(network.sessionTime, network)) then
            network = native.CNetwork(makeMarshaller(), 2, false)
            network:init(1)
        end
        return network
    end
    makers.CBarrier = function()
        local network = makers.CNetwork()
        network:update(1 / 60, native.Time.FromSeconds(10))
        local barrier = native.CBarrier.create(network, native.Time.FromSeconds(1), native.CBarrierData.create())
        return barrier, ownerEndings("network", {network}), {network}
    end
    makers.CLargeDataSerialiser = function()
        local network = makers.CNetwork()
        return native.CLargeDataSerialiser(network, makeMarshaller()), ownerEndings("network", {network}), {network}
    end
    for _, name in ipairs({"CPhysicsSimulationTask", "CBallPredictionTask"}) do
        makers[name] = function()
            local scene, tasks = makeSweepScene()
            local task = name == "CPhysicsSimulationTask" and tasks.simulation or tasks.prediction
            return task, ownerEndings("scene", {scene}), {scene.physicsProcess}
        end
    end
    classMakers(makers, {ownerEndings = ownerEndings})
    return makers
end

-- A maker of views of a fresh record of `class` in a game-state block, a
-- simulation's solid state, which ends with it.
function viewMaker(class)
    local Manager = native.CGameEntityManager
    return function()
        local simulation = native.CSimulation()
        local state = simulation:editSolidState()
        local at = Manager.allocFromGameState(class, state, "viewed")
        local members = {}
        Manager.decorate(members, state, class, nil, "viewed", at)
        local view = members.viewed(state)
        local box = {simulation}
        local endings = ownerEndings("block", box)
        endings["grow block"] = function()
            for k = 1, 4 do pcall(Manager.allocFromGameState, native.CGuidManager, 64, state, "grown" .. k) end
        end
        simulation = nil
        return view, endings
    end
end

-- Views of records in a game-state block: for every class that can be built
-- in a block, a maker answering a view of a fresh one, with the ways to end
-- it: growing the block (it moves), disposing the block, letting it go.
function sweepViews()
    local views = {}
    local names = {}
    for name, value in pairs(native) do
        if type(value) == "table" and rawget(value, "__classinfo") ~= nil and type(name) == "string" then
            names[#names + 1] = name
        end
    end
    table.sort(names)
    for _, name in ipairs(names) do
        local make = viewMaker(native[name])
        if pcall(make) then views[name] = make end
    end
    return views
end

-- The bound classes the sweeps cannot make live yet, each waiting for a
-- maker. A class natives never hand to scripts is not
-- registered to Lua, so no sweep meets it (the closures a sequence makes of
-- a script's functions). The holder sweep's test fails on a class without a
-- live instance that is not here, and on one here that has become live.
sweepWithoutMakerYet = {
    -- Club list rows have no constructor: the club manager's fill makes them
    -- natively and nothing hands one to scripts.
    CClubMenuItem = true,
    -- Brackets are filled by the competition code, natively; it is not built yet.
    CKnockoutItem = true,
    -- The simple sound player's queue entries: no call hands one to scripts.
    CSimpleSound = true,
    -- Functions on the class only: it has no instances.
    CMemory = true,
    -- The developer sync client exists only beside a sync server, and no
    -- getter hands it to scripts yet.
    CQvSyncClient = true,
    -- Only the cloud title data hands one out, and this application makes none.
    CStringVerificationWhitelist = true,
    -- The application publishes its name without an object; scripts make none.
    CloudStorageTitleData = true,
    -- A class name for scripts; nothing makes one on this platform.
    CLeaderboardReportStatsJob = true,
}
