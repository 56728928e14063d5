/*
 * Edits and shows one line of text with a blinking caret. Typing and drawing are separate paths:
 * updateTextInput drains the key events and changes the text, while update only draws the current
 * state, so a script has to call updateTextInput itself for keys to arrive. Both share m_text and
 * m_caret, a byte index that must stay between 0 and the text's length. Accept and cancel keys do
 * not end the editing here; their names are kept for scripts to read after a pass.
 */
#include "engine/ui/options/CTextInputWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/options/detail/paTextInputLua.h"
#include "engine/ui/options/paTextEventSource.h"
#include "engine/ui/paUiTextSink.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

#include <algorithm>
#include <cstring>

namespace {
const vec4 kTextInputBackground(0.0f, 0.0f, 0.0f, 1.0f);
const vec4 kTextInputTextColour(1.0f, 1.0f, 1.0f, 1.0f);
const vec4 kTextInputCaretColour(0.1875f, 0.71484375f, 0.82421875f, 1.0f);

bool textInputKeyIs(const paString& key, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (key.equals(name))
            return true;
    return false;
}
} // namespace

// Starts the first fade of the caret; update then turns it round each time a fade ends.
CTextInputWidget::CTextInputWidget(CTextureDrawAide* aide) : m_aide(aide) { m_caretBlink.fadeIn(kCaretBlink); }

CTextInputWidget::~CTextInputWidget() { dispose(); }

void CTextInputWidget::dispose() { releaseUiTexture(m_backgroundTexture); }

void CTextInputWidget::setBackgroundTexture(CTexture2* texture) { holdUiTexture(m_backgroundTexture, texture); }

// Cuts the text at kMaxText only; neither m_maxLength nor the character filter applies. The caret
// keeps its place where it can: at 8, it drops to 3 for "abc". The old text is cleared before the
// new one is read, so the argument must not point into m_text.
void CTextInputWidget::setText(const char* text)
{
    m_text.clear();
    m_text.appendChars(text, int32_t(std::min<size_t>(strlen(text), size_t(kMaxText))));
    m_caret = std::min(m_caret, m_text.length);
}

// Clamped while still 64 bits wide, because narrowing first could turn a huge number into a small
// or negative one. Text that is already longer is not cut; it just takes no more characters.
void CTextInputWidget::setMaxLength(int64_t value) { m_maxLength = int32_t(std::clamp<int64_t>(value, 0, kMaxText)); }

void CTextInputWidget::setActiveTextInput(const char* text, int64_t maxLength, bool allowEmptyText,
                                          bool inputSet1, bool password, bool digits, bool upper)
{
    setText(text);
    setMaxLength(maxLength);
    allowEmpty = allowEmptyText;
    inputSet1BeingUsed = inputSet1;
    isPassword = password;
    digitsOnly = digits;
    forceUpper = upper;
    m_gotAcceptInput = paString();
    m_gotCancelInput = paString();
    // setText only pulls the caret back into range, so it is put at the end here for a fresh edit.
    m_caret = m_text.length;
}

// Works on single bytes with plain ASCII ranges, so each byte of a multi-byte UTF-8 character is
// refused.
bool CTextInputWidget::isNameCharacter(char c, bool allowAt)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c == ' ' || c == '"' || c == '\'' || c == '-' || c == '.' || c == '_' || (allowAt && c == '@');
}

