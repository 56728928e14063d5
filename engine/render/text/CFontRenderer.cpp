/*
 * Turns text into textured quads, collects them and draws them in batches by texture.
 * buildTextQuads adds quads for glyphs and icons to a buffer: the renderer's own, flushed when it
 * fills, or one the caller supplies. flushQuads groups them by texture and passes them to the
 * screen texture in chunks. Quads do not record a shader, so pending ones are flushed before the
 * shader they would use changes. Measuring, wrapping and trimming read the same characters and
 * advances without making quads, and the Lua bindings convert between 1280 x 720 units and
 * fractions of the target.
 */
#include "engine/render/text/CFontRenderer.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paUtf8.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/shaders/PShaderInstance.h"

#include <cstring>

namespace {

constexpr uint32_t kLineBreak = 10;
constexpr uint32_t kSpace = 32;
// In UTF-8 these values are continuation bytes, which cannot start a character, so they are free
// to stand for icons in valid text.
constexpr uint8_t kFirstIcon = 132, kLastIcon = 143;
constexpr float kVirtualWidth = 1280.0f, kVirtualHeight = 720.0f;
// Quads drawn per screen-texture batch call; the arrays live on the stack.
constexpr int32_t kChunk = 256;
// Textures a flush remembers as drawn before it searches the buffer instead.
constexpr int32_t kRememberedTextures = 32;

// (row, column) of each icon's cell, by byte from 132.
constexpr int8_t kIconCells[12][2] = {{0, 0}, {0, 3}, {0, 2}, {0, 1}, {2, 0}, {2, 1},
                                      {1, 2}, {1, 3}, {1, 0}, {1, 1}, {2, 3}, {2, 2}};

struct TextChar {
    int32_t icon = -1; // -1 for a code point
    uint32_t code = 0;
};

// The character at *cursor; false at the end of the text.
bool nextChar(const char** cursor, TextChar* out)
{
    // Tested before decoding, since an icon byte is not a valid start for the UTF-8 decoder. Byte
    // 132 gives icon 0 and 143 gives icon 11.
    const auto byte = uint8_t(**cursor);
    if (byte == 0)
        return false;
    if (byte >= kFirstIcon && byte <= kLastIcon) {
        out->icon = byte - kFirstIcon;
        out->code = 0;
        ++*cursor;
        return true;
    }
    out->icon = -1;
    out->code = uint32_t(utf8NextCodePoint(cursor));
    return true;
}

// The pen's advance in pixels (line breaks advance nothing).
float advancePixels(const CFont& font, const TextChar& c)
{
    // The advance is unscaled: callers multiply by the font and text scale and divide by the
    // target width. It has to agree with the pen steps in buildTextQuads, or measured and drawn
    // widths drift apart.
    if (c.icon >= 0)
        return CFontRenderer::kIconAdvance;
    if (c.code == kLineBreak)
        return 0.0f;
    const paFontGlyph* glyph = font.findGlyphOrSpace(c.code);
    return glyph ? glyph->xAdvance : 0.0f;
}

// Icons and line breaks count as one character, as multi-byte code points do.
int32_t countChars(const char* text)
{
    int32_t count = 0;
    TextChar c;
    while (nextChar(&text, &c))
        ++count;
    return count;
}

} // namespace

// ---- buffers ----------------------------------------------------------------------

paGlyphQuadBuffer::paGlyphQuadBuffer(int32_t capacity)
    : m_quads(static_cast<paGlyphQuad*>(paAlloc(int32_t(sizeof(paGlyphQuad)) * (capacity > 0 ? capacity : 1)))),
      m_capacity(capacity > 0 ? capacity : 0)
{
}

paGlyphQuadBuffer::~paGlyphQuadBuffer() { paFree(m_quads); }

void paGlyphQuadBuffer::removeRange(int32_t start, int32_t count)
{
    // Subtracting count from m_count avoids an overflow in start + count. Removing 3 quads from
    // index 8 of 10 fails, as 8 > 7.
    if (start < 0 || count < 0 || start > m_count - count)
        paFatal("paGlyphQuadBuffer::removeRange: %d quads from %d of %d", count, start, m_count);
    // The quads behind the range move down in order. Source and destination may overlap, hence
    // memmove: removing 3 from index 2 of 10 moves 5 quads.
    memmove(m_quads + start, m_quads + start + count, sizeof(paGlyphQuad) * size_t(m_count - start - count));
    m_count -= count;
}

