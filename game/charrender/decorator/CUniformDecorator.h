#pragma once
// Lettering on uniform textures: player names, numbers and team names drawn
// with a signed-distance-field font through one "font_sdf" shader instance.
// An edit pass makes a texture the colour target (beginEdit), draws texts
// centred at positions in the texture's unit coordinates, each shrunk in
// 0.01 steps of size until it fits the texture's width (drawText), and
// flushes them into it (endEdit). The character visual calls it natively;
// scripts make one, initialise it from the engine's services and may give
// it a function that the frame renderers call once per frame.
//
// The newest decorator is the process's current one, whose frame callback
// the renderers run; disposing or collecting any decorator clears it.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/sceneasset/frame/paFrameStages.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDatabase;
class CFont;
class CFontRenderer;
class PRenderInterface;
class CTexture2;
class PShaderInstance;
class paAssetManager;

class CUniformDecorator final : public IUniformDecoratorFrame {
public:
    // Each fit step takes this much off the size.
    static constexpr float kSizeStep = 0.01f;

    CUniformDecorator();
    ~CUniformDecorator() override;
    CUniformDecorator(const CUniformDecorator&) = delete;
    CUniformDecorator& operator=(const CUniformDecorator&) = delete;

    // The services and the "font_sdf" instance made in the database for
    // the render interface (none when the database lacks the shader).
    // False once disposed.
    bool init(PRenderInterface* renderInterface, CFontRenderer* fonts, paAssetManager* assets, CDatabase* shaders);
    // The function runFrameCallback calls, replacing any earlier one.
    void setLuaFunction(lua_State* L, int index);
    // Releases the private state, as collection does.
    void dispose();
    bool isDisposed() const { return m_state == nullptr; }

    // The cached font of that name, else the font renderer's load of it at
    // scale 1, cached; null without a font renderer.
    CFont* importFont(const char* name);
    void beginEdit(CTexture2* texture);
    // False, drawing nothing, for a size of 0, when both colours' alphas
    // are 0 or below, for a font not imported or not loadable, or outside
    // an edit.
    bool drawText(const char* text, const char* fontName, const vec2& position, float size, float angleDegrees,
                  const vec4& inset, const vec4& keyline, const vec4& sdfParameters);
    // Flushes the texts into the texture, puts the default targets back
    // and hands the texture over; null when no edit was open.
    CTexture2* endEdit();

    // The current decorator's frame callback, in protected mode.
    static void runFrameCallback();
    static CUniformDecorator* current();
    void frameStep() override;

    PShaderInstance* sdfShader() const;
    CTexture2* editTarget() const;
    int32_t cachedFontCount() const;

private:
    struct CachedFont {
        paString name;
        CFont* font; // lifetime: one font renderer reference, given back when the state goes
    };
    struct State {
        PRenderInterface* renderInterface = nullptr; // lifetime: the application's, which outlives scripts' objects
        CFontRenderer* fonts = nullptr;         // lifetime: the application's
        paAssetManager* assets = nullptr;       // lifetime: the application's; kept, not used
        CDatabase* shaders = nullptr;           // lifetime: one asset reference, keeping sdfShader's database
        float targetWidth = 0, targetHeight = 0;
        float inverseTargetWidth = 0, inverseTargetHeight = 0;
        CTexture2* editTarget = nullptr;        // lifetime: the caller's, between beginEdit and endEdit
        PShaderInstance* sdfShader = nullptr;   // lifetime: its database's, which `shaders` keeps
        paLuaRef frameCallback;
        lua_State* luaState = nullptr;          // lifetime: the main Lua state, which outlives its objects
        std::vector<CachedFont> fontCache;
    };
    void release();

    std::unique_ptr<State> m_state;
};

PA_LUA_CLASS(CUniformDecorator, g_CUniformDecoratorClassInfo);
extern int32_t g_CUniformDecoratorRegistration;
// "CUniformDecorator"() with setLuaFunction, dispose, importFont,
// beginEdit, drawText and endEdit; "init" takes the game engine, whose
// library binds it (luaRegisterCUniformDecoratorInit).
void luaRegisterCUniformDecorator(paLuaTableScope& scope);
