#pragma once
// The game's draw aide: every widget's textured quad becomes one immediate
// draw of a shared unit quad through the scene library, with one of three
// instances of the HUD shader ("shaders/kuhud.shader.pc.zada"), seen by an
// orthographic camera over the 1280 x 720 virtual screen (y down). It also
// makes the two generated textures widgets fill and notch with ("FE_Util",
// "FE_Notch") and the distance-field font instance ("font_sdfui") it gives
// the font renderer.
//
// Life: made empty; beginLoading (init thread) asks for both shader
// databases and makes the textures; once isLoaded, onLoadComplete (main
// thread) binds the shaders and builds the quad and camera; draws run on
// the main thread after that. A draw whose texture is null or has no data
// yet is skipped and counted.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/ui/CUIShader.h"
#include "engine/ui/draw/CTextureDrawAide.h"

#include <cstdint>
#include <memory>

class CDatabase;
class CEngineServices;
class CFontRenderer;
class CTexture2;
class PCameraNode;
class PNode;
class PRenderInterface;
class PRenderStreamInstance;
class PSegmentSet;
class PShaderInstance;

// The "FE_Util" texture: 16 x 16 opaque white. An existing one comes back
// with one more reference and its pixels untouched. The caller owns the
// reference; null without a texture manager.
CTexture2* CreateFrontendUtilTexture(CEngineServices* engine);
// "FE_Notch": 16 x 16 transparent white with an opaque right triangle of
// 28 pixels in the bottom-right corner (x + y >= 24). As above.
CTexture2* createFrontendNotchTexture(CEngineServices* engine);

class CGameUIRenderAide final : public CTextureDrawAide {
public:
    // The drawing resources, made by beginLoading.
    struct Resources {
        CDatabase* hudShaderAsset = nullptr; // lifetime: one asset reference, released with the resources
        CUIShader imageCell;
        CUIShader tiledCell;
        CUIShader gradientCell;
        CDatabase* fontShaderAsset = nullptr; // lifetime: one asset reference, released with the resources
        PShaderInstance* sdfShader = nullptr; // lifetime: owned, deleted with the resources
        float fontAliasSharpness = 0.0f;
        int32_t antialiasIndex = -1;
        PSegmentSet* renderSet = nullptr;                 // lifetime: owned, deleted with the resources
        PRenderStreamInstance* renderInstance = nullptr; // lifetime: owned, deleted before the render set
        PNode* rootNode = nullptr;     // lifetime: the HUD shader database's, which the asset reference keeps
        PCameraNode* camera = nullptr; // lifetime: the HUD shader database's, under the root node
        PRenderInterface* renderInterface = nullptr; // lifetime: the engine's renderer, which outlives the aide
        CFontRenderer* fontRenderer = nullptr; // lifetime: the engine's, which outlives the aide; given sdfShader

        Resources() = default;
        ~Resources();
        Resources(const Resources&) = delete;
        Resources& operator=(const Resources&) = delete;
    };

    static constexpr const char* kHudShaderFile = "shaders/kuhud.shader.pc.zada";
    static constexpr const char* kFontShaderFile = "shaders/font.shader.pc.zada";
    static constexpr float kDefaultAliasSharpness = 0.25f;

    CGameUIRenderAide() = default;
    // Destroys the resources, then releases both textures.
    ~CGameUIRenderAide() override;
    CGameUIRenderAide(const CGameUIRenderAide&) = delete;
    CGameUIRenderAide& operator=(const CGameUIRenderAide&) = delete;

    // Makes the resources, asks the asset manager for both shader databases
    // (loading on) and makes the two textures. Again: nothing, since widgets
    // keep the shader records of the first.
    void beginLoading(CEngineServices* engine);
    // Both databases have finished loading and "FE_Util" has its data.
    bool isLoaded() const;
    // Loaded, both databases read without failing: set-up may run.
    bool shadersReady() const;
    // Binds the shaders, finds or makes "m_root" and its camera, builds the
    // unit quad and hands the font renderer the distance-field instance
    // (taken back at the end, when it still has it). Once only. A
    // shader group missing from a loaded file, or a file whose "m_root" has
    // no camera first, stops the program: the game's own data is broken.
    void onLoadComplete(CEngineServices* engine);

    void drawImageCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) override;
    void drawNineSliceCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) override;
    void drawHorizontalCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) override;
    void drawVerticalCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) override;
    void drawTiledCell(CTexture2* texture, const CUIQuad& quad) override;
    CUIShader* cellShader() override;
    CUIShader* gradientShader() override;

    CTexture2* getUtilTexture() const { return m_utilTexture; }
    CTexture2* getNotchTexture() const { return m_notchTexture; }
    PShaderInstance* getSdfShader() const { return m_resources ? m_resources->sdfShader : nullptr; }
    float getFontAliasSharpness() const override { return m_resources ? m_resources->fontAliasSharpness : 0.0f; }
    // Stores the value and sets the distance-field instance's "antialias".
    void setFontAliasSharpness(float value) override;
    const Resources* getResources() const { return m_resources.get(); }
    // Draws skipped for a null texture or one without data yet, or before
    // onLoadComplete.
    int32_t getSkippedDrawCount() const { return m_skippedDraws; }

private:
    // The shader record ready to draw the texture with, else null (counted).
    CUIShader* prepare(CTexture2* texture, CUIShader* shader);
    void drawPiece(CUIShader* shader);
    // One piece of a many-piece cell: texture part, place and banner.
    struct Piece {
        float uv[4];
        float pos[4];
        float banner[4];
    };
    // The quad's colours, no rotation, then each piece drawn.
    void drawPieces(CUIShader* shader, const CUIQuad& quad, const Piece* pieces, int32_t count);
    void releaseTextures();

    std::unique_ptr<Resources> m_resources;
    CTexture2* m_utilTexture = nullptr;  // lifetime: one counted reference, released at the end
    CTexture2* m_notchTexture = nullptr; // lifetime: one counted reference, released at the end
    int32_t m_skippedDraws = 0;
};

PA_LUA_CLASS(CGameUIRenderAide, g_CGameUIRenderAideClassInfo);
// "CGameUIRenderAide" (base "CTextureDrawAide", no constructor):
// beginLoading, isLoaded, onLoadComplete, renderSafeFrame (does nothing),
// the properties utilTexture, notchTexture, cellShader, gradientShader,
// sdfShader and fontAliasSharpness (read and write). Run by the game
// widget hub.
void luaRegisterCGameUIRenderAide(paLuaTableScope& scope);