// ---- the renderer ---------------------------------------------------------------

CFontRenderer::CFontRenderer(CRenderInterface* renderer, CBlobManager* files, paAssetNotification* notifier,
                             paTextureManager* textures, int32_t quadCapacity)
    : m_fonts(files, textures, notifier), m_buffer(quadCapacity), m_renderer(renderer)
{
}

// Quads still in the buffer are dropped here, not drawn; flush first if they matter.
CFontRenderer::~CFontRenderer()
{
    m_fonts.shutdown();
    m_screen.reset();
    if (m_extraSymbols)
        m_extraSymbols->unload();
}

// Creates the screen texture on first use, so the renderer can exist before its back end does.
// Null tells flushQuads to do its bookkeeping without drawing.
paScreenTexture* CFontRenderer::screen()
{
    if (m_screen)
        return m_screen.get();
    if (!m_renderer || !m_renderer->getBackEnd())
        return nullptr;
    m_screen = std::make_unique<paScreenTexture>(m_renderer->getBackEnd());
    if (!m_screen->hasDatabase()) {
        m_screen.reset(); // tried again at the next flush
        return nullptr;
    }
    m_screen->textureAlpha = true;
    return m_screen.get();
}

void CFontRenderer::getTargetSize(bool isVirtual, float* width, float* height) const
{
    *width = kVirtualWidth;
    *height = kVirtualHeight;
    // Unit coordinates take precedence over the virtual flag. With a size of 1 x 1, the divisions
    // by it leave the scaled glyph sizes as they are.
    if (m_unitCoordinates) {
        *width = *height = 1.0f;
        return;
    }
    if (isVirtual || !m_renderer || !m_renderer->getBackEnd())
        return;
    // If the query fails or reports an empty target, the 1280 x 720 set above remains, so callers
    // can divide by the result without a zero check.
    int32_t w = 0, h = 0, third = 0;
    if (m_renderer->getBackEnd()->getTargetSize(&w, &h, &third) == kPOk && w > 0 && h > 0) {
        *width = float(w);
        *height = float(h);
    }
}

// Positions are fractions of the target with y growing downwards, while glyph metrics are pixels
// that get scaled and divided by the target size. At width 1280 and sx 0.5, an advance of 20 moves
// the pen by 10 / 1280 = 0.0078125.
void CFontRenderer::buildTextQuads(paGlyphQuadBuffer& buffer, bool flushWhenFull, const char* text, float x,
                                   float y, float scaleX, float scaleY, float rotation, const float colour[4],
                                   CFont* font, bool isVirtual, bool flipY)
{
    if (!font)
        font = getDefaultFont();
    // A font whose glyph table has not arrived draws nothing, so text requested meanwhile is
    // skipped, not queued.
    if (!text || !font || !font->hasGlyphs())
        return;
    float W, H;
    getTargetSize(isVirtual, &W, &H);
    const float sx = font->defaultScale * scaleX, sy = font->defaultScale * scaleY;
    float penX = x;
    float baseY = y - font->getBaseLine() * sy / H;
    // Icons take white in place of the text colour but keep its alpha, so they fade together with
    // the text.
    const float white[4] = {1.0f, 1.0f, 1.0f, colour[3]};
    TextChar c;
    while (nextChar(&text, &c)) {
        // Room is made before the character is read into a quad. The renderer's own buffer is
        // drawn and reused in the middle of the text; a caller's buffer ends the text here with
        // what it already holds.
        if (buffer.isFull()) {
            if (!flushWhenFull)
                return;
            flushQuads(buffer, true);
            buffer.clear();
        }
        const float* quadColour = colour;
        const paFontGlyph* glyph = nullptr;
        float s0, t0, s1, t1, x0, y0, width, height;
        CTexture2* texture;
        if (c.icon >= 0) {
            // The icon texture is a grid of 4 x 4 cells, with t falling from 1 as rows go down.
            // Byte 133 is icon 1, cell (0, 3), so s runs from 0.75 to 1 and t from 1 to 0.75.
            const int32_t row = kIconCells[c.icon][0], column = kIconCells[c.icon][1];
            s0 = float(column) * 0.25f;
            s1 = s0 + 0.25f;
            t0 = 1.0f - float(row) * 0.25f;
            t1 = t0 - 0.25f;
            x0 = penX + kIconXOffset * sx / W;
            y0 = baseY - kIconYOffset * sy / H;
            width = kIconWidth;
            height = kIconHeight;
            texture = m_extraSymbols;
            quadColour = white;
            penX += kIconAdvance * sx / W;
        } else if (c.code == kLineBreak) {
            // The pen returns to the x the text started at, not to the target's edge.
            penX = x;
            baseY += font->getLineHeight() * sy / H;
            continue;
        } else if (c.code == kSpace || !(glyph = font->findGlyphOrSpace(c.code))) {
            // A space leaves no quad; without a space glyph it advances nothing.
            if (const paFontGlyph* space = font->findGlyph(kSpace))
                penX += space->xAdvance * sx / W;
            continue;
        } else {
            s0 = glyph->s0;
            t0 = glyph->t0;
            s1 = glyph->s1;
            t1 = glyph->t1;
            x0 = penX + glyph->xOffset * sx / W;
            y0 = baseY - glyph->yOffset * sy / H;
            width = glyph->width;
            height = glyph->height;
            texture = font->getTexture();
            penX += glyph->xAdvance * sx / W;
        }
        paGlyphQuad& quad = *buffer.add();
        memcpy(quad.colour, quadColour, sizeof quad.colour);
        quad.x0 = x0;
        quad.x1 = x0 + width * sx / W;
        quad.y0 = y0;
        quad.y1 = y0 + height * sy / H;
        // Flipped as each quad is added, so that quads flushed in the middle
        // of the text are flipped too.
        if (flipY) {
            // Both edges are mirrored but not swapped: 0.2 and 0.3 become 0.8 and 0.7, so y0 is
            // then the larger one.
            quad.y0 = 1.0f - quad.y0;
            quad.y1 = 1.0f - quad.y1;
        }
        quad.s0 = s0;
        quad.t0 = t0;
        quad.s1 = s1;
        quad.t1 = t1;
        quad.rotation = rotation;
        quad.texture = texture;
    }
}

