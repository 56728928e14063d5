#pragma once
// The user's resolution and graphics-quality choices, kept in config.ini
// under the Documents folder ("My Games/<title>/config.ini"). The application
// makes one before the window exists; the destructor saves, so every change
// of a run is kept when the program ends normally. Main thread only.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/render/display/detail/paConfigFile.h"

#include <cstdint>

struct CResolution;
class CResolutionChangeNotifier;
class PShaderGroup;
class PShaderInstance;
class CDisplayInfo;

// One texture parameter of a shader group that takes the filtering settings.
struct paMipSharpenEntry {
    const PShaderGroup* shaderGroup; // not owned
    int32_t parameterIndex;
};

class CGraphicsSettings : public paConfigKeyHandler {
public:
    // Loads config.ini (and writes it on a first start). `standalone`: the
    // option "standalone" was given, which lowers the high preset's shadows
    // and ambient occlusion.
    explicit CGraphicsSettings(bool standalone);
    // Writes config.ini.
    ~CGraphicsSettings() override;
    CGraphicsSettings(const CGraphicsSettings&) = delete;
    CGraphicsSettings& operator=(const CGraphicsSettings&) = delete;

    // Sets the process-wide config.ini path from the product title; called
    // once, before the settings are made. An empty path (a folder path too
    // long for 260 characters) means nothing is read or written.
    static void setConfigIniTitle(const char* title);
    // "<Documents>/My Games/<title>/config.ini", creating the two folders when
    // missing; the current directory stands in for an unavailable Documents.
    static paString getConfigIniPath(const char* title);
    static const paString& getStoredConfigIniPath();
    // Whether load found a resolution the display cannot show; reading clears it.
    static bool takeStartedWithInvalidResolution();

    // Resets the quality fields to the high preset, then reads config.ini;
    // when it cannot be read, writes it.
    void load();
    void save() const;
    void writeConfigIni(const char* path) const;
    // A size missing from the display-mode list becomes its first entry and is flagged.
    void validateResolution();
    // 0 low, 1 medium, 2 high set the quality fields; 3 custom only itself.
    // Every preset clears borderless; none touches vsync, mipBias, gamma or the resolution.
    void applyPreset(int32_t preset);
    void readConfigKey(const char* key, const char* value) override;

    // With a notifier that refuses the size, asks it to restore the old size
    // and keeps the settings; the new size is not checked against the display.
    bool setResolution(const CResolution& resolution, CResolutionChangeNotifier* notifier);
    CResolution getResolution() const;

    // The display mode waits for the vertical retrace when vsync is 0.
    void applyVsync(CDisplayInfo* info) const;
    // anisotropy rounded down to a power of two (16 at most, 0 below 1).
    int32_t anisotropyLevel() const;
    // Enters every texture parameter of the group whose name matches one of
    // the names (ASCII case-insensitively), once per matching name.
    void registerMipSharpenShaders(const PShaderGroup& group, const char* const* names, int32_t nameCount);
    // The instance's parameters entered for its shader group get the
    // anisotropy level and the mip bias, on copies of their own.
    void applySamplerSettings(PShaderInstance* instance) const;
    const paGrowArray<paMipSharpenEntry>& getMipSharpenRegistry() const { return mipSharpenRegistry; }

    bool glossyCharacter() const { return characterReflection > 0; }
    bool hasDecalLayers() const { return decals > 0; }
    bool reflectiveEnvironment() const { return environmentReflection > 0; }

    int32_t configuration = 0; // preset: 0 low, 1 medium, 2 high, 3 custom
    int32_t shadows = 0;       // 0 off, 1 on, 2 soft
    int32_t grass = 0;         // 0 low, 1 high
    int32_t characters = 0;    // face texture quality: 0 low, 1 medium, 2 high
    int32_t antialiasing = 0;  // 0 off, 1 fxaa
    int32_t crowd = 0;         // 0 off, 1 reduced, 2 full
    int32_t vsync = 0;         // 0 waits for the vertical retrace, 1 presents at once
    int32_t ao = 0;            // ambient occlusion on characters
    int32_t dof = 0;           // depth of field: 0 off, 1 gaussian, 2 hexagonal
    int32_t bloom = 0;         // 0 off, 1 gaussian, 2 hexagonal
    int32_t filmgrain = 0;
    int32_t anisotropy = 0;    // 0 (off) to 16
    int32_t fog = 0;
    bool borderless = false;
    int32_t lightFlares = 0;
    int32_t environmentReflection = 0;
    int32_t characterReflection = 0;
    int32_t decals = 0;
    float mipBias = 0.0f;
    float gamma = 0.0f; // brightness, 0 darkest to 1 brightest
    int32_t width = 0;
    int32_t height = 0;
    paString display; // "<width>x<height>"
    bool fullscreen = true;
    bool standalone = false;

private:
    void setSize(int32_t newWidth, int32_t newHeight);

    paGrowArray<paMipSharpenEntry> mipSharpenRegistry{-1};
};

PA_LUA_CLASS(CGraphicsSettings, g_CGraphicsSettingsClassInfo);
// Binds "CGraphicsSettings" with "CResolution"; scripts cannot make settings.
void luaRegisterCGraphicsSettings(paLuaTableScope& scope);
