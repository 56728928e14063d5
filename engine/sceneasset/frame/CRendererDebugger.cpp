/*
 * Collects snapshots of render targets during a frame and draws them as a column of labelled
 * tiles, the picture on the left and its alpha beside it. The frame side calls beginView first,
 * which points a reusable context at the view's render interface and pass library; captureStep and
 * the labelled capture then work through that context. A copied snapshot takes a fitting texture
 * from the idle pool or creates one, and stays in the capture list until clear returns it to the
 * pool. Textures added by reference share that list but are never pooled. Captures add up over
 * several views until clear, and render only reads them.
 */
#include "engine/sceneasset/frame/CRendererDebugger.h"

#include "engine/core/base/paLog.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/text/CTextManager.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/sceneasset/frame/IFramePassLibrary.h"

#include <algorithm>
#include <cstdio>

// The view's render interface and pass library as a capture context.
class CRendererDebugger::FrameContext final : public IRendererDebugContext {
public:
    // Both pointers are borrowed and replaced by each beginView; the context itself is kept
    // between views.
    CRenderInterface* renderInterface = nullptr;
    IFramePassLibrary* library = nullptr;

    CTexture2* currentColour() override { return renderInterface ? renderInterface->getColourTarget() : nullptr; }
    // Both outputs are nulled first, so a missing back end or a failed query gives null instead of
    // a stale pointer.
    void getTargets(PTexture** colour, PTexture** depth) override
    {
        *colour = nullptr;
        *depth = nullptr;
        PD3DRenderInterface* backEnd = renderInterface ? renderInterface->getBackEnd() : nullptr;
        if (!backEnd)
            return;
        PBoundTarget bound{};
        if (backEnd->getRenderTarget(0, &bound) == kPOk)
            *colour = bound.texture;
        if (backEnd->getDepthTarget(&bound) == kPOk)
            *depth = bound.texture;
    }
    void setTargets(PTexture* colour, PTexture* depth) override { bindRenderTargets(renderInterface, colour, depth); }
    void copy(CTexture2* destination, CTexture2* source, bool) override
    {
        // The pass library's copy has no switch.
        if (library)
            library->copyTexture(destination, source);
    }
};

// The shift is stored as given; captureSize limits it at each use.
CRendererDebugger::CRendererDebugger(paTextureManager* textures, CTextManager* text, int32_t sizeShift)
    : m_textures(textures), m_text(text), m_shift(sizeShift)
{
}

// Defined here, where FrameContext is a complete type, because the unique_ptr has to delete it.
// Textures are unloaded by dispose, not here.
CRendererDebugger::~CRendererDebugger() = default;

// With a shift of 2, 1280 becomes 320, while 3 becomes 0 and is raised to 1. The shift is held
// within 0 to 30 because a negative or too large shift count is undefined in C++.
int32_t CRendererDebugger::captureSize(int32_t sourceSize, int32_t shift)
{
    // Shifts past the width of the value leave nothing but the minimum.
    const int32_t s = shift < 0 ? 0 : (shift > 30 ? 30 : shift);
    return std::max(1, sourceSize >> s);
}

// The column is divided as if it held at least five captures: on a height of 720, one to five
// captures get 144 pixels each and ten get 72. The minimum also avoids dividing by a zero count.
int32_t CRendererDebugger::rowHeight(int32_t height, int32_t count) { return height / std::max(5, count); }

// A tile is one pixel shorter than its row, which leaves a gap. With a row of 144, a 1280x720
// texture is 143 tall and 254 wide: the picture spans x 0 to 254, the alpha 255 to 509, and index
// 2 starts at y 288.
void CRendererDebugger::tilesOf(int32_t index, int32_t row, int32_t textureWidth, int32_t textureHeight,
                                Tile* picture, Tile* alpha)
{
    const float top = float(index * row);
    const float bottom = top + float(row - 1);
    const float w = textureHeight > 0 ? float(int32_t(float(textureWidth) / float(textureHeight) * float(row - 1)))
                                      : 0.0f;
    *picture = Tile{0.0f, top, w, bottom};
    *alpha = Tile{w + 1.0f, top, 2.0f * w + 1.0f, bottom};
}

// The bound targets are read before the copy and set again after it, so the frame goes on drawing
// where it was.
void CRendererDebugger::capture(CTexture2* source, const char* name, IRendererDebugContext* context, bool flag)
{
    if (!m_enabled || !m_textures || !source || !context)
        return;
    PTexture* colour = nullptr;
    PTexture* depth = nullptr;
    context->getTargets(&colour, &depth);
    const int32_t width = captureSize(source->getWidth(), m_shift);
    const int32_t height = captureSize(source->getHeight(), m_shift);
    CTexture2* texture = nullptr;
    // A fit needs equal width and height. The hit is replaced by the last entry, which is cheap
    // and allowed because the pool's order has no meaning.
    for (size_t i = 0; i < m_pool.size(); ++i) {
        if (m_pool[i]->getWidth() == width && m_pool[i]->getHeight() == height) {
            texture = m_pool[i];
            m_pool[i] = m_pool.back();
            m_pool.pop_back();
            break;
        }
    }
    if (!texture) {
        char text[48];
        std::snprintf(text, sizeof text, "renderdebug%i", int(m_captures.size() + m_pool.size()));
        CTextureParams params;
        params.name = paString::fromCString(text);
        params.width = width;
        params.height = height;
        params.format = source->getFormat();
        params.isRenderTarget = true;
        texture = m_textures->create(params);
        // A failed creation leaves before the copy, so nothing is listed and there are no targets
        // to put back.
        if (!texture)
            return;
    }
    // The flag arrives inverted as the copy's switch; the frame's own context ignores it.
    context->copy(texture, source, !flag);
    context->setTargets(colour, depth);
    m_captures.push_back(Capture{texture, false, paString::fromCString(name ? name : "")});
}

