/*
 * Keeps the templates packed at the front of a fixed array, with the count as the border between
 * used and free slots. Adding fills the slot at the border, and removing closes the gap, so
 * positions shift but the order stays. The keyed form stores a count and a nested array whose
 * elements the templates write and read themselves; reading it replaces the list, while the older
 * form is appended. The script functions at the end turn 1-based positions into 0-based ones and
 * check them first, so a bad position becomes a script error before the fatal checks here are
 * reached.
 */
#include "game/metagame/competitions/CCompetitionTemplateManager.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/records/paDefaultDataFile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kTemplateManagerCountField = "m_templatesCount";
constexpr const char* kTemplateManagerListField = "m_templates";

} // namespace

// Script views from get and addNew point into the array inside this object, so the whole byte
// range of the manager is given up, not only the slots in use.
CCompetitionTemplateManager::~CCompetitionTemplateManager() { luaForgetObjectPointersIn(this, sizeof *this); }

CCompetitionTemplate& CCompetitionTemplateManager::get(int32_t index)
{
    // An index equal to the count is refused too: with 3 templates held, 0 to 2 pass, although
    // slot 3 exists in the array.
    if (index < 0 || index >= m_count)
        paFatal("CCompetitionTemplateManager::get: template %d of %d", int(index), int(m_count));
    return m_templates[index];
}

const CCompetitionTemplate& CCompetitionTemplateManager::get(int32_t index) const
{
    // Shares the range check of the other overload; that one changes nothing, so casting const
    // away here alters no state.
    return const_cast<CCompetitionTemplateManager*>(this)->get(index);
}

CCompetitionTemplate* CCompetitionTemplateManager::addNew()
{
    if (m_count >= m_capacity)
        return nullptr;
    // The slot is reset before the count takes it in, whatever was left there. The returned
    // pointer names a slot, not a template: after a remove at a lower index it shows the template
    // that moved in.
    m_templates[m_count] = CCompetitionTemplate();
    return &m_templates[m_count++];
}

void CCompetitionTemplateManager::remove(int32_t index)
{
    if (index < 0 || index >= m_count)
        paFatal("CCompetitionTemplateManager::remove: template %d of %d", int(index), int(m_count));
    // Ranges overlap, which a forward move allows because the target lies before the source.
    // Removing index 1 of 4 moves slot 2 to 1 and 3 to 2; then the count drops to 3 and slot 3 is
    // reset.
    std::move(m_templates + index + 1, m_templates + m_count, m_templates + index);
    m_templates[--m_count] = CCompetitionTemplate();
}

void CCompetitionTemplateManager::clear()
{
    // Runs over all the slots, not just those below the count.
    for (CCompetitionTemplate& tmpl : m_templates)
        tmpl = CCompetitionTemplate();
    m_count = 0;
}

const CCompetitionTemplate* CCompetitionTemplateManager::findTemplateByName(const char* name) const
{
    // The comparison ends at the terminator or after the 26 bytes of the field, whichever comes
    // first. When two templates share a name, the one with the lower position is found.
    for (int32_t i = 0; i < m_count; ++i)
        if (strncmp(m_templates[i].name, name, sizeof m_templates[i].name) == 0)
            return &m_templates[i];
    return nullptr;
}

void CCompetitionTemplateManager::addKeyedLayout(paKeyedBlob* blob)
{
    blob->addField(kTemplateManagerCountField, 2);
    // Room is laid out for the full capacity whatever the count, so the layout does not depend on
    // how many templates are held.
    blob->addField(kTemplateManagerListField, uint32_t(nestedArraySize(CCompetitionTemplate::addKeyedLayout,
                                                                       MAX_TEMPLATES)));
}

void CCompetitionTemplateManager::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFieldBe16(blob, buffer, base, kTemplateManagerCountField, uint16_t(m_count));
    // Writes the used slots alone; the reader relies on the count field to know how many elements
    // to take.
    writeArray(blob, buffer, base, kTemplateManagerListField, m_count, CCompetitionTemplate::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { m_templates[i].writeKeyed(inner, buffer, at); });
}

bool CCompetitionTemplateManager::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    int32_t count = 0;
    // A count above the capacity reads the first 100 and is no fault.
    uint16_t stored = 0;
    bool sound = readSchemaCount(blob, buffer, base, kTemplateManagerCountField, &stored);
    count = std::min<int32_t>(stored, MAX_TEMPLATES);
    // A layout without the list leaves the templates held now untouched, as this returns before
    // the clear.
    if (!blob.findField(kTemplateManagerListField))
        return sound;
    paStoredArray array;
    // The array is checked before anything is dropped, so a list that cannot be read also leaves
    // the held templates in place.
    if (readStoredArray(blob, buffer, base, kTemplateManagerListField, count, &array) != paArrayRead::Read)
        return false;
    clear();
    for (int32_t i = 0; i < count; ++i) {
        // Cannot be null here: the list was just emptied and count is capped at the capacity.
        CCompetitionTemplate* tmpl = addNew();
        // The read runs for each element even after a fault, so one bad template does not keep the
        // later ones from loading.
        sound &= tmpl->readKeyed(array.inner, buffer, array.first + i * array.stride);
    }
    return sound;
}

