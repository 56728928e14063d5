#pragma once
// The fielding heat map drawn into textures, beside the renderer: the
// simulation keeps the numbers (CHeatMap), this writes the texels. Adds
// "addIntoTexture" and "subtractFromTexture" to CHeatMap and the global
// heatmap_colourTexture.
#include <cstdint>

class CTexture2;
class paLuaTableScope;
class CHeatMap;

// The base level of the given level's chain (0 the base, else the minimum or
// maximum chain) drawn into the texture's level 0, enlarged to the base size
// and cut to the texture; adding brightens, else darkens. False when the
// texture is loaded but cannot be locked; nothing is drawn into one that is
// not loaded.
bool drawHeatMapIntoTexture(const CHeatMap& map, CTexture2& texture, int32_t level, bool fromMinimum, float scale,
                            bool clear, bool add);
// Recolours a grey texture with the heat colour ramp; false as above.
bool colourHeatMapTexture(CTexture2& texture);

extern int32_t g_HeatMapTexturesRegistration;
void luaRegisterHeatMapTextures(paLuaTableScope& scope);
