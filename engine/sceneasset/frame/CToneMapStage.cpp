/*
 * Holds the colour look-up texture in use and a stack of tone-map records, and keeps the two in
 * step: a record stored through the stage, or brought to the top by a removal, is given the
 * current texture. Choosing a filter or loading a replacement changes that texture and then
 * rewrites the top record. Filters are selectable by name at any time, but their textures exist
 * only after loadFilters has run. The Lua part at the end exposes the records and the stage, and
 * turns a refused push or poke into a script error.
 */
#include "engine/sceneasset/frame/CToneMapStage.h"

#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/sceneasset/stages/paSettingsStackLua.h"

#include <cstdio>

namespace {

// The position in this table is also the index into m_filters and the value of m_filterIndex. Each
// name serves twice, as what scripts select and as the file name in loadFilters, so renaming an
// entry changes both.
const char* const kFilterNames[CToneMapStage::kFilterCount] = {"sepia", "filter2", "filter3", "filter5"};

// Folds ASCII letters only; other bytes must match exactly. Both pointers must be non-null.
bool equalsIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        const char ca = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        const char cb = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (ca != cb)
            return false;
    }
    // The loop stops at the end of the shorter string, so equality needs both to have ended:
    // "sepia" against "sepia2" compares the terminator with '2' and gives false.
    return *a == *b;
}

} // namespace

CToneMapStage::CToneMapStage(CGraphicsSettings* graphics, paTextureManager* textures, const char* clutName)
{
    m_graphics.reset(graphics);
    m_textures.reset(textures);
    // The manager is used directly here, so it must not be null, unlike in the later methods,
    // which check the watched pointer first.
    m_defaultClut = textures->load(clutName);
    m_currentClut = m_defaultClut;
    // This relies on a newly made stack already having a top record. That record is copied, given
    // the texture and stored as "default".
    CToneMapSettings first = *settings.top();
    first.clut = m_currentClut;
    settings.poke(first, paString::fromCString("default"));
}

CToneMapStage::~CToneMapStage() { dispose(); }

CToneMapSettings CToneMapStage::currentSettings() const
{
    const CToneMapSettings* top = settings.top();
    return top ? *top : CToneMapSettings{};
}

bool CToneMapStage::isFilmGrainEnabled() const
{
    // The watched pointer can be null, which counts as no film grain; so does any setting other
    // than exactly 1.
    const CGraphicsSettings* graphics = m_graphics.get();
    return graphics && graphics->filmgrain == 1;
}

bool CToneMapStage::pushSettings(const CToneMapSettings& s, const paString& name)
{
    // The caller's clut is ignored: the copy takes the stage's texture before it is stored. The
    // result is false when the stack refuses the record.
    CToneMapSettings copy = s;
    copy.clut = m_currentClut;
    return settings.push(copy, name);
}

bool CToneMapStage::pokeSettings(const CToneMapSettings& s, const paString& name)
{
    CToneMapSettings copy = s;
    copy.clut = m_currentClut;
    return settings.poke(copy, name);
}

void CToneMapStage::removeSettings(const paString& name)
{
    settings.remove(name);
    // The record now on top may date from an earlier filter. Push A and B, select "sepia" and only
    // B is rewritten; remove B, and A would still show the old texture without this call.
    setTopClut();
}

void CToneMapStage::replaceTopmostSettings(const CToneMapSettings& s)
{
    CToneMapSettings copy = s;
    copy.clut = m_currentClut;
    settings.replaceTop(copy);
}

void CToneMapStage::setTopClut()
{
    // Only the top record is rewritten, and an empty stack is left alone. Lower records may hold
    // an older texture until they reach the top.
    if (CToneMapSettings* top = settings.top())
        top->clut = m_currentClut;
}

void CToneMapStage::selectFilter(const char* name)
{
    // -1 stands for the default texture. "SEPIA" gives 0 and "filter5" gives 3, while "none"
    // matches nothing and stays at -1.
    int32_t index = -1;
    for (int32_t i = 0; i < kFilterCount && index < 0; ++i)
        if (equalsIgnoringCase(name, kFilterNames[i]))
            index = i;
    // Before loadFilters the filter slots are null, so a filter chosen then makes the current
    // texture null; loadFilters does not select it again.
    m_currentClut = index < 0 ? m_defaultClut : m_filters[index];
    setTopClut();
    m_filterIndex = index;
}

const char* CToneMapStage::filterName() const { return m_filterIndex < 0 ? "default" : kFilterNames[m_filterIndex]; }

const char* CToneMapStage::filterNameAt(int32_t i)
{
    if (i == 0)
        return "default";
    // Indices here are one higher than m_filterIndex, because 0 is the default: 1 gives "sepia", 4
    // gives "filter5" and 5 gives null.
    return i >= 1 && i <= kFilterCount ? kFilterNames[i - 1] : nullptr;
}

void CToneMapStage::loadFilters()
{
    paTextureManager* textures = m_textures.get();
    // A filled first slot marks the set as already requested, so a repeated call takes no second
    // reference. dispose empties the slots, after which loading is possible again.
    if (m_filters[0] || !textures)
        return;
    for (int32_t i = 0; i < kFilterCount; ++i) {
        char path[256];
        // The first name gives "textures/tint_fx/sepia.texture".
        snprintf(path, sizeof path, "textures/tint_fx/%s.texture", kFilterNames[i]);
        m_filters[i] = textures->load(path);
    }
}

bool CToneMapStage::areFiltersLoaded() const
{
    // A filled slot is not enough, since the texture must also report itself loaded. Before
    // loadFilters the answer is false.
    for (CTexture2* filter : m_filters)
        if (!filter || !filter->isLoaded())
            return false;
    return true;
}

