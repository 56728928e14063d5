/*
 * Keeps coloured quads and laid-out text labels and draws them together, quads first and text
 * after. initialise has to come first: it provides the buffers, the labels and the watched font
 * renderer and draw aide. The setters then edit the stored state and render draws from it. All
 * labels share one glyph buffer, each holding one unbroken range, so code that adds or removes
 * glyphs must keep the ranges right. Members take 0-based indices without checking them, while the
 * script functions take 1-based ones and check them first.
 */
#include "engine/ui/batch/CGameUIBatchLayer.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/ui/batch/paUiRenderStates.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextSink.h"
#include "engine/ui/paUiTextures.h"

CGameUIBatchLayer::CGameUIBatchLayer() = default;

// A layer dropped live gives its reference back too, rather than leaking it.
CGameUIBatchLayer::~CGameUIBatchLayer() { releaseUiTexture(m_texture); }

// May be called again on a live layer. Storage only grows: asking for 50 glyphs when there is room
// for 100 keeps the 100, and existing labels and quads keep their contents. The textures and the
// aide are used at once and must not be null. aaWidth is taken from the aide again, replacing a
// value set earlier.
void CGameUIBatchLayer::initialise(paTextureManager* textures, CFontRenderer* fonts, CTextureDrawAide* aide,
                                   int32_t glyphCapacity, int32_t labelCount, int32_t quadCount)
{
    replaceUiTexture(m_texture, textures->load(kWhiteTexture));
    m_fonts.reset(fonts);
    m_aide.reset(aide);
    aaWidth = aide->getFontAliasSharpness();
    // Quads are copied in their old order, so the ranges held by the labels, which are indices and
    // not pointers, stay valid in the new buffer. The copy fits because the new capacity is larger
    // than the old one.
    if (!m_glyphs || m_glyphs->getCapacity() < glyphCapacity) {
        auto grown = std::make_unique<paGlyphQuadBuffer>(glyphCapacity);
        if (m_glyphs)
            for (int32_t i = 0; i < m_glyphs->getCount(); ++i)
                *grown->add() = (*m_glyphs)[i];
        m_glyphs = std::move(grown);
    }
    // Two places are enough: setLabelPosition lays out one glyph at the old position and one at
    // the new.
    if (!m_reference)
        m_reference = std::make_unique<paGlyphQuadBuffer>(2);
    if (int32_t(m_labels.size()) < labelCount)
        m_labels.resize(size_t(labelCount));
    // The batch arrays are sized with the quads so that render need not allocate them. A quad
    // takes two values in each coordinate array and four in the colours: 3 quads need 6 and 12.
    if (int32_t(m_quads.size()) < quadCount) {
        m_quads.resize(size_t(quadCount));
        const size_t pairs = m_quads.size() * 2;
        m_batchX.resize(pairs);
        m_batchY.resize(pairs);
        m_batchS.resize(pairs);
        m_batchT.resize(pairs);
        m_batchColours.resize(m_quads.size() * 4);
    }
    ++m_changeCount;
}

// m_texture marks a layer in use, so one without it has nothing to give back. Labels and glyphs
// must go together, since the labels hold ranges of the glyph buffer. With the lists empty, a
// later initialise sizes them anew.
void CGameUIBatchLayer::dispose()
{
    if (!m_texture)
        return;
    releaseUiTexture(m_texture);
    m_glyphs.reset();
    m_reference.reset();
    m_screen.reset();
    m_labels = {};
    m_quads = {};
    m_batchX = m_batchY = m_batchS = m_batchT = m_batchColours = {};
    m_aide.reset(nullptr);
    m_fonts.reset(nullptr);
}

int32_t CGameUIBatchLayer::glyphCount() const { return m_glyphs ? m_glyphs->getCount() : 0; }

// Takes a label's glyphs out of the shared buffer and closes the gap in the other labels' ranges.
// With ranges starting at 0, 3 and 5, removing the middle label's two glyphs moves the third start
// from 5 to 3. The start of an empty label may shift too, which is harmless because setLabel sets
// it before use.
void CGameUIBatchLayer::removeGlyphs(Label& label)
{
    if (label.glyphCount == 0)
        return;
    const int32_t start = label.glyphStart, count = label.glyphCount;
    m_glyphs->removeRange(start, count);
    for (Label& other : m_labels)
        if (&other != &label && other.glyphStart >= start)
            other.glyphStart -= count;
    label.glyphCount = 0;
}

