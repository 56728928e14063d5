/*
 * Reads a texture pack without blocking, then hands its pictures one at a time to a slideshow that
 * uses this object as its source. The constructor starts the read, repeated load calls wait for it
 * and create the slideshow, and update and isDone have no effect or answer false until then.
 */
#include "game/app/shell/paLegalScreens.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/render/textures/paTextureManager.h"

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

paLegalScreens::paLegalScreens(paTextureManager* textures) : m_textures(textures)
{
    if (textures)
        m_pack = textures->loadPack("ui/pregame/legal.texpack");
}

paLegalScreens::~paLegalScreens()
{
    // The screens came from the pack's names, and they are unloaded before the pack itself.
    for (int32_t i = 0; i < m_count; ++i)
        m_screens[i]->unload();
    m_count = 0;
    if (m_pack)
        m_pack->unload();
    if (m_slideshow) {
        m_slideshow->~paTextureSlideshow();
        paFree(m_slideshow);
    }
}

bool paLegalScreens::load()
{
    // Without this early return a second call would append the four screens again and run past the
    // seven slots of m_screens.
    if (m_slideshow)
        return true;
    // isLoaded pumps the manager, which completes the pack's read.
    const bool loaded = m_pack && m_pack->isLoaded();
    // A pack that is neither loaded nor loading has failed; the code goes on with m_count at 0, so
    // the slideshow still starts and gets null at once.
    if (m_pack && !loaded && m_pack->isLoading())
        return false;
    if (loaded)
        for (const char* name : kScreenNames)
            m_screens[m_count++] = m_textures->load(name);
    m_slideshow = new (paAlloc(sizeof(paTextureSlideshow))) paTextureSlideshow(this, kHoldSeconds, kFadeSeconds);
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
    // The index starts at -1 and stops at m_count: four screens give 0 to 3, then 4 and null on
    // each later call.
    if (m_current < m_count)
        ++m_current;
    return m_current < m_count ? m_screens[m_current] : nullptr;
}