void CToneMapStage::debugLoadReplacementClut(const char* name)
{
    paTextureManager* textures = m_textures.get();
    if (!textures)
        return;
    if (m_defaultClut)
        m_defaultClut->unload();
    // Records below the top may still name the old texture; they take the
    // new one, never a released one.
    CTexture2* old = m_defaultClut;
    m_defaultClut = textures->load(name);
    m_currentClut = m_defaultClut;
    // The old pointer is only compared here, not followed, as its reference has already been given
    // back. Records that name a filter texture keep it.
    settings.forEachRecord([&](CToneMapSettings& r) {
        if (r.clut == old)
            r.clut = m_defaultClut;
    });
    // The top record may have carried a filter, which the loop leaves in place, so it is set to
    // the new default separately. The index then goes back to -1 to match.
    setTopClut();
    m_filterIndex = -1;
}

void CToneMapStage::dispose()
{
    // Without the manager the textures went with it.
    const bool live = m_textures.get() != nullptr;
    // Taken by reference so that the null reaches the array itself. With every pointer cleared,
    // the destructor's call after an explicit dispose gives no texture back twice.
    for (CTexture2*& filter : m_filters) {
        if (filter && live)
            filter->unload();
        filter = nullptr;
    }
    if (m_defaultClut && live)
        m_defaultClut->unload();
    m_defaultClut = nullptr;
    m_currentClut = nullptr;
    settings.forEachRecord([](CToneMapSettings& r) { r.clut = nullptr; });
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CToneMapSettingsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCToneMapSettings, g_CToneMapSettingsRegistration);
void luaRegisterCToneMapSettings(paLuaTableScope& scope)
{
    using R = CToneMapSettings;
    // The record's clut is not among the bound fields; the stage fills it in whenever a script
    // stores a record.
    luaBeginValueClass<R>(scope, "CToneMapSettings", 0, luaConstructValue<R>)
        .field("A", &R::A)
        .field("B", &R::B)
        .field("C", &R::C)
        .field("D", &R::D)
        .field("E", &R::E)
        .field("F", &R::F)
        .field("white", &R::white)
        .field("G", &R::G)
        .field("vignetteOffset", &R::vignetteOffset)
        .field("vignetteSkew", &R::vignetteSkew)
        .field("vignetteRange", &R::vignetteRange)
        .field("vignetteIntensity", &R::vignetteIntensity)
        .field("debugDraw", &R::debugDraw)
        .field("filmic", &R::filmic)
        .field("minLum", &R::minLum)
        .field("maxLum", &R::maxLum)
        .field("hdrCompression", &R::hdrCompression)
        .field("delay", &R::delay);
}

namespace {


void luaPushToneMap(CToneMapStage& stage, lua_State* L, const CToneMapSettings& settings, paString name)
{
    // A false result becomes a Lua error that names the capacity and the rejected record, so a
    // script cannot overlook it.
    if (!stage.pushSettings(settings, name))
        luaL_error(L, "pushSettings: the stack already holds %d settings; \"%s\" is not added",
                   paSettingsStack<CToneMapSettings>::kCapacity, name.c_str());
}

void luaPokeToneMap(CToneMapStage& stage, lua_State* L, const CToneMapSettings& settings, paString name)
{
    if (!stage.pokeSettings(settings, name))
        luaL_error(L, "pokeSettings: the stack already holds %d settings; \"%s\" is not added",
                   paSettingsStack<CToneMapSettings>::kCapacity, name.c_str());
}

void luaRemoveToneMap(CToneMapStage& stage, paString name) { stage.removeSettings(name); }
void luaReplaceToneMap(CToneMapStage& stage, const CToneMapSettings& settings) { stage.replaceTopmostSettings(settings); }
void luaSelectFilter(CToneMapStage& stage, const char* name) { stage.selectFilter(name); }
// The extra one is "default", so scripts walk getFilterName from 0 to 4.
int32_t luaFilterCount(CToneMapStage&) { return CToneMapStage::kFilterCount + 1; }
const char* luaFilterName(CToneMapStage&, int32_t i) { return CToneMapStage::filterNameAt(i); }

} // namespace

paLuaClassInfo g_CToneMapStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCToneMapStage, g_CToneMapStageRegistration);
void luaRegisterCToneMapStage(paLuaTableScope& scope)
{
    // Writing "filter" goes through selectFilter, so an unknown name reads back as "default".
    // "clut" has no setter.
    luaBeginClass<CToneMapStage>(scope, "CToneMapStage")
        .ownedConstructor<CGraphicsSettings*, paTextureManager*, const char*>()
        .method("pushSettings", &luaPushToneMap)
        .method("pokeSettings", &luaPokeToneMap)
        .method("removeSettings", &luaRemoveToneMap)
        .method("replaceTopmostSettings", &luaReplaceToneMap)
        .property("currentSettings", &luaCurrentSettings<CToneMapStage, CToneMapSettings, &CToneMapStage::settings>)
        .method("dispose", &CToneMapStage::dispose)
        .method("loadFilters", &CToneMapStage::loadFilters)
        .method("areFiltersLoaded", &CToneMapStage::areFiltersLoaded)
        .method("getFilterCount", &luaFilterCount)
        .method("getFilterName", &luaFilterName)
        .method("debugLoadReplacementClut", &CToneMapStage::debugLoadReplacementClut)
        .property("filter", &CToneMapStage::filterName, &luaSelectFilter)
        .property("clut", &CToneMapStage::clut);
}
