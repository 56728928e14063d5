#pragma once
// One shader instance of the HUD shader file, as the render aide draws with
// it: the instance and where its parameters sit in the instance's
// parameter list (-1 for a parameter the shader lacks, which setting then
// leaves alone). Scripts only receive records from the aide and compare them.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class PShaderGroup;
class PShaderInstance;

class CUIShader {
public:
    CUIShader() = default;
    CUIShader(const CUIShader&) = delete;
    CUIShader& operator=(const CUIShader&) = delete;

    // A new instance "cell_instance" (made unique) in the group's database,
    // bound to the group, and the parameter indices looked up. A record that
    // holds an instance releases it first; without a group or when the
    // instance cannot be made, the record stays empty.
    void bind(PShaderGroup* shaderGroup);
    // Destroys the instance and clears the record; an empty record stays so.
    void release();
    bool operator==(const CUIShader& other) const;

    // Owned from bind to release; the binder releases it before its group's
    // database goes.
    PShaderInstance* instance = nullptr; // lifetime: owned, destroyed by release
    int32_t colourAtlas = -1;
    int32_t black = -1;
    int32_t white = -1;
    int32_t uvrect = -1;
    int32_t uvrectAlt = -1;
    int32_t falloff = -1;
    int32_t banner = -1;
    int32_t bannerAlt = -1;
    int32_t posrect = -1;
    int32_t rotation = -1;
};

PA_LUA_CLASS(CUIShader, g_CUIShaderClassInfo);
// "CUIShader": no constructor and no members; records compare by value. Run
// by the widget module (luaRegisterUIModule), not from the start-up list.
void luaRegisterCUIShader(paLuaTableScope& scope);
