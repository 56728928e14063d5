/*
 * Puts a Direct3D 9 style back end on top of a window's graphics device and forwards scene,
 * target, viewport, clear and marker calls to it. create has to succeed before drawing calls reach
 * a back end; until then they mostly just update counters and recorded state. The first interface
 * created successfully becomes the primary one, shared through an atomic pointer that the static
 * lookups read. Free functions at the end reset render state and bind targets for callers that
 * hold a renderer or back end pointer.
 */
#include "engine/render/device/CRenderInterface.h"

#include "engine/core/base/paLog.h"
#include "engine/render/device/paWindow.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "platform/gfx/gl/gl_device.h"

namespace {
// Set by the first interface made, cleared when it goes.
CRenderInterface* s_primary = nullptr;
// Kept for the frame renderer's callers; nothing reads it to decide.
bool s_fullViewportFlag = false;
} // namespace

CRenderInterface::CRenderInterface() = default;

CRenderInterface::~CRenderInterface()
{
    CRenderInterface* self = this;
    // Clears the pointer only if it still names this object, so destroying a secondary interface
    // leaves the primary in place. It runs before the back end goes, so later lookups no longer
    // find this one. A failed exchange overwrites self, hence the local copy.
    __atomic_compare_exchange_n(&s_primary, &self, static_cast<CRenderInterface*>(nullptr), false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    if (m_backEnd) {
        m_backEnd.reset();
        paLogLine("renderer: Direct3D 9 back end destroyed");
    }
}

// Ids belong to back ends, not to this class. One that resolves to a back end other than the
// primary's gives null, as do 0 and negative ids.
CRenderInterface* CRenderInterface::findById(int32_t id)
{
    CRenderInterface* primary = __atomic_load_n(&s_primary, __ATOMIC_ACQUIRE);
    if (id <= 0 || !primary || !primary->m_backEnd)
        return nullptr;
    PRenderInterface* found = PRenderInterface::findById(uint32_t(id));
    return found && found == primary->m_backEnd.get() ? primary : nullptr;
}

// 0 stands for no primary, which findById in turn answers with null.
int32_t CRenderInterface::primaryId()
{
    CRenderInterface* primary = __atomic_load_n(&s_primary, __ATOMIC_ACQUIRE);
    return primary && primary->m_backEnd ? int32_t(primary->m_backEnd->getId()) : 0;
}

// Works once per object: a second call after success returns false. After a failure m_created is
// still false, so the call can be repeated; if the back end was what failed, m_window stays set
// and present still reaches the window.
bool CRenderInterface::create(paWindow* window, const CDisplayInfo& info)
{
    (void)info;
    if (!window || m_created)
        return false;
    plat::gfx::Device* device = window->getDevice();
    if (!device) {
        paLogLine("renderer: the window has no graphics device");
        return false;
    }
    m_window = window;
    plat::gfx::DisplayMode deviceMode{};
    device->getDisplayMode(&deviceMode);
    paLogLine("renderer: %s graphics device, back buffer %ux%u", plat::gfx::glChosen() ? "OpenGL" : "headless",
              deviceMode.width, deviceMode.height);
    // Kept in a member so that the raw pointer given to initialise stays valid after this function
    // returns.
    m_record = std::make_unique<PD3DDeviceRecord>(PD3DDeviceRecord{window->getHandle(), device, 0});
    m_backEnd = std::make_unique<PD3DRenderInterface>();
    if (m_backEnd->initialise(m_record.get()) != kPOk) {
        paLogLine("renderer: the Direct3D 9 back end did not initialise");
        m_backEnd.reset();
        return false;
    }
    // Not fatal: a missing null pixel program is logged and creation goes on.
    if (!m_backEnd->bindNullPixelProgram())
        paLogLine("renderer: no null pixel program yet");
    paLogLine("renderer: Direct3D 9 back end %u initialised", m_backEnd->getId());
    m_created = true;
    CRenderInterface* none = nullptr;
    // Succeeds only while there is no primary. Coming after initialisation, the release half of
    // the exchange lets a thread that loads the pointer with acquire see the finished back end.
    // When the primary is destroyed, an interface already created is not promoted; the next
    // successful create fills the place.
    __atomic_compare_exchange_n(&s_primary, &none, this, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    return true;
}

plat::gfx::Device* CRenderInterface::getDevice() const { return m_window ? m_window->getDevice() : nullptr; }

// The count rises even without a window, so it tells calls made, not frames shown.
void CRenderInterface::present()
{
    ++m_presentCount;
    if (m_window)
        m_window->present();
}

void CRenderInterface::windowToScreen(float* x, float* y) const
{
    if (m_backEnd)
        m_backEnd->mapWindowToVirtualScreen(x, y);
}

// Without a primary the coordinates stay as the caller set them.
void CRenderInterface::primaryWindowToScreen(float* x, float* y)
{
    if (const CRenderInterface* primary = findById(primaryId()))
        primary->windowToScreen(x, y);
}

// The scene is opened first because clear reaches the back end only while it is in a scene.
void CRenderInterface::beginScene(bool clearFirst)
{
    ++m_sceneCount;
    if (m_backEnd)
        m_backEnd->beginScene(0);
    if (clearFirst)
        clear(kClearTarget);
}

void CRenderInterface::endScene()
{
    ++m_endSceneCount;
    if (m_backEnd)
        m_backEnd->endScene();
}

void CRenderInterface::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_viewport = Viewport{x, y, width, height};
    if (m_backEnd)
        m_backEnd->setViewport(x, y, width, height);
}

// The count and the flags are recorded as passed, even when nothing is cleared. Bits outside
// kClearAll are masked off, and the colour is sent just before each clear, so changes to
// m_clearValues take effect at the next one.
void CRenderInterface::clear(uint32_t flags)
{
    ++m_clearCount;
    m_lastClearFlags = flags;
    if (m_backEnd && (flags & kClearAll) != 0 && m_backEnd->inScene()) {
        m_backEnd->setClearColor(m_clearValues[0], m_clearValues[1], m_clearValues[2], m_clearValues[3]);
        m_backEnd->clear(flags & kClearAll);
    }
}

void CRenderInterface::markerPush(const char* name)
{
    ++m_markerDepth;
    if (m_backEnd)
        m_backEnd->beginMarker(name);
}

void CRenderInterface::markerPop()
{
    // Keeps the depth from going below zero and the back end from getting an end without a begin.
    // After push, pop, pop the second pop is dropped; only the first such case is logged.
    if (m_markerDepth == 0) {
        if (!m_unbalancedMarkerLogged)
            paLogLine("renderer: a marker ended with none open was ignored");
        m_unbalancedMarkerLogged = true;
        return;
    }
    --m_markerDepth;
    if (m_backEnd)
        m_backEnd->endMarker();
}

float CRenderInterface::getDefaultAspect() const
{
    int32_t width = 0, height = 0, third = 0;
    if (m_backEnd)
        m_backEnd->getTargetSize(&width, &height, &third);
    // A target of 1920 by 1080 gives about 1.78; without a back end the height stays 0 and the
    // result is 1.
    return height > 0 ? float(width) / float(height) : 1.0f;
}

void CRenderInterface::getScreenResolution(int32_t* width, int32_t* height) const
{
    *width = m_window ? m_window->getDisplayInfo().outputWidth : 0;
    *height = m_window ? m_window->getDisplayInfo().outputHeight : 0;
}

void CRenderInterface::getBackBufferSize(int32_t* width, int32_t* height) const
{
    getScreenResolution(width, height);
    // One unusable dimension replaces both, so width and height come from the same source: 1920 by
    // 0 is discarded as a whole.
    if (*width <= 0 || *height <= 0) {
        *width = getScreenWidth();
        *height = getScreenHeight();
    }
}

// Call it inside a scene, or the targets are bound but not cleared. A null depth selects the back
// end's default depth target instead of leaving the previous one bound.
void CRenderInterface::beginTarget(PTexture* colour, PTexture* depth)
{
    if (m_backEnd) {
        m_backEnd->setRenderTarget(0, colour, 0, 0);
        m_backEnd->setDepthTarget(depth ? depth : m_backEnd->defaultDepthTarget(), 0, 0);
    }
    setClearValues(0.0f, 0.0f, 0.0f, 0.0f);
    clear(kClearAll);
}

void CRenderInterface::endTarget()
{
    if (m_backEnd)
        m_backEnd->resetRenderTargets();
}

void resetRenderStateDefaults(PRenderInterface* r)
{
    if (!r)
        return;
    // Codes for different parameters share values, such as kAlways and kInvSrcAlpha at 7, so they
    // are not interchangeable by meaning.
    constexpr int32_t kAlways = 7, kLess = 1, kSrcAlpha = 6, kInvSrcAlpha = 7, kOne = 1, kSolid = 2;
    r->setAlphaTest(false, kAlways, 0.0f);
    r->setAlphaToCoverage(false);
    r->setBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
    r->setBlendEquation(0, 0);
    r->setBlendFunc(false, kSrcAlpha, kInvSrcAlpha);
    r->setBlendFuncSeparate(false, kSrcAlpha, kInvSrcAlpha, kSrcAlpha, kInvSrcAlpha);
    r->setCullFace(0);
    r->setColorMask(true, true, true, true);
    r->setDepthTest(false, kLess);
    r->setDepthMask(false);
    r->setFillMode(kSolid);
    const PRenderInterface::StencilSide side{kAlways, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0};
    r->setStencil(false, side);
    r->setStencilSeparate(false, side, side);
    // Has to follow the earlier setBlendFunc call: these arguments, true with kOne twice, are the
    // last ones that setter receives here.
    r->setBlendFunc(true, kOne, kOne);
}

// Unlike beginTarget, a null texture leaves its binding untouched, and nothing is cleared.
void bindRenderTargets(CRenderInterface* renderer, PTexture* colour, PTexture* depth)
{
    PD3DRenderInterface* backEnd = renderer ? renderer->getBackEnd() : nullptr;
    if (!backEnd)
        return;
    if (colour)
        backEnd->setRenderTarget(0, colour, 0, 0);
    if (depth)
        backEnd->setDepthTarget(depth, 0, 0);
}

void setFullViewport(CRenderInterface* renderer, int32_t width, int32_t height)
{
    if (renderer)
        renderer->setViewport(0, 0, width, height);
}

// The flag is shared by the whole process; the first argument is ignored, and setFullViewport
// neither reads nor sets it.
void setFullViewportFlag(void*, bool flag) { s_fullViewportFlag = flag; }
bool getFullViewportFlag() { return s_fullViewportFlag; }