// Replaces the label's text. The old glyphs are removed first and the new ones go at the buffer's
// end, which keeps the range unbroken. align is the share of the width left of x: at x 100 and
// width 40, 0.5 starts the text at 80. The result is the text's box as left, top, right and
// bottom. The font renderer must be alive.
vec4 CGameUIBatchLayer::setLabel(int32_t index, const char* text, float scaleX, float scaleY, float x, float y,
                                 const vec4& colour, float align)
{
    Label& label = m_labels[size_t(index)];
    removeGlyphs(label);
    label.glyphStart = m_glyphs->getCount();
    CFontRenderer* fonts = m_fonts.get();
    const paTextMetrics size = fonts->measureText(text, 0.0f, 0.0f, scaleX, scaleY, nullptr, false);
    const float left = x - size.width * align;
    const float rgba[4] = {colour.x, colour.y, colour.z, colour.w};
    fonts->renderTextInto(*m_glyphs, text, left, y, scaleX, scaleY, 0.0f, rgba, nullptr, false);
    // Counted from the buffer rather than from the text, so the range covers exactly the quads
    // that were added.
    label.glyphCount = m_glyphs->getCount() - label.glyphStart;
    label.colour = colour;
    label.x = x;
    label.y = y;
    label.scaleX = scaleX;
    label.scaleY = scaleY;
    label.align = align;
    ++m_changeCount;
    return vec4(left + size.x, y + size.y - size.height, left + size.x + size.width, y + size.y);
}

// Shifts the existing glyphs instead of laying the text out again, as setLabel does not keep the
// text. Alignment needs no new sum, because the width is unchanged and its offset is the same at
// both places.
void CGameUIBatchLayer::setLabelPosition(int32_t index, float x, float y)
{
    Label& label = m_labels[size_t(index)];
    if (label.glyphCount > 0) {
        // The glyphs' offset from the pen is the font's: laying one glyph out
        // at both places gives the exact move of every corner.
        static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        m_reference->clear();
        CFontRenderer* fonts = m_fonts.get();
        fonts->renderTextInto(*m_reference, "M", label.x, label.y, label.scaleX, label.scaleY, 0.0f, kWhite,
                              nullptr, false);
        fonts->renderTextInto(*m_reference, "M", x, y, label.scaleX, label.scaleY, 0.0f, kWhite, nullptr, false);
        // Quad 0 is the old place and quad 1 the new one. If x0 goes from 12.5 to 20.5, all the
        // label's glyphs move by 8 and keep their widths.
        if (m_reference->getCount() == 2) {
            const float dx = (*m_reference)[1].x0 - (*m_reference)[0].x0;
            const float dy = (*m_reference)[1].y0 - (*m_reference)[0].y0;
            for (int32_t i = label.glyphStart; i < label.glyphStart + label.glyphCount; ++i) {
                paGlyphQuad& glyph = (*m_glyphs)[i];
                glyph.x0 += dx;
                glyph.x1 += dx;
                glyph.y0 += dy;
                glyph.y1 += dy;
            }
        }
        ++m_changeCount;
    }
    label.x = x;
    label.y = y;
}

// The colour is stored in each glyph quad, so it is rewritten there without a new layout. An empty
// label only remembers it.
void CGameUIBatchLayer::setLabelColour(int32_t index, const vec4& colour)
{
    Label& label = m_labels[size_t(index)];
    if (label.glyphCount > 0) {
        for (int32_t i = label.glyphStart; i < label.glyphStart + label.glyphCount; ++i) {
            float* c = (*m_glyphs)[i].colour;
            c[0] = colour.x;
            c[1] = colour.y;
            c[2] = colour.z;
            c[3] = colour.w;
        }
        ++m_changeCount;
    }
    label.colour = colour;
}

// The rectangle holds two corners, not a corner and a size: (10, 20, 110, 70) is 100 wide and 50
// high.
void CGameUIBatchLayer::setQuad(int32_t index, const vec4& rectangle, const vec4& colour)
{
    Quad& quad = m_quads[size_t(index)];
    quad.colour = colour;
    quad.x1 = rectangle.x;
    quad.y1 = rectangle.y;
    quad.x2 = rectangle.z;
    quad.y2 = rectangle.w;
    ++m_changeCount;
}

