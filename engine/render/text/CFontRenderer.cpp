#include "engine/render/text/CFontRenderer.h"

#include "engine/luabind/paLuaBind.h"

bool CFontRenderer::registerStyle(const char* name, const char* fontFile, float scale)
{
    int32_t index = findStyle(name);
    if (index < 0) {
        if (m_styleCount == kMaxStyles)
            return false;
        index = m_styleCount++;
        m_styles[index].name = paString::fromCString(name);
    }
    m_styles[index].font = paString::fromCString(fontFile);
    m_styles[index].scale = scale;
    return true;
}

void CFontRenderer::unregisterStyle(const char* name)
{
    const int32_t index = findStyle(name);
    if (index < 0)
        return;
    for (int32_t i = index; i + 1 < m_styleCount; ++i)
        m_styles[i] = m_styles[i + 1];
    m_styles[--m_styleCount] = Style{};
    if (m_defaultStyle == paString::fromCString(name))
        m_defaultStyle = paString();
}

bool CFontRenderer::setDefaultStyle(const char* name)
{
    if (findStyle(name) < 0)
        return false;
    m_defaultStyle = paString::fromCString(name);
    return true;
}

int32_t CFontRenderer::findStyle(const char* name) const
{
    const paString key = paString::fromCString(name);
    for (int32_t i = 0; i < m_styleCount; ++i)
        if (m_styles[i].name == key)
            return i;
    return -1;
}

paLuaClassInfo g_CFontRendererClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFontRenderer, g_CFontRendererRegistration);

void luaRegisterCFontRenderer(paLuaTableScope& scope)
{
    luaBeginClass<CFontRenderer>(scope, "CFontRenderer");
}
