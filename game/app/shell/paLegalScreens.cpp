#include "game/app/shell/paLegalScreens.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/CTextureManager.h"

#include <new>

namespace {

const char* const kScreenNames[] = {
    "data/blobs/ui/pregame/legal/legal_en",
    "data/blobs/ui/pregame/legal/pregame_quillfern",
    "data/blobs/ui/pregame/legal/pregame_vyr",
    "data/blobs/ui/pregame/legal/pregame_museum",
};
static_assert(sizeof kScreenNames / sizeof kScreenNames[0] <= paLegalScreens::kCapacity);

} // namespace

paLegalScreens::paLegalScreens(CTextureManager* textures) : m_textures(textures)
{
    if (textures)
        m_pack = textures->loadPack("ui/pregame/legal.texpack");
}

paLegalScreens::~paLegalScreens()
{
    for (int32_t i = 0; i < m_count; ++i)
        paReleaseRef(m_screens[i]);
    m_count = 0;
    paReleaseRef(m_pack);
    if (m_slideshow) {
        m_slideshow->~paSlideshow();
        paFree(m_slideshow);
    }
}

bool paLegalScreens::load()
{
    if (m_slideshow)
        return true;
    if (m_pack && m_pack->getState() == CTexturePack::State::Loading)
        return false;
    if (m_pack && m_pack->isLoaded())
        for (const char* name : kScreenNames)
            m_screens[m_count++] = m_textures->load(name);
    m_slideshow = new (paAlloc(sizeof(paSlideshow))) paSlideshow(this, kHoldSeconds, kFadeSeconds);
    return true;
}

void paLegalScreens::update(CRenderInterface* renderer, float deltaSeconds)
{
    if (m_slideshow)
        m_slideshow->update(deltaSeconds, renderer);
}

bool paLegalScreens::isDone() const
{
    return m_slideshow && m_slideshow->isDone();
}

CTexture2* paLegalScreens::next()
{
    if (m_current < m_count)
        ++m_current;
    return m_current < m_count ? m_screens[m_current] : nullptr;
}