void CFontRenderer::renderText(const char* text, float x, float y, float scaleX, float scaleY, float rotation,
                               const float colour[4], CFont* font, bool isVirtual, bool flipY)
{
    // The quads wait in m_buffer until it fills, a shader change needs them drawn, or
    // flushBufferedQuads is called.
    buildTextQuads(m_buffer, true, text, x, y, scaleX, scaleY, rotation, colour, font, isVirtual, flipY);
}

void CFontRenderer::renderTextInto(paGlyphQuadBuffer& buffer, const char* text, float x, float y, float scaleX,
                                   float scaleY, float rotation, const float colour[4], CFont* font, bool isVirtual)
{
    // No flush happens here, so text beyond the buffer's capacity is cut off; drawQuads can draw
    // the buffer afterwards, as often as needed.
    buildTextQuads(buffer, false, text, x, y, scaleX, scaleY, rotation, colour, font, isVirtual, false);
}

// Makes one batch per texture, in order of first appearance: textures A, B, A, C draw as both A
// quads, then B, then C. Overlapping quads with different textures therefore need not appear in
// the order they were added. When consume is set, the textures are cleared along the way and the
// caller is left to reset the count.
void CFontRenderer::flushQuads(paGlyphQuadBuffer& buffer, bool consume)
{
    const int32_t count = buffer.getCount();
    if (count == 0)
        return;
    // Counted and reported before the device is looked for, so the counter and the observer work
    // without one.
    ++m_flushCount;
    if (m_observer)
        m_observer(m_observerUser, buffer, m_shader);
    paScreenTexture* screenTexture = screen();
    PD3DRenderInterface* backEnd = screenTexture ? m_renderer->getBackEnd() : nullptr;
    PShaderInstance* textured = screenTexture ? getScreenTextureTexturedShaderInstance() : nullptr;
    if (backEnd)
        backEnd->setBlendEquation(0, 0);
    CTexture2* drawn[kRememberedTextures];
    int32_t drawnCount = 0;
    bool forgotten = false; // more textures than remembered: search the buffer
    // Textures beyond the first 32 are not in the array, so a match is then sought among the
    // earlier quads. This is slower, but keeps a texture from being drawn twice.
    auto alreadyDrawn = [&](int32_t index) {
        CTexture2* texture = buffer[index].texture;
        for (int32_t i = 0; i < drawnCount; ++i)
            if (drawn[i] == texture)
                return true;
        if (forgotten)
            for (int32_t i = 0; i < index; ++i)
                if (buffer[i].texture == texture)
                    return true;
        return false;
    };
    PShaderInstance* lastShader = nullptr;
    int32_t lastTextureIndex = -1;
    for (int32_t first = 0; first < count; ++first) {
        // Quads without a texture are passed over: ones this flush has cleared, and icons added
        // while no symbol texture was loaded.
        if (!buffer[first].texture || alreadyDrawn(first))
            continue;
        CTexture2* texture = buffer[first].texture;
        const bool extra = texture == m_extraSymbols;
        ++m_batchCount;
        if (drawnCount < kRememberedTextures)
            drawn[drawnCount++] = texture;
        else
            forgotten = true;
        // With nothing to draw with, the batches are still counted and a consuming flush still
        // clears its quads, so the buffer ends up as after a real draw.
        if (!screenTexture || !textured) {
            if (consume)
                for (int32_t q = first; q < count; ++q)
                    if (buffer[q].texture == texture && q != first)
                        buffer[q].texture = nullptr;
            continue;
        }
        // Icons use the textured shader whatever is set. Glyphs take the explicit shader first,
        // then the glyph shader, then the textured one.
        PShaderInstance* shader = extra ? textured : (m_shader ? m_shader : (m_glyphShader ? m_glyphShader : textured));
        // The screen textures' own shader takes y down the target; the glyph
        // shaders take it up, so their y is turned over on ordinary targets.
        const bool flipped = backEnd->isFlipped();
        // On a flipped target the two cases swap: the textured shader's y is turned and the glyph
        // shaders' is left alone.
        const bool turnY = shader == textured ? flipped : !flipped;
        if (shader != lastShader) {
            // The shader being left gives up its texture, so it does not hold on to one that may
            // be unloaded later.
            if (lastShader && lastTextureIndex >= 0)
                lastShader->setParameter(lastTextureIndex, nullptr, nullptr, 0);
            lastShader = shader;
            // A negative index means the shader has no such parameter; its quads are drawn without
            // binding the texture.
            lastTextureIndex = shader->findParameter("texture2d", 0, nullptr);
        }
        if (lastTextureIndex >= 0)
            shader->setParameter(lastTextureIndex, texture, nullptr, 0);
        screenTexture->flipV = true;
        screenTexture->texture = nullptr;
        screenTexture->shaderInstance = shader;
        screenTexture->blend = extra;
        screenTexture->setDepthTest(m_depthTest);
        // A quad has two values in the coordinate arrays, one per edge, and four in the colours.
        // That makes 13 floats per quad, or 256 x 13 x 4 = 13,312 bytes of stack.
        float xs[kChunk * 2], ys[kChunk * 2], ss[kChunk * 2], ts[kChunk * 2], rotations[kChunk], colours[kChunk * 4];
        int32_t n = 0;
        bool rotated = false;
        auto drawChunk = [&]() {
            if (n == 0)
                return;
            // Decided per chunk: a single rotated quad sends the whole chunk through the rotated
            // path, where the others carry an angle of 0.
            if (rotated)
                screenTexture->drawRotatedBatch(n, xs, ys, ss, ts, rotations, colours);
            else
                screenTexture->drawBatch(n, xs, ys, ss, ts, colours);
            n = 0;
            rotated = false;
        };
        // Starting at first is enough, because no earlier quad has this texture.
        for (int32_t q = first; q < count; ++q) {
            paGlyphQuad& quad = buffer[q];
            if (quad.texture != texture)
                continue;
            xs[n * 2] = quad.x0;
            xs[n * 2 + 1] = quad.x1;
            ys[n * 2] = turnY ? 1.0f - quad.y0 : quad.y0;
            ys[n * 2 + 1] = turnY ? 1.0f - quad.y1 : quad.y1;
            ss[n * 2] = quad.s0;
            ss[n * 2 + 1] = quad.s1;
            ts[n * 2] = quad.t0;
            ts[n * 2 + 1] = quad.t1;
            rotations[n] = quad.rotation;
            rotated = rotated || quad.rotation != 0.0f;
            memcpy(&colours[n * 4], quad.colour, sizeof quad.colour);
            // The batch's first quad keeps its texture for now, as alreadyDrawn may still need to
            // find it in the buffer.
            if (consume && q != first)
                quad.texture = nullptr;
            // 600 quads of one texture go out as 256, 256 and, after the loop, 88.
            if (++n == kChunk)
                drawChunk();
        }
        drawChunk();
    }
    if (lastShader && lastTextureIndex >= 0)
        lastShader->setParameter(lastTextureIndex, nullptr, nullptr, 0);
    if (screenTexture)
        screenTexture->shaderInstance = nullptr;
    if (backEnd)
        backEnd->setBlendEquation(0, 0);
    // A consuming flush clears the batch starts last: they name the drawn textures.
    if (consume)
        for (int32_t q = 0; q < count; ++q)
            buffer[q].texture = nullptr;
}