// Puts the accepted bytes in at the caret, skips the others and tells whether at least one went
// in. With digitsOnly, "a1b2" adds "12".
bool CTextInputWidget::insertFiltered(const char* text)
{
    bool inserted = false;
    for (const char* p = text; *p && m_text.length < m_maxLength; ++p) {
        char c = *p;
        // digitsOnly overrides the name set altogether, so even a space is refused; otherwise
        // inputSet1BeingUsed only decides whether '@' is allowed.
        const bool accepted = digitsOnly ? (c >= '0' && c <= '9') : isNameCharacter(c, !inputSet1BeingUsed);
        if (!accepted)
            continue;
        if (forceUpper && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        // The caret moves only past a byte that went in.
        if (m_text.insertChar(c, m_caret) < 0)
            break;
        ++m_caret;
        inserted = true;
    }
    return inserted;
}

// Takes events until an empty key name comes back. Without a source the loop is skipped, but the
// accept and cancel step at the end still runs, so a key held before is still reported.
CTextInputWidget::InputPass CTextInputWidget::processInput(paTextEventSource* events)
{
    InputPass pass{false, false};
    paString accept, cancel;
    while (events) {
        const paString key = events->consumeEvent();
        if (key.length() == 0)
            break;
        if (key.equals("space")) {
            pass.inputSeen = true;
            pass.changed = insertFiltered(" ");
        } else if (key.equals("backspace")) {
            pass.inputSeen = true;
            pass.changed = m_caret > 0;
            if (pass.changed) {
                // With "abcd" and the caret at 2 this leaves "acd" and the caret at 1; delete at
                // the same spot leaves "abd" and the caret where it was.
                m_text.eraseRange(m_caret - 1, m_caret);
                --m_caret;
            }
        } else if (key.equals("delete")) {
            pass.inputSeen = true;
            pass.changed = m_caret < m_text.length;
            if (pass.changed)
                m_text.eraseRange(m_caret, m_caret + 1);
        } else if (key.equals("left")) {
            // Moving the caret is not reported as input, so inputSeen and changed stay untouched
            // here and for "right".
            m_caret = std::max(m_caret - 1, 0);
        } else if (key.equals("right")) {
            m_caret = std::min(m_caret + 1, m_text.length);
        } else if (textInputKeyIs(key, {"enter", "tab", "up", "down"})) {
            accept = key;
        } else if (key.equals("escape")) {
            cancel = key;
        } else if (textInputKeyIs(key, {"alt", "control", "shift", "home", "end"})) {
            // ignored keys
        } else {
            // Whatever name is not handled above is taken as typed text and filtered byte by byte.
            // A further named key therefore needs a branch of its own, or its name ends up in the
            // field.
            pass.inputSeen = true;
            pass.changed = insertFiltered(key.c_str());
        }
    }
    // Reported once, in the first pass after the key's events stop.
    m_gotAcceptInput = m_acceptKeyHeld.length() > 0 && !(m_acceptKeyHeld == accept) ? m_acceptKeyHeld : paString();
    m_gotCancelInput = m_cancelKeyHeld.length() > 0 && !(m_cancelKeyHeld == cancel) ? m_cancelKeyHeld : paString();
    // Must come after the comparisons, which need the previous pass's keys. If "enter" arrives in
    // passes 1 and 2 but not in 3, pass 3 reports "enter" and pass 4 reports nothing. If "tab"
    // follows "enter" directly, "enter" is reported in the pass that brings "tab".
    m_acceptKeyHeld = accept;
    m_cancelKeyHeld = cancel;
    return pass;
}

CTextInputWidget::InputPass CTextInputWidget::updateTextInput(CEngineServices* engine)
{
    return processInput(engine ? engine->findService<paTextEventSource>() : nullptr);
}

void CTextInputWidget::update(CEngineServices* engine, float dt)
{
    // Stops drawing and blinking only; updateTextInput does not look at the enabled state.
    if (!isEnabled())
        return;
    CWidget::update(engine, dt);
    CFontRenderer* fonts = fontRendererOf(engine);
    // The box covers the text drawn before it.
    paUiTextSink::current().flush(fonts);
    CUIShader* shader = m_aide->cellShader();
    if (m_backgroundTexture) {
        m_backgroundQuad.x = getX();
        // The box reaches one pixel beyond the widget above and below: y 50 and h 20 cover 49 to
        // 71.
        m_backgroundQuad.y = getY() - 1.0f;
        m_backgroundQuad.w = w;
        m_backgroundQuad.h = h + 2.0f;
        copyColour(kTextInputBackground, m_backgroundQuad.white);
        m_backgroundQuad.alpha = 1.0f;
        m_aide->drawImageCell(m_backgroundTexture, shader, m_backgroundQuad);
    }
    paFixedString260 shown;
    // One star for each byte keeps the shown text as long as m_text, so m_caret is a valid index
    // into both.
    if (isPassword)
        for (int32_t i = 0; i < m_text.length; ++i)
            shown.appendChar('*');
    else
        shown.assignFixed(m_text);
    CFont* font = m_font.use("CTextInputWidget", "font");
    drawTextVirtualScreen(fonts, getX() + kTextX, getY() + kTextY, shown.c_str(),
                          colourWithAlpha(kTextInputTextColour, m_fader.value), font, 1.0f, false);

    m_caretBlink.update(dt);
    // A finished fade with a value above 0 was a fade-in, so the caret fades out next, and the
    // other way round.
    if (!m_caretBlink.isFading()) {
        if (m_caretBlink.value > 0.0f)
            m_caretBlink.fadeOut(kCaretBlink);
        else
            m_caretBlink.fadeIn(kCaretBlink);
    }
    paFixedString260 beforeCaret;
    // Measures the shown text, not m_text: for a password with the caret at 2 the width is that of
    // "**". Font and scale must match the drawing above, or the caret drifts from the letters.
    beforeCaret.appendChars(shown.c_str(), m_caret);
    const float p = measureTextWidthVirtual(fonts, beforeCaret.c_str(), font, 1.0f);
    // The caret is drawn with the background's texture in another tint, so without that texture
    // there is neither box nor caret, only text.
    if (m_backgroundTexture) {
        m_caretQuad.x = getX() + kTextX + p + kCaretX;
        m_caretQuad.y = getY() + kCaretY;
        m_caretQuad.w = kCaretW;
        m_caretQuad.h = kCaretH;
        copyColour(kTextInputCaretColour, m_caretQuad.white);
        m_caretQuad.alpha = m_caretBlink.value;
        m_aide->drawImageCell(m_backgroundTexture, shader, m_caretQuad);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTextInputWidgetClassInfo;

namespace {

void textInputSetFonts(CTextInputWidget& widget, lua_State* L, CEngineServices* engine, const char* name)
{
    widget.setFont(luaUiFontRenderer(L, engine, "CTextInputWidget.setFonts")->getFontByName(name));
}

paString textInputText(const CTextInputWidget& widget) { return paString::fromCString(widget.getText()); }
void textInputSetText(CTextInputWidget& widget, const char* text) { widget.setText(text); }

int32_t textInputMaxLength(const CTextInputWidget& widget) { return widget.getMaxLength(); }
void textInputSetMaxLength(CTextInputWidget& widget, paLuaInteger value) { widget.setMaxLength(value.value); }

paString textInputGotAccept(const CTextInputWidget& widget) { return widget.gotAcceptInput(); }
paString textInputGotCancel(const CTextInputWidget& widget) { return widget.gotCancelInput(); }

void textInputSetActive(CTextInputWidget& widget, const char* text, paLuaInteger maxLength, bool allowEmpty,
                        bool inputSet1, bool password, bool digits, bool upper)
{
    widget.setActiveTextInput(text, maxLength.value, allowEmpty, inputSet1, password, digits, upper);
}

// The pass runs first, as an argument, so the results are built once the text and the reported
// keys are up to date.
paLuaTextInputResults textInputUpdate(CTextInputWidget& widget, CEngineServices* engine)
{
    return luaTextInputResults(widget, widget.updateTextInput(engine));
}

void textInputSetEditing(CTextInputWidget&, bool) {}

// Returns the kept text and the number of bytes removed: "a@b!" gives "ab" and 2, or "a@b" and 1
// with allowAt. Reading stops at the fixed string's capacity, so the kept part cannot outgrow it,
// and bytes beyond that are not counted.
std::tuple<paString, int32_t> textInputStrip(bool allowAt, const char* text)
{
    paFixedString260 kept;
    int32_t removed = 0;
    for (int32_t i = 0; text[i] && i < paFixedString260::kCapacity; ++i) {
        if (CTextInputWidget::isNameCharacter(text[i], allowAt))
            kept.appendChar(text[i]);
        else
            ++removed;
    }
    return {paString::fromFixedString(kept), removed};
}

} // namespace

void luaRegisterCTextInputWidget(paLuaTableScope& scope)
{
    using W = CTextInputWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    // text and maxLength are properties so that assignments go through the setters and their
    // limits, while the plain fields are written directly. The two got... properties have no
    // setter. digitsOnly is not bound as a field, so scripts set it through setActiveTextInput.
    luaBeginClass<W, CWidget>(scope, "CTextInputWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setBackgroundTexture", &W::setBackgroundTexture)
        .method("setFonts", &textInputSetFonts)
        .method("setActiveTextInput", &textInputSetActive)
        .method("updateTextInput", &textInputUpdate)
        .method("setActiveItemBeingEdited", &textInputSetEditing)
        .function("stripInvalidCharactersFromString", &textInputStrip)
        .field("w", &W::w)
        .field("h", &W::h)
        .property("text", &textInputText, &textInputSetText)
        .property("maxLength", &textInputMaxLength, &textInputSetMaxLength)
        .field("allowEmpty", &W::allowEmpty)
        .field("isPassword", &W::isPassword)
        .field("inputSet1BeingUsed", &W::inputSet1BeingUsed)
        .field("forceUpper", &W::forceUpper)
        .property("gotAcceptInput", &textInputGotAccept)
        .property("gotCancelInput", &textInputGotCancel)
        .number("textX", W::kTextX)
        .number("textY", W::kTextY)
        .number("caretX", W::kCaretX)
        .number("caretY", W::kCaretY)
        .number("caretW", W::kCaretW)
        .number("caretH", W::kCaretH)
        .constant("backgroundColour", kTextInputBackground)
        .constant("textColour", kTextInputTextColour)
        .constant("caretColour", kTextInputCaretColour);
}
