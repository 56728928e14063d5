/*
 * Keeps the fonts by name with reference counts and loads their glyph tables in the background. A
 * load puts the font in the list at once and starts a read; update polls the reads, gives each
 * good table to its font and drops the reference the read held. Fonts are therefore handed out
 * before they can draw, and update has to be called regularly for them to become loaded. The list,
 * the pending reads and the counts share one lock.
 */
#include "engine/render/text/paFontManager.h"

#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "platform/sys/thread.h"

#include <cstdio>

paFontManager::paFontManager(CBlobManager* files, paTextureManager* textures, paAssetNotification* notifier)
    : m_fonts(-1, 16), m_pending(-1, 16), m_files(files), m_textures(textures), m_notifier(notifier)
{
}

paFontManager::~paFontManager() { shutdown(); }

CFont* paFontManager::load(const char* file, const char* name, float scale)
{
    // find and unload's kin take the same lock, and load calls find while holding it, so the lock
    // must allow nesting on one thread.
    plat::ScopedLock hold(m_lock);
    const paString key = paString::fromCString(name ? name : "");
    // The name alone decides: a second load with another file or scale gets the existing font
    // unchanged.
    if (CFont* font = find(key)) {
        ++font->m_refCount;
        return font;
    }
    auto* font = new CFont(this, key, scale);
    char path[320];
    if (m_textures) {
        snprintf(path, sizeof path, "fonts/%s.texture", file ? file : "");
        font->setTexture(m_textures->load(path));
    }
    *m_fonts.pushBack() = font;
    snprintf(path, sizeof path, "fonts/%s.fnt", file ? file : "");
    uint32_t sizes[2] = {0, 0};
    if (m_shutDown || !m_files || !m_files->getSizes(path, sizes) || sizes[0] > kMaxFileBytes ||
        sizes[1] > kMaxFileBytes) {
        // Never read, so never loaded: the load's reference stays with the map.
        ++font->m_refCount;
        return font;
    }
    // A body part is read too, so that nothing is written where no buffer
    // is, and then ignored: the glyph table is the header part.
    auto* buffer = static_cast<uint8_t*>(paAlloc(int32_t(sizes[0] + sizes[1] + 1)));
    const paBlobRequest read = m_files->requestRead(path, buffer, buffer + sizes[0], false);
    *m_pending.pushBack() = Pending{font, buffer, sizes[0], read};
    // The read's own reference, dropped in update, keeps the font alive if it is unloaded before
    // the read ends.
    ++font->m_refCount;
    return font;
}

CFont* paFontManager::find(const paString& name)
{
    plat::ScopedLock hold(m_lock);
    for (CFont* font : m_fonts)
        if (font->name() == name)
            return font;
    return nullptr;
}

void paFontManager::addRef(CFont* font)
{
    plat::ScopedLock hold(m_lock);
    ++font->m_refCount;
}

// True means that the last reference went and the font is deleted.
bool paFontManager::unload(CFont* font)
{
    plat::ScopedLock hold(m_lock);
    if (!font || --font->m_refCount > 0)
        return false;
    destroy(font);
    return true;
}

// Call with the lock held and the count at zero. A pending read holds a reference, so m_pending
// has no entry for the font by then.
void paFontManager::destroy(CFont* font)
{
    for (int32_t i = 0; i < m_fonts.getCount(); ++i)
        if (m_fonts[i] == font) {
            m_fonts.removeAt(i);
            break;
        }
    if (m_default == font)
        m_default = nullptr;
    delete font;
}

void paFontManager::update()
{
    plat::ScopedLock hold(m_lock);
    for (int32_t i = m_pending.getCount() - 1; i >= 0; --i) {
        const Pending entry = m_pending[i];
        // A zero token means no read is under way, so the entry is handled as cancelled.
        const int32_t status = entry.read.token ? m_files->getStatus(entry.read.token) : kBlobCancelled;
        if (status == kBlobInProgress)
            continue;
        // The last entry fills the gap. Going backwards, it has already been visited: with three
        // entries, removing 1 moves 2 there and the loop goes on to 0.
        m_pending[i] = m_pending[m_pending.getCount() - 1];
        m_pending.removeAt(m_pending.getCount() - 1);
        const bool good = status == kBlobDone && fontGlyphDataOk(entry.buffer, entry.size);
        if (good)
            entry.font->adoptGlyphData(entry.buffer);
        else
            paFree(entry.buffer);
        // Told before the read's reference is dropped, so the font still exists during the call.
        if (m_notifier) {
            if (good)
                m_notifier->loaded(entry.font);
            else
                m_notifier->cancelled(entry.font);
        }
        if (--entry.font->m_refCount == 0)
            destroy(entry.font);
    }
}

// Without a chosen default, the first loaded font in the list serves, looked up afresh on each
// call. No reference is added.
CFont* paFontManager::getDefaultFont()
{
    plat::ScopedLock hold(m_lock);
    if (m_default)
        return m_default;
    for (CFont* font : m_fonts)
        if (font->isLoaded())
            return font;
    return nullptr;
}

int32_t paFontManager::getFontCount()
{
    plat::ScopedLock hold(m_lock);
    return m_fonts.getCount();
}

int32_t paFontManager::getPendingCount()
{
    plat::ScopedLock hold(m_lock);
    return m_pending.getCount();
}

void paFontManager::shutdown()
{
    plat::ScopedLock hold(m_lock);
    m_shutDown = true;
    // Only a read in flight is waited for: one that ended before keeps its
    // status, and waiting for another would never end.
    for (const Pending& entry : m_pending) {
        // The buffer may still be written to until the read ends, so it cannot be freed earlier.
        // The lock stays held meanwhile.
        while (entry.read.token && m_files->getStatus(entry.read.token) == kBlobInProgress)
            plat::yieldThread();
        paFree(entry.buffer);
    }
    m_pending.clear();
    // Fonts are deleted whatever their count, so pointers kept elsewhere are dead afterwards. A
    // second call, as from the destructor, finds both lists empty.
    while (m_fonts.getCount() > 0) {
        CFont* font = m_fonts[m_fonts.getCount() - 1];
        m_fonts.removeAt(m_fonts.getCount() - 1);
        delete font;
    }
    m_default = nullptr;
}