void CFontRenderer::flushBufferedQuads()
{
    // The flush clears the textures but leaves the count, so clear() must follow or the buffer
    // would stay as full as before.
    flushQuads(m_buffer, true);
    m_buffer.clear();
}

void CFontRenderer::drawQuads(const paGlyphQuadBuffer& buffer)
{
    // A non-consuming flush writes nothing into the buffer.
    flushQuads(const_cast<paGlyphQuadBuffer&>(buffer), false);
}

void CFontRenderer::setShaderInstance(PShaderInstance* instance)
{
    if (instance == m_shader)
        return;
    // Must come before the assignment, or text queued under the old shader would be drawn with the
    // new one.
    flushBufferedQuads();
    m_shader = instance;
}

void CFontRenderer::setGlyphShaderInstance(PShaderInstance* instance)
{
    if (instance == m_glyphShader)
        return;
    // While m_shader is set it overrides the glyph shader, so the queued quads are unaffected and
    // need no flush.
    if (!m_shader)
        flushBufferedQuads();
    m_glyphShader = instance;
}

void CFontRenderer::loadExtraSymbols(paTextureManager* textures, const char* name)
{
    // Without a texture manager the current symbols stay in place.
    if (!textures)
        return;
    CTexture2* texture = textures->load(name);
    if (m_extraSymbols)
        m_extraSymbols->unload();
    m_extraSymbols = texture;
}