bool CCompetitionTemplateManager::readLegacyKeyed(const CDataBuffer* buffer, int32_t position, uint32_t size)
{
    // Added in 64 bits, so a large size cannot wrap the sum around and slip under the buffer's
    // end.
    if (position < 0 || int64_t(position) + size > buffer->size)
        return false;
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, position);
    // The header and the count byte behind it must both fit in size before that byte is read.
    if (header == paKeyedBlob::kError || uint32_t(header) + 1 > size)
        return false;
    const int32_t count = buffer->data[position + header];
    const int64_t stride = stored.getDataSize();
    const int32_t first = position + header + 1;
    // With a 40-byte header, a stride of 120 and 3 templates, 40 + 1 + 360 = 401 bytes must fit in
    // size. Checking this ahead of the loop means no template is added when the block is too
    // short.
    if (int64_t(header) + 1 + count * stride > int64_t(size))
        return false;
    bool sound = true;
    for (int32_t i = 0; i < count; ++i) {
        CCompetitionTemplate* tmpl = addNew();
        // A full manager ends the loop without a fault; the templates left over are dropped and
        // the answer still tells only of those read.
        if (!tmpl)
            break;
        sound &= tmpl->readKeyed(stored, buffer, first + int32_t(i * stride));
    }
    return sound;
}

bool CCompetitionTemplateManager::loadDefaults(paFileSystem* files)
{
    // Clearing comes first, so the templates held before are gone even when the load answers
    // false.
    clear();
    return paLoadDefaultRecord(files, kDefaultsFile, this);
}

bool CCompetitionTemplateManager::saveDefaults(paFileSystem* files)
{
    // Shipped templates are the game's own: playable online, not user content.
    for (int32_t i = 0; i < m_count; ++i) {
        // The flags are set on the held templates themselves, so they stay changed after the call,
        // also when writing fails.
        m_templates[i].matchType.nameValidForOnline = 1;
        m_templates[i].matchType.isConsideredToBeUserCreatedContent = 0;
    }
    return paSaveDefaultRecord(files, kDefaultsFile, *this);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CCompetitionTemplateManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCompetitionTemplateManager, g_CCompetitionTemplateManagerRegistration);

namespace {

int32_t luaTemplateManagerPosition(const CCompetitionTemplateManager& manager, lua_State* L, const char* what,
                                   paLuaInteger index)
{
    // luaL_error does not return, so what follows has a position from 1 to the count. An empty
    // manager refuses every position.
    if (index.value < 1 || index.value > manager.getCount())
        luaL_error(L, "CCompetitionTemplateManager.%s: template %d is not 1 to %d", what, int(index.value),
                   manager.getCount());
    return int32_t(index.value) - 1;
}

int32_t luaTemplateManagerCount(const CCompetitionTemplateManager& manager) { return manager.getCount(); }
int32_t luaTemplateManagerCanCreate(const CCompetitionTemplateManager& manager)
{
    return manager.getCanCreateCount();
}
paLuaView<CCompetitionTemplate> luaTemplateManagerGet(CCompetitionTemplateManager& manager, lua_State* L,
                                                      paLuaInteger index)
{
    // The view refers to the slot itself, so edits made through it change the manager's template
    // without a call to store them.
    return {&manager.get(luaTemplateManagerPosition(manager, L, "get", index))};
}
paLuaView<CCompetitionTemplate> luaTemplateManagerAddNew(CCompetitionTemplateManager& manager, lua_State* L)
{
    CCompetitionTemplate* tmpl = manager.addNew();
    // The null of a full manager becomes a script error here, so a script never receives a view of
    // nothing.
    if (!tmpl)
        luaL_error(L, "CCompetitionTemplateManager.addNew: all %d templates are in use",
                   int(CCompetitionTemplateManager::MAX_TEMPLATES));
    return {tmpl};
}
void luaTemplateManagerDelete(CCompetitionTemplateManager& manager, lua_State* L, paLuaInteger index)
{
    manager.remove(luaTemplateManagerPosition(manager, L, "delete", index));
}

} // namespace

void luaRegisterCCompetitionTemplateManager(paLuaTableScope& scope)
{
    // The template class is registered first, because get and addNew hand out views of it.
    luaRunClassRegistration(scope, g_CCompetitionTemplateRegistration);
    luaBeginClass<CCompetitionTemplateManager>(scope, "CCompetitionTemplateManager")
        .ownedConstructor<>()
        .property("count", luaTemplateManagerCount)
        .property("canCreateCount", luaTemplateManagerCanCreate)
        .method("get", luaTemplateManagerGet)
        .method("addNew", luaTemplateManagerAddNew)
        .method("delete", luaTemplateManagerDelete)
        .method("loadDefaults", luaManagerLoadDefaults<CCompetitionTemplateManager>)
        .method("saveDefaults", luaManagerSaveDefaults<CCompetitionTemplateManager>)
        .number("MAX_TEMPLATES", CCompetitionTemplateManager::MAX_TEMPLATES);
}
