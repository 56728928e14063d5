/*
 * Makes the shader instance the HUD draws with and finds where its parameters sit. One table pairs
 * each shader parameter name with the member that holds its index. Binding fills the members
 * through that table and comparison walks the same one, so a new parameter needs a member and a
 * table row, with no change to either loop.
 */
#include "engine/ui/CUIShader.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"

namespace {

struct CUIShaderParameter {
    const char* name;
    int32_t CUIShader::*index;
};

constexpr CUIShaderParameter kUIShaderParameters[] = {
    {"colourAtlas", &CUIShader::colourAtlas}, {"black", &CUIShader::black},
    {"white", &CUIShader::white},             {"uvrect", &CUIShader::uvrect},
    {"uvrect_alt", &CUIShader::uvrectAlt},    {"falloff", &CUIShader::falloff},
    {"banner", &CUIShader::banner},           {"banner_alt", &CUIShader::bannerAlt},
    {"posrect", &CUIShader::posrect},         {"rotation", &CUIShader::rotation},
};

} // namespace

void CUIShader::bind(PShaderGroup* shaderGroup)
{
    release();
    PDatabase* database = shaderGroup ? shaderGroup->getDatabase() : nullptr;
    if (database) {
        PResult result = kPOk;
        PShaderInstance* made =
            asShaderInstance(database->createUnique(PShaderInstance::staticType(), "cell_instance", &result));
        if (made)
            made->setShaderGroup(shaderGroup, plainCloneContext());
        instance = made;
    }
    // Runs without an instance too, which writes -1 over the indices an earlier bind left.
    for (const CUIShaderParameter& parameter : kUIShaderParameters)
        this->*parameter.index = instance ? instance->findParameter(parameter.name, 0, nullptr) : -1;
}

void CUIShader::release()
{
    // Needs the full PShaderInstance type, which the header only declares; deleting null does
    // nothing.
    delete instance;
    instance = nullptr;
}

// Instances are compared by address, so two records bound separately to the same group differ.
bool CUIShader::operator==(const CUIShader& other) const
{
    if (instance != other.instance)
        return false;
    for (const CUIShaderParameter& parameter : kUIShaderParameters)
        if (this->*parameter.index != other.*parameter.index)
            return false;
    return true;
}

paLuaClassInfo g_CUIShaderClassInfo;

void luaRegisterCUIShader(paLuaTableScope& scope) { luaBeginClass<CUIShader>(scope, "CUIShader").equality(); }