void CFontRenderer::unloadExtraSymbols()
{
    // Queued icon quads point at the symbol texture, so they are drawn before it is released.
    flushBufferedQuads();
    if (m_extraSymbols)
        m_extraSymbols->unload();
    m_extraSymbols = nullptr;
}

// ---- measuring --------------------------------------------------------------------

paTextMetrics CFontRenderer::measureText(const char* text, float x, float y, float scaleX, float scaleY,
                                         CFont* font, bool isVirtual)
{
    if (!font)
        font = getDefaultFont();
    if (!text || !font || !font->hasGlyphs())
        return paTextMetrics{0.0f, 0.0f, 0.0f, 0.0f};
    float W, H;
    getTargetSize(isVirtual, &W, &H);
    const float sx = font->defaultScale * scaleX, sy = font->defaultScale * scaleY;
    const float lineHeight = font->getLineHeight() * sy / H;
    // The height starts at one line, so empty text measures 0 wide and one line high. A break adds
    // a line even at the end of the text: "a\n" is two lines high.
    paTextMetrics out{x * sx, y * sy - font->getBaseLine() * sy / H, 0.0f, lineHeight};
    float line = 0.0f;
    TextChar c;
    while (nextChar(&text, &c)) {
        if (c.icon < 0 && c.code == kLineBreak) {
            out.height += lineHeight;
            line = 0.0f;
        } else {
            line += advancePixels(*font, c) * sx / W;
        }
        // Keeps the widest line, since line restarts at 0 after a break.
        if (line > out.width)
            out.width = line;
    }
    return out;
}

