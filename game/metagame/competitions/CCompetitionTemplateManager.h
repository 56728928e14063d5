#pragma once
// The competition templates a profile owns: the shipped ones from
// "defaultdata/comptemplates" and the user's own, in the order they were
// added or loaded. The competition editor adds, edits and deletes them; the
// career finds them by name.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/competitions/CCompetitionTemplate.h"

#include <cstdint>

class CDataBuffer;
class paFileSystem;
class paKeyedBlob;

class CCompetitionTemplateManager {
public:
    static constexpr int32_t MAX_TEMPLATES = 100;
    static constexpr const char* kDefaultsFile = "comptemplates";

    CCompetitionTemplateManager() = default;
    // Scripts' views of its templates end with it.
    ~CCompetitionTemplateManager();
    CCompetitionTemplateManager(const CCompetitionTemplateManager&) = delete;
    CCompetitionTemplateManager& operator=(const CCompetitionTemplateManager&) = delete;

    int32_t getCount() const { return m_count; }
    int32_t getCanCreateCount() const { return MAX_TEMPLATES - m_count; }
    // 0-based, below the count.
    CCompetitionTemplate& get(int32_t index);
    const CCompetitionTemplate& get(int32_t index) const;
    // Appends a newly constructed template; null when all 100 are in use.
    CCompetitionTemplate* addNew();
    // Removes the template, moving the later ones down; the freed slot is
    // left as a new template.
    void remove(int32_t index);
    // No templates; every slot back to a new template.
    void clear();
    // The first template whose name equals name byte for byte, or null.
    const CCompetitionTemplate* findTemplateByName(const char* name) const;

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Replaces the templates with the stored ones (at most 100); false when
    // a stored field is at fault (what was read stays).
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
    // An older profile's form, size bytes at position: the template layout's
    // header, a one-byte count and the templates at the stored stride,
    // appended to those held while room lasts. False when it does not fit.
    bool readLegacyKeyed(const CDataBuffer* buffer, int32_t position, uint32_t size);

    // A missing file is fatal; a damaged one is logged and answers false.
    bool loadDefaults(paFileSystem* files);
    // Flags every template's match type as valid online and not user content,
    // then writes the editor copy; false (logged) when it cannot be written.
    bool saveDefaults(paFileSystem* files);

private:
    int32_t m_count = 0;
    int32_t m_capacity = MAX_TEMPLATES;
    CCompetitionTemplate m_templates[MAX_TEMPLATES];
};

PA_LUA_CLASS(CCompetitionTemplateManager, g_CCompetitionTemplateManagerClassInfo);
extern int32_t g_CCompetitionTemplateManagerRegistration;
// "CCompetitionTemplateManager" (constructible): count, canCreateCount,
// get/delete(1 to count), addNew, loadDefaults/saveDefaults(engine).
void luaRegisterCCompetitionTemplateManager(paLuaTableScope& scope);