// A target is bound before its size is read, since the render states are set up from that size. A
// target the caller has already bound is kept.
void CGameUIBatchLayer::render(CRenderInterface* renderInterface)
{
    PD3DRenderInterface* backEnd = renderInterface->getBackEnd();
    if (!backEnd || !m_texture)
        return;
    PBoundTarget bound{nullptr, 0, 0};
    backEnd->getRenderTarget(0, &bound);
    if (!bound.texture)
        backEnd->setRenderTarget(0, backEnd->defaultColourTarget(), 0, 0);
    int32_t width = 0, height = 0, third = 0;
    backEnd->getTargetSize(&width, &height, &third);
    applyUiRenderStates(backEnd, width, height);

    if (!m_quads.empty()) {
        // Made at the first draw because the back end is only known here.
        if (!m_screen)
            m_screen = std::make_unique<paScreenTexture>(backEnd);
        m_screen->reset();
        m_screen->texture = m_texture;
        // Every quad goes into the batch, whether it was set or not, and spans the texture from 0
        // to 1 both ways. Quad 2 fills coordinates 4 and 5 and colours 8 to 11.
        for (size_t i = 0; i < m_quads.size(); ++i) {
            const Quad& q = m_quads[i];
            m_batchX[2 * i] = q.x1;
            m_batchX[2 * i + 1] = q.x2;
            m_batchY[2 * i] = q.y1;
            m_batchY[2 * i + 1] = q.y2;
            m_batchS[2 * i] = 0.0f;
            m_batchS[2 * i + 1] = 1.0f;
            m_batchT[2 * i] = 0.0f;
            m_batchT[2 * i + 1] = 1.0f;
            m_batchColours[4 * i] = q.colour.x;
            m_batchColours[4 * i + 1] = q.colour.y;
            m_batchColours[4 * i + 2] = q.colour.z;
            m_batchColours[4 * i + 3] = q.colour.w;
        }
        m_screen->drawBatch(int32_t(m_quads.size()), m_batchX.data(), m_batchY.data(), m_batchS.data(),
                            m_batchT.data(), m_batchColours.data());
    }

    CTextureDrawAide* aide = m_aide.get();
    CFontRenderer* fonts = m_fonts.get();
    // Either may have ended under the layer (the script's bindings refuse that).
    if (m_glyphs && m_glyphs->getCount() > 0 && aide && fonts) {
        // The aide comes from outside the layer, so its sharpness is changed for this draw only
        // and then put back.
        const float kept = aide->getFontAliasSharpness();
        aide->setFontAliasSharpness(aaWidth);
        fonts->setDepthTest(false);
        paUiTextSink::current().drawGlyphs(fonts, *m_glyphs);
        aide->setFontAliasSharpness(kept);
    }
}

// ---- Lua ------------------------------------------------------------------------------------