// Returns a new paAlloc buffer that the caller must free, or null when memory runs out. With one
// unit per character and a maxWidth of 4, "aa bb cc" overflows at the second b, breaks after the
// first space, overflows again at the second c, and becomes "aa \nbb \ncc".
char* CFontRenderer::wrapText(const char* text, int32_t length, float maxWidth, CFont* font, float scale,
                              bool isVirtual)
{
    if (!text)
        text = "";
    // Reads no further than length bytes, so the text needs no terminator within them; a length of
    // 0 or less gives an empty result.
    const int32_t textLength = int32_t(strnlen(text, length > 0 ? size_t(length) : 0));
    if (!font)
        font = getDefaultFont();
    float W = kVirtualWidth, H = kVirtualHeight;
    getTargetSize(isVirtual, &W, &H);
    // One scan finds where breaks go (just after a space); the result is
    // then sized for them and copied around them.
    paGrowArray<int32_t> breaks(-1, 16);
    // Without a loaded font nothing can be measured, and the text is copied without added breaks.
    if (font && font->hasGlyphs()) {
        const float sx = font->defaultScale * scale / W;
        int32_t lineStart = 0, afterSpace = -1, pos = 0;
        float width = 0.0f;
        while (pos < textLength) {
            const char* cursor = text + pos;
            TextChar c;
            nextChar(&cursor, &c);
            // If length cuts a multi-byte character, the decoder can step past the end; clamping
            // keeps pos within the text.
            const int32_t next = int32_t(cursor - text) < textLength ? int32_t(cursor - text) : textLength;
            if (c.icon < 0 && c.code == kLineBreak) {
                // A break already in the text starts a new line, and a space before it no longer
                // counts as a place to wrap.
                lineStart = pos = next;
                afterSpace = -1;
                width = 0.0f;
                continue;
            }
            width += advancePixels(*font, c) * sx;
            if (c.icon < 0 && c.code == kSpace)
                afterSpace = next;
            // A word wider than the line has no space after lineStart and is left whole. The same
            // test guarantees progress, since scanning resumes beyond the line's start.
            if (width > maxWidth && afterSpace > lineStart) {
                int32_t* at = breaks.pushBack();
                if (!at)
                    return nullptr;
                *at = afterSpace;
                // Goes back to the start of the unfinished word, so that its width is measured
                // again on the new line.
                lineStart = pos = afterSpace;
                afterSpace = -1;
                width = 0.0f;
                continue;
            }
            pos = next;
        }
    }
    // One extra byte per break and one for the terminator: 8 characters with 2 breaks need 11.
    char* out = static_cast<char*>(paAlloc(textLength + breaks.getCount() + 1));
    if (!out)
        return nullptr;
    int32_t from = 0, written = 0;
    // The space before a break is kept and the newline inserted after it, so no character of the
    // text is lost.
    for (const int32_t at : breaks) {
        memcpy(out + written, text + from, size_t(at - from));
        written += at - from;
        out[written++] = '\n';
        from = at;
    }
    memcpy(out + written, text + from, size_t(textLength - from));
    out[written + textLength - from] = 0;
    return out;
}

int32_t CFontRenderer::countFittingChars(const char* text, float maxWidth, CFont* font, float scale,
                                         bool isVirtual)
{
    if (!font)
        font = getDefaultFont();
    if (!text || !font || !font->hasGlyphs())
        return 0;
    float W, H;
    getTargetSize(isVirtual, &W, &H);
    const float sx = font->defaultScale * scale / W;
    int32_t count = 0;
    float width = 0.0f;
    TextChar c;
    // The break is tested before reading, so it is not counted and only the first line is
    // measured.
    while (*text != '\n' && nextChar(&text, &c)) {
        // Reaching maxWidth exactly counts as too wide, and the result is then one less than the
        // characters that stayed below it. With advances of 10 and a limit of 35, three stay
        // below, the fourth reaches 40, and the answer is 2.
        width += advancePixels(*font, c) * sx;
        if (width >= maxWidth)
            return count > 0 ? count - 1 : 0;
        ++count;
    }
    return count;
}

paString CFontRenderer::trimString(const char* text, float maxWidth, CFont* font, float scale, bool isVirtual)
{
    if (!text)
        text = "";
    if (!font)
        font = getDefaultFont();
    if (!font || !font->hasGlyphs())
        return paString::fromCString(text);
    const int32_t fitting = countFittingChars(text, maxWidth, font, scale, isVirtual);
    // The count stops at a line break while countChars does not, so text with a break is shortened
    // even when its first line fits: "ab\ncd" compares 2 with 5 and becomes "ab...".
    if (fitting == countChars(text))
        return paString::fromCString(text);
    // The kept characters whole, with room for the dots and the terminator.
    char out[kTrimBytes];
    const char* cursor = text;
    int32_t bytes = 0;
    TextChar c;
    for (int32_t i = 0; i < fitting; ++i) {
        const char* before = cursor;
        if (!nextChar(&cursor, &c))
            break;
        const int32_t size = int32_t(cursor - before);
        // The 4 bytes are the three dots and the terminator. Stopping at a whole character keeps a
        // multi-byte one from being split.
        if (bytes + size + 4 > kTrimBytes)
            break;
        memcpy(out + bytes, before, size_t(size));
        bytes += size;
    }
    memcpy(out + bytes, "...", 4);
    return paString::fromCString(out);
}

