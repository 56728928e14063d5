-- The frame renderer's smoke run: the engine state of the test configuration
-- "render_smoke". It builds the in-game frame renderer with a culling stage
-- over a game scene of its own and the post-processing library, renders
-- frames while the camera moves past the scene, disposes everything, writes
-- its result file and ends the program.
--
-- Options (strings): "renderframes", how many frames to render (default 30);
-- "renderscene", a model file placed in the scene (without it the scene is
-- empty); "renderresult", the result file to write; "renderdof" and
-- "renderbloom", the graphics settings' "dof" and "bloom" for the run (both
-- 0 draw the reduced pass list; left as configured when absent);
-- "renderflare", a shader group of the scene whose instances the lens flare
-- tests and draws (none when absent).
--
-- The renderer is given the image chain: post z-fog, tone mapping, bloom,
-- depth of field and the lens flare. The post-processing
-- passes load from "shaders/kupostprocessing.shader.pc.zada"; a run without
-- that file ends with a Lua error before its first frame.
--
-- The result file: "frames=" rendered, "width=" and "height=" of the
-- passes, "model=" 1 when a model was placed, "disposed=1".

_BOOT = "newRenderSmokeState"

local N = native
local RenderSmokeState = import("core.foundation.class").class()

local kShaders = "shaders/kupostprocessing.shader.pc.zada"

function newRenderSmokeState()
    local self = setmetatable({}, RenderSmokeState)
    N.CLuaState.init(self)
    return self
end

local function say(text)
    io.stderr:write("render_smoke: " .. text .. "\n")
end

function RenderSmokeState:enter(stateMachine, engine, time, options, extra)
    self.options = options or {}
    self.engine = engine
    self.frames = 0
    self.limit = tonumber(self.options.renderframes or "30")
    assert(self.limit ~= nil and self.limit >= 1, "the option renderframes takes a count from 1")
    assert(engine:fileExists(kShaders), "render_smoke needs the pass library's shaders " .. kShaders)

    local assets = N.getAssetManager()
    local notifier = N.getAssetNotifier()
    self.renderInterface = N.getRenderInterface()
    self.width, self.height = self.renderInterface:getScreenResolution()
    local pool = N.getRendertargetPool()

    self.scene = assets:createScene(notifier, N.getJobManager(), "render_smoke")
    -- The cull's filter marks the nodes the scene gains from here on.
    self.culling = N.CCullingStage()
    self.culling:registerWithScene(self.scene)
    local sceneFile = self.options.renderscene
    if sceneFile ~= nil and sceneFile ~= "" then
        self.model = assets:loadModel(sceneFile, true, self.scene, false)
    end
    self.post = N.CPostProcessing(self.renderInterface, assets, notifier, nil, pool, self.width, self.height)
    -- The pass library draws once its shaders have loaded, the scene once
    -- its model has.
    assets:waitForAll()
    if self.model then self.scene:setStage(self.model, "renderstage.environment") end
    self.post:initializeTargets()

    local graphics = N.getGraphicsSettings()
    for option, field in pairs({renderdof = "dof", renderbloom = "bloom"}) do
        if self.options[option] ~= nil then
            local value = tonumber(self.options[option])
            assert(value ~= nil, "the option " .. option .. " takes a quality from 0 to 2")
            graphics[field] = value
        end
    end
    local textures = N.getTextureManager()
    self.fog = N.CPostZFogStage(0, 1, 0)
    self.toneMap = N.CToneMapStage(graphics, textures, "data/blobs/textures/global/white")
    self.bloom = N.CBloomStage(graphics)
    self.dof = N.CDofStage(graphics)
    self.flare = N.CPizazzStage(textures, 8)
    local flareGroup = self.options.renderflare
    if flareGroup ~= nil and flareGroup ~= "" then
        self.flare:addOcclusionTestShaderName(flareGroup)
        self.flare:addPizazzShaderName(flareGroup)
    end
    self.flare:registerWithCullingStage(self.culling)
    self.flare:registerWithScene(self.scene)

    self.renderer = N.CRenderer()
    self.renderer:setCulling(self.culling)
    self.renderer:setRenderTargetPool(pool)
    self.renderer:setPostProcessing(self.post)
    self.renderer.graphicsSettings = graphics
    self.renderer:setPostZFogStage(self.fog)
    self.renderer:setToneMapStage(self.toneMap)
    self.renderer:setBloomStage(self.bloom)
    self.renderer:setDofStage(self.dof)
    self.renderer:setPizazzStage(self.flare)

    self.camera = N.CCamera()
    self.camera.near = 0.5
    self.camera.far = 500
    say("built: " .. self.width .. "x" .. self.height .. (self.model and " with " .. sceneFile or ""))
end

-- The camera slides sideways past the scene's origin, always looking at it.
function RenderSmokeState:aim()
    local x = -4 + 8 * self.frames / self.limit
    local length = math.sqrt(x * x + 2 * 2 + 10 * 10)
    self.camera:set(N.vec3(x, 2, -10), N.vec3(-x / length, -2 / length, 10 / length), N.vec3(0, 1, 0))
end

function RenderSmokeState:dispose()
    self.renderer:dispose()
    self.flare:dispose()
    self.toneMap:dispose()
    self.post:dispose()
    self.culling:deregisterFromScene(self.scene)
    self.culling:dispose()
    if self.model then self.model:dispose() end
    self.scene:unloadScene()
    self.renderer, self.post, self.culling, self.model, self.scene = nil, nil, nil, nil, nil
    self.fog, self.toneMap, self.bloom, self.dof, self.flare = nil, nil, nil, nil, nil
end

function RenderSmokeState:update(stateMachine, engine, time, dt)
    if self.frames < self.limit then
        self:aim()
        -- The scene's world transforms and bounds, which the cull reads.
        self.scene:updateMatrixManager()
        self.renderer:render(self.renderInterface, self.camera)
        self.frames = self.frames + 1
        return
    end
    self:dispose()
    local result = self.options.renderresult
    if result ~= nil and result ~= "" then
        engine:fileCreate(result, "frames=" .. self.frames .. "\n"
            .. "width=" .. self.width .. "\n" .. "height=" .. self.height .. "\n"
            .. "model=" .. (self.options.renderscene and self.options.renderscene ~= "" and 1 or 0) .. "\n"
            .. "disposed=1\n")
    end
    say("done: " .. self.frames .. " frames")
    N.exitToOS()
end

function RenderSmokeState:exit(engine, changing)
    if self.renderer then self:dispose() end
    self.options = nil
end
