#pragma once
// The fonts by name: each is made with its glyph texture "fonts/<file>.texture"
// and its glyph table "fonts/<file>.fnt" read through the blob source as the
// asset's header part; the pump completes the reads and tells the notifier.
// Fonts are counted: the load holds one reference until its read ends, and
// the last reference deletes the font.
//
// Threads: start-up registers fonts on its own thread while the main thread
// pumps, so one lock guards the map and the pending reads.
//
// A glyph table is outside input: one that is cut short, claims more records
// than it holds or is out of order is dropped (the notifier hears it) and the
// font stays unloaded, drawing nothing.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/asset/blob/CBlobManager.h"
#include "platform/sys/lock.h"

#include <cstdint>

class CFont;
class paAssetNotification;
class paTextureManager;

class paFontManager {
public:
    // A glyph table larger than this is not a font.
    static constexpr uint32_t kMaxFileBytes = 64u << 20;

    paFontManager(CBlobManager* files, paTextureManager* textures, paAssetNotification* notifier);
    ~paFontManager();
    paFontManager(const paFontManager&) = delete;
    paFontManager& operator=(const paFontManager&) = delete;

    // The font of that name with one more reference, made and read from file
    // when there is none yet.
    CFont* load(const char* file, const char* name, float scale);
    CFont* find(const paString& name);
    CFont* findByName(const char* name) { return find(paString::fromCString(name)); }
    // Gives one reference back; true when it was the last (the font is gone).
    bool unload(CFont* font);
    void addRef(CFont* font);
    // Completes ended reads, from the newest.
    void update();
    // The default font, else the first loaded one in the order made, else null.
    CFont* getDefaultFont();
    void setDefaultFont(CFont* font) { m_default = font; }
    int32_t getFontCount();
    int32_t getPendingCount();
    // Waits for reads still in flight, frees their buffers and deletes every
    // font. Later loads make fonts that are never read.
    void shutdown();

private:
    struct Pending {
        CFont* font;
        uint8_t* buffer;
        uint32_t size;
        paBlobRequest read;
    };
    void destroy(CFont* font);

    plat::CriticalSection m_lock{8000};
    paGrowArray<CFont*> m_fonts;
    paGrowArray<Pending> m_pending;
    CBlobManager* m_files;
    paTextureManager* m_textures;
    paAssetNotification* m_notifier;
    CFont* m_default = nullptr;
    bool m_shutDown = false;
};
