#pragma once
// The tour templates a profile owns: a table of up to 128 templates that
// exists between increaseMemoryFootprint and reduceMemoryFootprint; while a
// match needs the memory the table is squeezed into a 49,152-byte zlib
// image, allocated with the manager so that reducing never allocates.
// Saved as its keyed record in the profile; older profiles kept a plain
// list, read with readLegacyList.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/tours/CTourTemplate.h"

#include <cstdint>

class CDataBuffer;
class paFileSystem;
class paKeyedBlob;

class CTourTemplateManager {
public:
    static constexpr int32_t kCapacity = 128;
    static constexpr int32_t kCompressedBytes = 49152;
    static constexpr const char* kDefaultsFile = "tourtemplates";

    // With the table made (the profile's manager) or without it (a
    // script's, until increaseMemoryFootprint).
    explicit CTourTemplateManager(bool withTable = false);
    ~CTourTemplateManager();
    CTourTemplateManager(const CTourTemplateManager&) = delete;
    CTourTemplateManager& operator=(const CTourTemplateManager&) = delete;

    bool hasTable() const { return m_table != nullptr; }
    int32_t getCount() const { return m_table ? m_count : 0; }
    int32_t getCanCreateCount() const { return m_table ? kCapacity - m_count : 0; }
    // 0-based; null outside the templates or while the table is reduced.
    CTourTemplate* get(int32_t i) { return m_table && i >= 0 && i < m_count ? &m_table[i] : nullptr; }
    const CTourTemplate* get(int32_t i) const { return m_table && i >= 0 && i < m_count ? &m_table[i] : nullptr; }
    // A constructed template appended; null when the table is full or absent.
    CTourTemplate* addNew();
    // Removes template i; the later ones move down. False outside the templates.
    bool remove(int32_t i);
    // Empties every template's events and the table (while reduced, the
    // compressed image is forgotten).
    void clear();

    bool getIsClubPartOfAnyTours(int32_t clubId) const;
    // The clubs of every template that has clubId.
    void getClubIdsPartOfAnyToursWith(int32_t clubId, bool (&set)[256]) const;

    // Compresses the whole table into the image and frees it. False, the
    // table kept (logged), when there is no table or the image would not
    // fit: the templates are never dropped.
    bool reduceMemoryFootprint();
    // Makes the table again; with restore, the templates come back from the
    // image. False when the image does not restore whole (logged; the table
    // is then empty). A table that exists is kept as it is.
    bool increaseMemoryFootprint(bool restore);
    int32_t getSavedCount() const { return m_savedCount; }

    static void addKeyedLayout(paKeyedBlob* blob);
    // Writes the templates, those of the compressed image while reduced.
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // False when a stored field lies outside the blob, or there is no table.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
    // An older profile's field of `size` bytes at position: a template
    // header, a count byte and the templates back to back, appended to
    // those held. False when they do not fit the field or the buffer.
    bool readLegacyList(const CDataBuffer* buffer, int32_t position, uint32_t size);

    void loadDefaults(paFileSystem* files);
    bool saveDefaults(paFileSystem* files) const;

private:
    void makeTable();
    void freeTable();

    CTourTemplate* m_table = nullptr; // lifetime: owned; made by increaseMemoryFootprint, freed on reduction
    int32_t m_count = 0;
    uint8_t* m_compressed;      // lifetime: owned, made at construction
    int32_t m_compressedSize = 0;
    int32_t m_savedCount = 0;
};

PA_LUA_CLASS(CTourTemplateManager, g_CTourTemplateManagerClassInfo);
extern int32_t g_CTourTemplateManagerRegistration;
// "CTourTemplateManager" (constructible, without a table until the native
// increaseMemoryFootprint): loadDefaults, saveDefaults, get and delete
// (1-based), addNew (nil when full), getIsClubPartOfAnyTours,
// getClubIdsPartOfAnyToursWith, count, canCreateCount. While the table is
// reduced every member but count and canCreateCount is a Lua error.
void luaRegisterCTourTemplateManager(paLuaTableScope& scope);
