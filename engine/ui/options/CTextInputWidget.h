#pragma once
// A one-line text editor for names, passwords and numbers: a box with the
// text and a blinking caret, fed by the keyboard's named text events (the
// engine's "keyboard" service) through a fixed character filter, with an
// optional forced upper case, a maximum length and a password mode that
// shows one "*" a byte. Accept ("enter", "tab", "up", "down") and cancel
// ("escape") are reported once, in the first input pass after their events
// stop arriving; the scripts decide what they mean.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"
#include "engine/ui/widgets/CWidgetFader.h"

class CTexture2;
class CTextureDrawAide;
class paTextEventSource;
class CTextInputWidget;
PA_LUA_CLASS(CTextInputWidget, g_CTextInputWidgetClassInfo);

class CTextInputWidget : public CWidget {
public:
    // The longest text: the 260-byte buffer less its terminator.
    static constexpr int32_t kMaxText = 259;
    static constexpr float kTextX = 20.0f, kTextY = 18.0f;
    static constexpr float kCaretX = -1.0f, kCaretY = 10.0f, kCaretW = 2.0f, kCaretH = 14.0f;
    static constexpr float kCaretBlink = 0.2f; // seconds a fade

    struct InputPass {
        bool inputSeen;
        bool changed; // the outcome of the pass's last editing event
    };

    explicit CTextInputWidget(CTextureDrawAide* aide);
    // Gives back what dispose has not.
    ~CTextInputWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CTextInputWidgetClassInfo)

    // Gives back the box texture.
    void dispose() override;
    // Nothing while disabled; else flushes the text drawn before, then the
    // box (undimmed), the text and the blinking caret.
    void update(CEngineServices* engine, float dt) override;

    // Holds the texture with a reference of its own.
    void setBackgroundTexture(CTexture2* texture);
    void setFont(CFont* font) { m_font.reset(font); }

    const char* getText() const { return m_text.c_str(); }
    int32_t getTextLength() const { return m_text.length; }
    // Replaces the text (cut to kMaxText bytes); the caret stays, within it.
    void setText(const char* text);
    int32_t getCaret() const { return m_caret; }
    int32_t getMaxLength() const { return m_maxLength; }
    // Clamped to 0..kMaxText, so an insert always fits the buffer.
    void setMaxLength(int64_t value);
    // The text and the settings; clears the reported keys; caret at the end.
    void setActiveTextInput(const char* text, int64_t maxLength, bool allowEmpty, bool inputSet1BeingUsed,
                            bool isPassword, bool digitsOnly, bool forceUpper);
    // Takes every pending event from the source (null: none) and edits.
    InputPass processInput(paTextEventSource* events);
    // The same from the engine's "keyboard" service.
    InputPass updateTextInput(CEngineServices* engine);
    // Inserts the accepted bytes of text at the caret, while shorter than
    // maxLength; whether anything was inserted.
    bool insertFiltered(const char* text);

    const paString& gotAcceptInput() const { return m_gotAcceptInput; }
    const paString& gotCancelInput() const { return m_gotCancelInput; }
    const CWidgetFader& caretBlink() const { return m_caretBlink; }

    // Whether the byte passes the filter without digitsOnly; the at sign
    // only when allowed.
    static bool isNameCharacter(char c, bool allowAt);

    float w = 0.0f, h = 0.0f;
    bool allowEmpty = false;
    bool isPassword = false;
    bool digitsOnly = false;
    bool inputSet1BeingUsed = false; // refuse the at sign
    bool forceUpper = false;

private:
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    int32_t m_caret = 0;
    paFixedString260 m_text;
    int32_t m_maxLength = 0;
    CUIQuad m_backgroundQuad;
    CTexture2* m_backgroundTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new one
    paWidgetFont m_font;
    CUIQuad m_caretQuad;
    CWidgetFader m_caretBlink;
    paString m_acceptKeyHeld;
    paString m_gotAcceptInput;
    paString m_cancelKeyHeld;
    paString m_gotCancelInput;
};

// "CTextInputWidget" (base "CWidget", made with the draw aide):
// setBackgroundTexture(texture), setFonts(engine, font name),
// setActiveTextInput(text, max length, allow empty, input set 1 being used,
// is password, digits only, force upper), updateTextInput(engine) -> input
// seen, changed, text, accept key or nil, cancel key or nil,
// setActiveItemBeingEdited(flag) (no effect); the class function
// stripInvalidCharactersFromString(allow at, text) -> text, count removed;
// properties w, h, text, maxLength, allowEmpty, isPassword,
// inputSet1BeingUsed, forceUpper and the read-only gotAcceptInput,
// gotCancelInput; class numbers textX, textY, caretX, caretY, caretW,
// caretH and class constants backgroundColour, textColour, caretColour.
// Run by the generic widget module at its place.
void luaRegisterCTextInputWidget(paLuaTableScope& scope);