// The colour target is looked up at the moment of the call; if there is none, capture drops the
// request.
void CRendererDebugger::captureCurrent(const char* name, IRendererDebugContext* context, bool flag)
{
    if (!m_enabled || !context)
        return;
    capture(context->currentColour(), name, context, flag);
}

// Only the pointer is kept, so the tile shows what the texture holds when render draws it, and the
// texture must live until the next clear.
void CRendererDebugger::addTexture(const char* name, CTexture2* texture)
{
    if (!m_enabled || !texture)
        return;
    m_captures.push_back(Capture{texture, true, paString::fromCString(name ? name : "")});
}

// Has to run before captureStep or the labelled capture: until the first call the context is null
// and both do nothing.
void CRendererDebugger::beginView(CRenderInterface* renderInterface, IFramePassLibrary* library)
{
    if (!m_frame)
        m_frame = std::make_unique<FrameContext>();
    m_frame->renderInterface = renderInterface;
    m_frame->library = library;
}

void CRendererDebugger::captureStep(const char* label) { captureCurrent(label, m_frame.get(), false); }

void CRendererDebugger::capture(const char* label, CTexture2* texture) { capture(texture, label, m_frame.get(), false); }

void CRendererDebugger::clear()
{
    for (Capture& c : m_captures)
        if (!c.borrowed)
            m_pool.push_back(c.texture);
    m_captures.clear();
}

// clear comes first so that textures still listed as captures are pooled and unloaded with the
// rest. The null m_textures is what marks the object as disposed and stops later copies.
void CRendererDebugger::dispose()
{
    clear();
    for (CTexture2* texture : m_pool)
        texture->unload();
    m_pool.clear();
    m_textures = nullptr;
    m_text = nullptr;
}

// The enabled switch is not asked here: captures already taken stay visible after disabling, until
// clear. Tile pixels are divided by the back buffer size to give the 0 to 1 positions the quad
// uses.
void CRendererDebugger::render(CRenderInterface* renderInterface)
{
    if (!renderInterface || m_captures.empty())
        return;
    int32_t w = 0, h = 0;
    renderInterface->getBackBufferSize(&w, &h);
    if (w <= 0 || h <= 0)
        return;
    const int32_t row = rowHeight(h, int32_t(m_captures.size()));
    const float fw = float(w), fh = float(h);
    paScreenTexture quad(renderInterface->getBackEnd());
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < m_captures.size(); ++i) {
        const Capture& c = m_captures[i];
        Tile picture, alpha;
        tilesOf(int32_t(i), row, c.texture->getWidth(), c.texture->getHeight(), &picture, &alpha);
        quad.reset();
        quad.texture = c.texture;
        quad.setRect(picture.x0 / fw, picture.y0 / fh, picture.x1 / fw, picture.y1 / fh);
        quad.setColour(vec4(1.0f, 1.0f, 1.0f, 1.0f));
        quad.draw();
        // Reset again so that the alpha quad starts from defaults, as the next capture's picture
        // quad does after textureAlpha was set.
        quad.reset();
        quad.texture = c.texture;
        quad.setRect(alpha.x0 / fw, alpha.y0 / fh, alpha.x1 / fw, alpha.y1 / fh);
        quad.setColour(vec4(0.0f, 0.0f, 0.0f, 1.0f));
        quad.textureAlpha = true;
        quad.draw();
        if (m_text)
            m_text->queueText(c.name.c_str(), 10.0f / fw, (picture.y0 + 10.0f) / fh, 1.0f, 1.0f, 0.0f, kWhite);
    }
}

// ---------------------------------------------------------------- Lua class "CRendererDebugger"

namespace {

bool isDisposedLua(const CRendererDebugger& self) { return self.isDisposed(); }
bool enabledOf(const CRendererDebugger& self) { return self.isEnabled(); }
void setEnabledLua(CRendererDebugger& self, bool on) { self.setEnabled(on); }

} // namespace

paLuaClassInfo g_CRendererDebuggerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRendererDebugger, g_CRendererDebuggerRegistration);

void luaRegisterCRendererDebugger(paLuaTableScope& scope)
{
    luaBeginClass<CRendererDebugger>(scope, "CRendererDebugger")
        .ownedConstructor<paTextureManager*, CTextManager*, int32_t>()
        .method("dispose", &CRendererDebugger::dispose)
        .method("clear", &CRendererDebugger::clear)
        .method("render", &CRendererDebugger::render)
        .property("isDisposed", &isDisposedLua)
        .property("enabled", &enabledOf, &setEnabledLua);
}
