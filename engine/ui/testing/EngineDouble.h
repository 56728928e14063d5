#pragma once
// Test harness: the services widgets find in the engine, over a renderer
// the test made (the headless window's): "renderInterface" (that
// renderer), "textureManager" (a manager over its device), "fontRenderer"
// (no fonts until the test loads some), "uiRenderAide" (a recording draw
// aide). Scripts get the engine as the CEngineServices it is (push).
//
// Textures: `loadedTexture` makes a named texture that exists on the
// device; `heldTexture` enters a name that stays "not loaded" (no device
// texture ever arrives), so a widget's load of that name finds it pending.
// The double keeps one reference to each and gives it back at its end.
// "keyboard" is the application's (CLuaKeyboard), which this library
// cannot name: a test above it sets that service itself.
#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/ui/testing/RecordingDrawAide.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tvtest::ui {

class EngineDouble {
public:
    explicit EngineDouble(CRenderInterface* renderer, int32_t* sequence = nullptr)
        : m_textures(std::make_unique<paTextureManager>(nullptr, renderer)),
          m_fonts(std::make_unique<CFontRenderer>(renderer, nullptr, nullptr, m_textures.get(), 256)),
          m_aide(sequence)
    {
        m_engine.setService("renderInterface", renderer);
        m_engine.setService("textureManager", m_textures.get());
        m_engine.setService("fontRenderer", m_fonts.get());
        m_engine.setService("uiRenderAide", static_cast<CTextureDrawAide*>(&m_aide));
    }
    ~EngineDouble()
    {
        for (CTexture2* texture : m_made)
            texture->unload();
        m_fonts.reset();
        m_textures.reset();
    }
    EngineDouble(const EngineDouble&) = delete;
    EngineDouble& operator=(const EngineDouble&) = delete;

    CEngineServices* engine() { return &m_engine; }
    paTextureManager& textures() { return *m_textures; }
    CFontRenderer& fonts() { return *m_fonts; }
    RecordingDrawAide& aide() { return m_aide; }

    CTexture2* loadedTexture(const char* name, int32_t width, int32_t height)
    {
        CTextureParams params(name);
        params.width = width;
        params.height = height;
        CTexture2* texture = m_textures->create(params);
        EXPECT_TRUE(texture && texture->isLoaded()) << name;
        m_made.push_back(texture);
        return texture;
    }
    CTexture2* heldTexture(const char* name)
    {
        CTexture2* texture = m_textures->getByCString(name, 1);
        EXPECT_TRUE(texture && !texture->isLoaded()) << name;
        m_made.push_back(texture);
        return texture;
    }

    // The engine's Lua value, as scripts are handed it.
    void push(lua_State* L) { luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &m_engine); }

private:
    CEngineServices m_engine;
    std::unique_ptr<paTextureManager> m_textures;
    std::unique_ptr<CFontRenderer> m_fonts;
    RecordingDrawAide m_aide;
    std::vector<CTexture2*> m_made;
};

} // namespace tvtest::ui