namespace {

// Upper limit, 65536, for each count a script may ask for.
constexpr int32_t kBatchLayerMaxCount = 1 << 16;

int32_t batchLayerCount(lua_State* L, int argument, lua_Integer value, const char* what)
{
    if (value < 0 || value > kBatchLayerMaxCount)
        luaL_argerror(L, argument,
                      lua_pushfstring(L, "the %s %f is outside 0 to %d", what, double(value), kBatchLayerMaxCount));
    return int32_t(value);
}

// The layer is argument 1, which makes the three counts arguments 5 to 7. All are checked before
// the layer is touched, so a refused call changes nothing.
void batchLayerInitialise(CGameUIBatchLayer& layer, lua_State* L, paTextureManager* textures, CFontRenderer* fonts,
                          CTextureDrawAide* aide, paLuaInteger glyphCapacity, paLuaInteger labelCount,
                          paLuaInteger quadCount)
{
    const int32_t glyphs = batchLayerCount(L, 5, glyphCapacity.value, "glyph capacity");
    const int32_t labels = batchLayerCount(L, 6, labelCount.value, "label count");
    const int32_t quads = batchLayerCount(L, 7, quadCount.value, "quad count");
    layer.initialise(textures, fonts, aide, glyphs, labels, quads);
}

// A 1-based script index to the layer's own, or the argument error.
int32_t batchLayerIndex(lua_State* L, lua_Integer index, int32_t count, const char* what)
{
    // A count of 0 refuses every index. The check is made on the wide Lua integer, so narrowing it
    // afterwards loses nothing.
    if (index < 1 || index > count)
        luaL_argerror(L, 2, lua_pushfstring(L, "the %s %f is outside 1 to %d", what, double(index), count));
    return int32_t(index - 1);
}

int32_t batchLayerLabel(const CGameUIBatchLayer& layer, lua_State* L, paLuaInteger label)
{
    return batchLayerIndex(L, label.value, layer.labelCount(), "label");
}

// The setters and render call this only for its check and drop the result. The method name goes
// into the error message.
CFontRenderer& batchLayerFonts(const CGameUIBatchLayer& layer, lua_State* L, const char* method)
{
    CFontRenderer* fonts = layer.fontRenderer();
    if (!fonts)
        luaL_error(L, "CGameUIBatchLayer.%s: the layer has no font renderer (not initialised, or it was disposed)",
                   method);
    return *fonts;
}

vec4 batchLayerSetLabel(CGameUIBatchLayer& layer, lua_State* L, paLuaInteger label, const char* text, float scale,
                        float x, float y, const vec4& colour, float align)
{
    const int32_t index = batchLayerLabel(layer, L, label);
    batchLayerFonts(layer, L, "setLabel");
    return layer.setLabel(index, text, scale, scale, x, y, colour, align);
}

vec4 batchLayerSetLabelA(CGameUIBatchLayer& layer, lua_State* L, paLuaInteger label, const char* text, float scaleX,
                         float scaleY, float x, float y, const vec4& colour, float align)
{
    const int32_t index = batchLayerLabel(layer, L, label);
    batchLayerFonts(layer, L, "setLabelA");
    return layer.setLabel(index, text, scaleX, scaleY, x, y, colour, align);
}

// The font renderer is demanded only for a label with glyphs, as an empty one merely stores its
// new position.
void batchLayerSetLabelPosition(CGameUIBatchLayer& layer, lua_State* L, paLuaInteger label, float x, float y)
{
    const int32_t index = batchLayerLabel(layer, L, label);
    if (layer.label(index).glyphCount > 0)
        batchLayerFonts(layer, L, "setLabelPosition");
    layer.setLabelPosition(index, x, y);
}

// Returns a copy, so a script has to call setLabelColour to change the label.
vec4 batchLayerLabelColour(const CGameUIBatchLayer& layer, lua_State* L, paLuaInteger label)
{
    return layer.label(batchLayerLabel(layer, L, label)).colour;
}

void batchLayerSetLabelColour(CGameUIBatchLayer& layer, lua_State* L, paLuaInteger label, const vec4& colour)
{
    layer.setLabelColour(batchLayerLabel(layer, L, label), colour);
}

void batchLayerSetQuad(CGameUIBatchLayer& layer, lua_State* L, paLuaInteger quad, const vec4& rectangle,
                       const vec4& colour)
{
    layer.setQuad(batchLayerIndex(L, quad.value, layer.quadCount(), "quad"), rectangle, colour);
}

// Turns cases the member would skip silently into script errors. The aide is needed only when
// there are glyphs to draw, but the font renderer is demanded even for a layer that has quads
// alone.
void batchLayerRender(CGameUIBatchLayer& layer, lua_State* L, CRenderInterface* renderInterface)
{
    if (layer.isDisposed())
        luaL_error(L, "CGameUIBatchLayer.render: the layer is not initialised");
    batchLayerFonts(layer, L, "render");
    if (layer.glyphCount() > 0 && !layer.renderAide())
        luaL_error(L, "CGameUIBatchLayer.render: its render aide was disposed");
    layer.render(renderInterface);
}

} // namespace

paLuaClassInfo g_CGameUIBatchLayerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameUIBatchLayer, g_CGameUIBatchLayerRegistration);

void luaRegisterCGameUIBatchLayer(paLuaTableScope& scope)
{
    using C = CGameUIBatchLayer;
    // initialise takes a draw aide, so that class is registered first.
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<C>(scope, "CGameUIBatchLayer")
        .ownedConstructor<>()
        .method("initialise", &batchLayerInitialise)
        .method("dispose", &C::dispose)
        .method("render", &batchLayerRender)
        .method("setLabel", &batchLayerSetLabel)
        .method("setLabelA", &batchLayerSetLabelA)
        .method("setLabelPosition", &batchLayerSetLabelPosition)
        .method("luaGetLabelColour", &batchLayerLabelColour)
        .method("setLabelColour", &batchLayerSetLabelColour)
        .method("setQuad", &batchLayerSetQuad)
        .property("isDisposed", &C::isDisposed)
        .field("aaWidth", &C::aaWidth);
}