// ---- Lua --------------------------------------------------------------------------

namespace {

// The optional font argument at index: null for nil or none.
CFont* optionalFont(lua_State* L, int index)
{
    // A null result makes the renderer use its default font, while a value of another type is a
    // Lua argument error.
    if (lua_isnoneornil(L, index))
        return nullptr;
    auto* font = static_cast<CFont*>(luaToClassInstance(L, &g_CFontClassInfo, index));
    if (!font)
        luaL_argerror(L, index, "CFont expected");
    return font;
}

CFont* luaLoadFontAs(CFontRenderer& r, const char* file, const char* name, float scale)
{
    return r.loadFontAs(file, name, scale);
}
bool luaUnloadFont(CFontRenderer& r, CFont* font) { return r.unloadFont(font); }
void luaFlush(CFontRenderer& r) { r.flushBufferedQuads(); }
void luaSetDefaultFont(CFontRenderer& r, const char* name) { r.setDefaultFont(name); }
void luaLoadExtraSymbols(CFontRenderer& r, paTextureManager* textures, const char* name)
{
    r.loadExtraSymbols(textures, name);
}
void luaUnloadExtraSymbols(CFontRenderer& r) { r.unloadExtraSymbols(); }
CFont* luaGetFont(CFontRenderer& r, const char* name) { return r.getFontByName(name); }

// Hand-read: the virtual flag is set by a tenth argument of any value.
void luaRenderText(CFontRenderer& r, lua_State* L, const char* text, float x, float y, float scaleX, float scaleY,
                   float rotation, const vec4& colour)
{
    // The renderer itself is argument 1 and the text 2, which puts the font at 9.
    CFont* font = optionalFont(L, 9);
    const bool isVirtual = lua_gettop(L) >= 10;
    const float rgba[4] = {colour.x, colour.y, colour.z, colour.w};
    // Scripts give positions in 1280 x 720 units whatever the target's size: (640, 360) becomes
    // (0.5, 0.5).
    r.renderText(text, x / 1280.0f, y / 720.0f, scaleX, scaleY, rotation, rgba, font, isVirtual, false);
}

// Hand-read: scale is optional, and virtual is set by its presence alone.
paTextMetrics measureForScript(CFontRenderer& r, lua_State* L, const char* text)
{
    CFont* font = optionalFont(L, 3);
    const float scale = lua_isnoneornil(L, 4) ? 1.0f : float(luaL_checknumber(L, 4));
    const bool isVirtual = lua_gettop(L) >= 5;
    return r.measureText(text, 0.0f, 0.0f, scale, scale, font, isVirtual);
}
float luaGetWidth(CFontRenderer& r, lua_State* L, const char* text)
{
    // Converts the fraction back to script units: 192 pixels on a target 1920 wide are 0.1 of it,
    // reported as 128.
    return measureForScript(r, L, text).width * 1280.0f;
}
float luaGetHeight(CFontRenderer& r, lua_State* L, const char* text)
{
    return measureForScript(r, L, text).height * 720.0f;
}
paString luaTrimString(CFontRenderer& r, const char* text, float maxWidth, CFont* font, float scale, bool isVirtual)
{
    // The limit is in the same units as getWidth's result, so 320 means a quarter of the target.
    return r.trimString(text, maxWidth / 1280.0f, font, scale, isVirtual);
}

} // namespace

paLuaClassInfo g_CFontRendererClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFontRenderer, g_CFontRendererRegistration);

void luaRegisterCFontRenderer(paLuaTableScope& scope)
{
    // CFont is registered first because methods below take and return fonts.
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<CFontRenderer>(scope, "CFontRenderer")
        .method("loadFontAs", luaLoadFontAs)
        .method("unloadFont", luaUnloadFont)
        .method("flushBufferedQuads", luaFlush)
        .method("setDefaultFont", luaSetDefaultFont)
        .method("loadExtraSymbols", luaLoadExtraSymbols)
        .method("unloadExtraSymbols", luaUnloadExtraSymbols)
        .method("getFont", luaGetFont)
        .method("renderText", luaRenderText)
        .method("getWidth", luaGetWidth)
        .method("getHeight", luaGetHeight)
        .method("trimString", luaTrimString);
}
