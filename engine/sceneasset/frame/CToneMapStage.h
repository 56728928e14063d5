#pragma once
// What the frame needs to turn the high-dynamic-range scene into the shown
// image: a stack of tone-map records and the colour look-up textures (the
// default one, four named filters and a debugging replacement). It draws
// nothing; the frame renderer reads the top record each frame. Every record
// the stage stores carries the current look-up texture.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/post/CToneMapSettings.h"
#include "engine/sceneasset/stages/paSettingsStack.h"

class CGraphicsSettings;
class paString;
class paTextureManager;

PA_LUA_VALUE_CLASS(CToneMapSettings, g_CToneMapSettingsClassInfo);
extern int32_t g_CToneMapSettingsRegistration;
void luaRegisterCToneMapSettings(paLuaTableScope& scope);

class CToneMapStage final : public IToneMapStageFrame {
public:
    static constexpr int32_t kFilterCount = 4;

    CToneMapStage(CGraphicsSettings* graphics, paTextureManager* textures, const char* clutName);
    ~CToneMapStage() override;
    CToneMapStage(const CToneMapStage&) = delete;
    CToneMapStage& operator=(const CToneMapStage&) = delete;

    // The top record; the record defaults when the stack was emptied.
    CToneMapSettings currentSettings() const override;
    bool isFilmGrainEnabled() const override;

    // The stack operations with the look-up rule: a stored record takes the
    // current look-up texture, and so does the new top after a removal.
    bool pushSettings(const CToneMapSettings& settings, const paString& name);
    bool pokeSettings(const CToneMapSettings& settings, const paString& name);
    void removeSettings(const paString& name);
    void replaceTopmostSettings(const CToneMapSettings& settings);

    // Selects a filter by name, case-insensitively; an unknown name (also
    // "default" and "none") selects the default texture.
    void selectFilter(const char* name);
    // "default", or the selected filter's name.
    const char* filterName() const;
    int32_t filterIndex() const { return m_filterIndex; }
    // "default" for 0, else filter i - 1; null outside 0 to 4.
    static const char* filterNameAt(int32_t i);

    void loadFilters();
    bool areFiltersLoaded() const;
    void debugLoadReplacementClut(const char* name);
    CTexture2* clut() const { return m_currentClut; }

    // Gives back every texture the stage holds; stored records lose theirs.
    void dispose();

    paSettingsStack<CToneMapSettings> settings;

private:
    void setTopClut();

    paLuaWatched<CGraphicsSettings> m_graphics;
    paLuaWatched<paTextureManager> m_textures;
    CTexture2* m_currentClut = nullptr; // lifetime: one of the textures below, which the stage owns
    CTexture2* m_defaultClut = nullptr; // lifetime: owns one reference, given back by dispose
    CTexture2* m_filters[kFilterCount] = {}; // lifetime: each owns one reference, given back by dispose
    int32_t m_filterIndex = -1;
};
PA_LUA_CLASS(CToneMapStage, g_CToneMapStageClassInfo);
extern int32_t g_CToneMapStageRegistration;
void luaRegisterCToneMapStage(paLuaTableScope& scope);
