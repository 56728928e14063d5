/*
 * Holds the graphics choices between config.ini, the scripts and the renderer. Tables drive most
 * of it: name tables translate between numbers and script names, a preset table fills the quality
 * fields, and a key table says how each config.ini key is checked. Loading resets to the high
 * preset, lets the parser hand keys to readConfigKey one by one, then checks the size against the
 * display's modes; saving writes the same keys back. The path has to be set before the first
 * settings object is made, because the constructor already loads. The path and the
 * invalid-resolution flag are process-wide, everything else belongs to the object.
 */
#include "engine/render/display/CGraphicsSettings.h"

#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/render/display/CResolution.h"
#include "engine/render/display/CResolutionChangeNotifier.h"
#include "engine/render/display/CDisplayInfo.h"
#include "engine/render/display/paDisplayModeList.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "platform/fs/file.h"
#include "platform/sys/folders.h"
#include "platform/win/display.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kMaxPath = 260;

// A function-local static, made on first use. The settings constructor reaches it through load, so
// it is complete before any settings object is and is destroyed after one of static storage, whose
// destructor still needs the path to save.
paString& configIniPath()
{
    static paString path;
    return path;
}

// Set by validateResolution and cleared only by takeStartedWithInvalidResolution, so a later load
// that finds a good size leaves it set.
bool s_startedWithInvalidResolution = false;

// ---- Names of the choice fields ------------------------------------------------

struct paNamedValue {
    int32_t value;
    const char* name;
};
// Pointer and count of one of the arrays below. The fallbacks read entries[0] without a check, so
// a table needs at least one entry.
struct paNameTable {
    const paNamedValue* entries;
    int32_t count;
};

// Searched in this order: a name finds its first entry, a value its first.
constexpr paNamedValue kPresetNames[] = {{0, "low"}, {1, "medium"}, {2, "high"}, {3, "custom"}};
// The order of entries matters in these tables: nameOf and valueOf fall back to the first,
// readConfigKey to the last. For crowd, an unknown script name gives 0 (off), while crowd=9 in
// config.ini gives 2 (full).
constexpr paNamedValue kCrowdNames[] = {{0, "off"}, {1, "reduced"}, {2, "full"}};
// 1 is "off": vsync 1 presents without waiting for the retrace.
constexpr paNamedValue kVsyncNames[] = {{1, "off"}, {0, "on"}};
constexpr paNamedValue kCharactersNames[] = {{0, "low"}, {1, "medium"}, {2, "high"}};
constexpr paNamedValue kAntialiasingNames[] = {{0, "off"}, {1, "fxaa"}};
constexpr paNamedValue kShadowsNames[] = {{0, "off"}, {1, "on"}, {2, "soft"}};
constexpr paNamedValue kAoNames[] = {{0, "off"}, {1, "on"}};
constexpr paNamedValue kGrassNames[] = {{0, "low"}, {1, "high"}};

// Takes the count from the array type, so adding an entry above needs no second edit.
template <size_t N>
constexpr paNameTable table(const paNamedValue (&entries)[N])
{
    return {entries, int32_t(N)};
}
// These have static storage, which lets the key table point at them and the Lua accessors take
// their addresses as template arguments.
constexpr paNameTable kPreset = table(kPresetNames);
constexpr paNameTable kCrowd = table(kCrowdNames);
constexpr paNameTable kVsync = table(kVsyncNames);
constexpr paNameTable kCharacters = table(kCharactersNames);
constexpr paNameTable kAntialiasing = table(kAntialiasingNames);
constexpr paNameTable kShadows = table(kShadowsNames);
constexpr paNameTable kAo = table(kAoNames);
constexpr paNameTable kGrass = table(kGrassNames);

// Lets readConfigKey tell a number outside the table from one that is listed, which nameOf hides
// behind its fallback.
bool hasValue(const paNameTable& names, int32_t value)
{
    for (int32_t i = 0; i < names.count; ++i) {
        if (names.entries[i].value == value)
            return true;
    }
    return false;
}

// The result is a string literal, so the caller has nothing to free. A value without an entry
// reads as the first name, for example "low" for a crowd-independent preset number 7.
const char* nameOf(const paNameTable& names, int32_t value)
{
    for (int32_t i = 0; i < names.count; ++i) {
        if (names.entries[i].value == value)
            return names.entries[i].name;
    }
    return names.entries[0].name;
}

// Matches without regard to case and falls back to the first entry's value, so a misspelt vsync
// name gives 1 (off).
int32_t valueOf(const paNameTable& names, const char* name)
{
    for (int32_t i = 0; i < names.count; ++i) {
        if (stringsEqualNoCase(names.entries[i].name, name))
            return names.entries[i].value;
    }
    return names.entries[0].value;
}

// ---- Presets ---------------------------------------------------------------------

struct paPresetRow {
    int32_t CGraphicsSettings::*field;
    int32_t values[3]; // low, medium, high
};

// A quality field missing from these rows is not reset by load either, since load resets through
// applyPreset(2). Column 1, for example, gives shadows 1, crowd 2 and anisotropy 4.
constexpr paPresetRow kPresets[] = {
    {&CGraphicsSettings::shadows, {0, 1, 2}},
    {&CGraphicsSettings::ao, {0, 0, 1}},
    {&CGraphicsSettings::grass, {0, 1, 1}},
    {&CGraphicsSettings::crowd, {0, 2, 2}},
    {&CGraphicsSettings::characters, {0, 1, 2}},
    {&CGraphicsSettings::antialiasing, {0, 0, 1}},
    {&CGraphicsSettings::anisotropy, {0, 4, 16}},
    {&CGraphicsSettings::dof, {0, 1, 2}},
    {&CGraphicsSettings::bloom, {0, 1, 2}},
    {&CGraphicsSettings::fog, {0, 1, 1}},
    {&CGraphicsSettings::lightFlares, {0, 0, 1}},
    {&CGraphicsSettings::environmentReflection, {0, 0, 1}},
    {&CGraphicsSettings::characterReflection, {0, 1, 1}},
    {&CGraphicsSettings::decals, {1, 1, 1}},
    {&CGraphicsSettings::filmgrain, {0, 0, 0}},
};

// ---- config.ini keys ---------------------------------------------------------------

enum class paKeyRule { Stored, Named, Preset, Clamped, Flag, Brightness, MipBias };

// How one key's text reaches its member. Stored takes the integer unchecked, Named accepts only
// values of its table, and Clamped limits to low and high inclusive. Flag, Brightness and MipBias
// have a null field because their members are not int32_t; readConfigKey writes those directly and
// must not follow the pointer.
struct paConfigKey {
    const char* key;
    paKeyRule rule;
    int32_t CGraphicsSettings::*field;
    const paNameTable* names; // Named
    int32_t low, high;        // Clamped
};

// These keys have to match the ones writeConfigIni prints: a key that is printed but not listed
// here would be ignored at the next load and fall back to its reset value.
constexpr paConfigKey kKeys[] = {
    {"width", paKeyRule::Stored, &CGraphicsSettings::width, nullptr, 0, 0},
    {"height", paKeyRule::Stored, &CGraphicsSettings::height, nullptr, 0, 0},
    {"crowd", paKeyRule::Named, &CGraphicsSettings::crowd, &kCrowd, 0, 0},
    {"grass", paKeyRule::Named, &CGraphicsSettings::grass, &kGrass, 0, 0},
    {"shadows", paKeyRule::Named, &CGraphicsSettings::shadows, &kShadows, 0, 0},
    {"ao", paKeyRule::Named, &CGraphicsSettings::ao, &kAo, 0, 0},
    {"antialiasing", paKeyRule::Named, &CGraphicsSettings::antialiasing, &kAntialiasing, 0, 0},
    {"vsync", paKeyRule::Named, &CGraphicsSettings::vsync, &kVsync, 0, 0},
    {"characters", paKeyRule::Named, &CGraphicsSettings::characters, &kCharacters, 0, 0},
    {"preset", paKeyRule::Preset, &CGraphicsSettings::configuration, nullptr, 0, 0},
    {"dof", paKeyRule::Clamped, &CGraphicsSettings::dof, nullptr, 0, 2},
    {"bloom", paKeyRule::Clamped, &CGraphicsSettings::bloom, nullptr, 0, 2},
    {"fog", paKeyRule::Clamped, &CGraphicsSettings::fog, nullptr, 0, 1},
    {"light_flares", paKeyRule::Clamped, &CGraphicsSettings::lightFlares, nullptr, 0, 1},
    {"film_grain", paKeyRule::Clamped, &CGraphicsSettings::filmgrain, nullptr, 0, 1},
    {"borderless", paKeyRule::Flag, nullptr, nullptr, 0, 0},
    {"brightness", paKeyRule::Brightness, nullptr, nullptr, 0, 0},
    {"anisotropy", paKeyRule::Stored, &CGraphicsSettings::anisotropy, nullptr, 0, 0},
    {"environmentSkyReflection", paKeyRule::Stored, &CGraphicsSettings::environmentReflection, nullptr, 0, 0},
    {"characterGlossyReflection", paKeyRule::Stored, &CGraphicsSettings::characterReflection, nullptr, 0, 0},
    {"characterDecalLayers", paKeyRule::Stored, &CGraphicsSettings::decals, nullptr, 0, 0},
    {"mipBias", paKeyRule::MipBias, nullptr, nullptr, 0, 0},
};

// atoi as it behaves where it is defined: out-of-range text saturates
// instead of being undefined.
int32_t readInt(const char* text)
{
    // Where long is 32 bits strtol saturates by itself; where it is 64 bits the comparison below
    // does it, so 3000000000 gives 2147483647 either way. Text without a leading number gives 0.
    const long value = strtol(text, nullptr, 10);
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : int32_t(value);
}

// Clamped to [0, 1]; a value that is not a number counts as 0, as text that
// is not a number does.
float unitClamp(double value)
{
    // Written as a negated test so that NaN, which fails every comparison, takes this branch too.
    if (!(value >= 0.0))
        return 0.0f;
    return value > 1.0 ? 1.0f : float(value);
}

// True when the folder is there afterwards. An existing entry that is not a directory counts as
// failure, and nothing is created over it.
bool makeFolder(const char* path)
{
    bool isDirectory = false;
    if (plat::getFileAttributes(path, &isDirectory))
        return isDirectory;
    return plat::createDirectory(path);
}

// A negative result from formatToBuffer is taken as text that did not fit.
bool fits(int written) { return written >= 0; }

} // namespace

// ---- Native operations --------------------------------------------------------------

void CGraphicsSettings::setConfigIniTitle(const char* title) { configIniPath() = getConfigIniPath(title); }

const paString& CGraphicsSettings::getStoredConfigIniPath() { return configIniPath(); }

// Builds the path in three steps, each from the buffer filled before it. The || chain stops at the
// first step that fails, so no later step reads a buffer that was cut.
paString CGraphicsSettings::getConfigIniPath(const char* title)
{
    char documents[kMaxPath];
    if (!plat::documentsFolder(documents, sizeof documents) && !plat::currentDirectory(documents, sizeof documents))
        return paString();
    // A path cut at 260 characters would name another file: nothing is kept then.
    char myGames[kMaxPath];
    char titleFolder[kMaxPath];
    char path[kMaxPath];
    if (!fits(formatToBuffer(myGames, sizeof myGames, "%s/My Games", documents)) ||
        !fits(formatToBuffer(titleFolder, sizeof titleFolder, "%s/%s", myGames, title)) ||
        !fits(formatToBuffer(path, sizeof path, "%s/config.ini", titleFolder)))
        return paString();
    // A folder that cannot be made leaves the path unusable, which the reads
    // and writes then report as missing.
    if (makeFolder(myGames))
        makeFolder(titleFolder);
    return paString::fromCString(path);
}

// Reads and clears in one go, so one invalid start is reported once.
bool CGraphicsSettings::takeStartedWithInvalidResolution()
{
    const bool flag = s_startedWithInvalidResolution;
    s_startedWithInvalidResolution = false;
    return flag;
}

// The three values set here besides standalone are ones no preset touches, so they need a start
// value for a config.ini that lacks their keys. standalone has to be set before load, because
// applyPreset reads it.
CGraphicsSettings::CGraphicsSettings(bool standalone) : vsync(0), mipBias(-0.5f), gamma(0.5f), standalone(standalone)
{
    int screenWidth = 0;
    int screenHeight = 0;
    plat::win::screenSize(&screenWidth, &screenHeight);
    // Comes before load: this desktop size is what remains when config.ini is missing or has no
    // width or height.
    setSize(screenWidth, screenHeight);
    fullscreen = true;
    load();
}

CGraphicsSettings::~CGraphicsSettings() { save(); }

// Keeps the text in step with the numbers: setSize(1280, 720) leaves display as "1280x720".
void CGraphicsSettings::setSize(int32_t newWidth, int32_t newHeight)
{
    width = newWidth;
    height = newHeight;
    display = paString::fromCString(CResolution::make(newWidth, newHeight).display);
}

// Can run again at any time, also from scripts. Quality fields then start over from the high
// preset, while vsync, mipBias, gamma and the size keep their present values unless the file names
// them.
void CGraphicsSettings::load()
{
    // The reset is the high preset exactly (standalone included).
    applyPreset(2);
    const paString& path = configIniPath();
    if (readConfigFile(path.c_str(), this)) {
        // readConfigKey stores width and height as separate numbers without touching the display
        // text, so the text is rebuilt once both are in.
        setSize(width, height);
        validateResolution();
    } else {
        // Checked before writing, so that the new file holds the size actually in use. No key has
        // been handled when the read fails, so the quality values written are those of the reset.
        validateResolution();
        writeConfigIni(path.c_str());
    }
}

void CGraphicsSettings::save() const { writeConfigIni(configIniPath().c_str()); }

void CGraphicsSettings::validateResolution()
{
    const paDisplayModeList& modes = paDisplayModeList::primary();
    if (modes.contains(width, height))
        return;
    const paDisplaySize first = modes.get(0);
    setSize(first.width, first.height);
    s_startedWithInvalidResolution = true;
}

// Any number is stored as the configuration, but only 0 to 2 have a column in the table. For 3 the
// work ends after clearing borderless, and the quality fields stay as they are.
void CGraphicsSettings::applyPreset(int32_t preset)
{
    configuration = preset;
    // Load applies the preset before it reads the file, so a borderless=1 there still takes
    // effect.
    borderless = false;
    if (preset < 0 || preset > 2)
        return;
    for (const paPresetRow& row : kPresets)
        this->*row.field = row.values[preset];
    // Adjusts the row values just written: shadows go from 2 to 1 and ao from 1 to 0, while
    // configuration stays 2.
    if (preset == 2 && standalone) {
        shadows = 1;
        ao = 0;
    }
}

// Called by parseConfigText for each key and value it finds, in file order. A repeated key simply
// acts again, so the last one wins; an unknown key passes through the loop without effect.
void CGraphicsSettings::readConfigKey(const char* key, const char* value)
{
    for (const paConfigKey& entry : kKeys) {
        if (!stringsEqual(entry.key, key))
            continue;
        switch (entry.rule) {
        case paKeyRule::Stored:
            this->*entry.field = readInt(value);
            break;
        // Compares with the value held now, which during load is the high preset's unless an
        // earlier line changed it. With crowd at 2, crowd=1 stores 1 and makes the preset custom;
        // crowd=9 becomes the last entry, 2, and changes nothing.
        case paKeyRule::Named: {
            int32_t read = readInt(value);
            if (!hasValue(*entry.names, read))
                read = entry.names->entries[entry.names->count - 1].value;
            if (read != this->*entry.field) {
                this->*entry.field = read;
                configuration = 3;
            }
            break;
        }
        // Only records the number and does not apply the preset, so the individual values read
        // from the file stand. Anything outside 0 to 3 becomes 3.
        case paKeyRule::Preset: {
            const int32_t read = readInt(value);
            configuration = read >= 0 && read <= 3 ? read : 3;
            break;
        }
        // Unlike Named, a changed value here leaves configuration alone. For dof, with limits 0
        // and 2, -3 gives 0 and 9 gives 2.
        case paKeyRule::Clamped: {
            const int32_t read = readInt(value);
            this->*entry.field = read < entry.low ? entry.low : read > entry.high ? entry.high : read;
            break;
        }
        // Any nonzero integer sets it; text that is not a number reads as 0 and clears it.
        case paKeyRule::Flag:
            borderless = readInt(value) != 0;
            break;
        // The text "1.7" gives 1, "-1" gives 0, and text without a number gives 0, the darkest.
        case paKeyRule::Brightness:
            gamma = unitClamp(atof(value));
            break;
        // Has no limits: the number is taken as it is read.
        case paKeyRule::MipBias:
            mipBias = float(atof(value));
            break;
        }
        return;
    }
}

// Replaces the whole file, so comments or unknown keys a user added are not kept. When the file
// cannot be opened it returns without a report, and the settings stay only in memory.
void CGraphicsSettings::writeConfigIni(const char* path) const
{
    FILE* file = openConfigFile(path, true);
    if (!file)
        return;
    // Lines end in '\n' alone (the reader takes either ending).
    fprintf(file, "; screen resolution\n");
    fprintf(file, "width=%d\n", width);
    fprintf(file, "height=%d\n", height);
    fprintf(file, "\n");
    fprintf(file, "; graphics quality\n");
    // The explanation can share the line because the parser ends a value at the first blank or ';'
    // and drops the rest of the line.
    fprintf(file, "characters=%d ; face texture quality 0=low 1=medium 2=high\n", characters);
    fprintf(file, "vsync=%d ; vertical sync 0=off 1=on\n", vsync);
    fprintf(file, "anisotropy=%d ; anisotropic texture filtering level 0=off 16=max\n", anisotropy);
    fprintf(file, "environmentSkyReflection=%d ; environment metal and glass surfaces reflect sky 0=off 1=on\n",
            environmentReflection);
    fprintf(file, "characterGlossyReflection=%d ; enable glossy materials on characters 0=off 1=on\n",
            characterReflection);
    fprintf(file, "characterDecalLayers=%d ; sponsor & emblem decal layers on characters 0=off 1=on\n", decals);
    // One decimal is kept, so a bias of -0.25 does not come back exactly after a save and load.
    fprintf(file, "mipBias=%.1f ; mip map level bias\n", double(mipBias));
    fprintf(file, "fog=%d ; fog quality 0=off 1=on\n", fog);
    fprintf(file, "borderless=%d ; borderless fullscreen mode 0=off 1=on\n", borderless ? 1 : 0);
    fprintf(file, "dof=%d ; depth of field quality 0=off 1=gaussian(faster) 2=hexagonal(higher quality)\n", dof);
    fprintf(file, "bloom=%d ; bloom quality 0=off 1=gaussian(faster) 2=hexagonal(higher quality)\n", bloom);
    fprintf(file, "film_grain=%d ; filmgrain quality 0=off 1=on\n", filmgrain);
    fprintf(file, "light_flares=%d ; light flare quality 0=off 1=on\n", lightFlares);
    // Two decimals are kept: 0.333 is written as 0.33 and loads as that.
    fprintf(file, "brightness=%.2f ; gamma / screen brightness (darkest: 0, brightest: 1)\n", double(gamma));
    fprintf(file, "crowd=%d\n", crowd);
    fprintf(file, "grass=%d\n", grass);
    fprintf(file, "shadows=%d\n", shadows);
    fprintf(file, "ao=%d\n", ao);
    // A line of its own: the parser skips the leading blank, then everything from ';' to the line
    // end.
    fprintf(file, " ; ambient occlusion pass on characters 0=off 1=on\n");
    fprintf(file, "antialiasing=%d\n", antialiasing);
    // Has to follow the Named keys. Loading a saved low preset, crowd=0 differs from the reset
    // value 2 and sets configuration to 3; this later line then puts it back to 0.
    fprintf(file, "preset=%d\n", configuration);
    fflush(file);
    fclose(file);
}

// Asks the notifier before changing any field, so after a refusal width, height and display still
// describe the old size. Without a notifier the fields change and nothing here touches the display
// mode.
bool CGraphicsSettings::setResolution(const CResolution& resolution, CResolutionChangeNotifier* notifier)
{
    if (notifier && !notifier->onResolutionChanged(resolution.width, resolution.height)) {
        // The fields still hold the old size here. The answer is not looked at, so the caller
        // learns only that the new size was refused.
        notifier->onResolutionChanged(width, height);
        return false;
    }
    width = resolution.width;
    height = resolution.height;
    // Takes the text that came with the resolution instead of formatting it again.
    display = paString::fromCString(resolution.display);
    return true;
}

CResolution CGraphicsSettings::getResolution() const
{
    CResolution resolution{width, height, {}};
    // The value carries its text in a fixed buffer, so the copy is bounded by that buffer's size.
    copyStringTruncate(resolution.display, sizeof resolution.display, display.c_str());
    return resolution;
}

// The sense flips here: the script name "off" stores 1, which gives info->vsync false, and "on"
// stores 0, which gives true.
void CGraphicsSettings::applyVsync(CDisplayInfo* info) const { info->vsync = vsync == 0; }

// The steps run from high to low, so the first that holds is the largest level not above the
// value: 12 gives 8, 3 gives 2, 100 gives 16 and -5 gives 0. The field itself can hold any
// integer, since config.ini stores it unchecked.
int32_t CGraphicsSettings::anisotropyLevel() const
{
    if (anisotropy >= 16)
        return 16;
    if (anisotropy >= 8)
        return 8;
    if (anisotropy >= 4)
        return 4;
    if (anisotropy >= 2)
        return 2;
    return anisotropy >= 1 ? 1 : 0;
}

// Adds to the registry without looking for existing entries, so registering a group twice enters
// its parameters twice; applySamplerSettings then just sets the same settings again.
void CGraphicsSettings::registerMipSharpenShaders(const PShaderGroup& group, const char* const* names,
                                                  int32_t nameCount)
{
    for (int32_t index = 0; index < group.getParameterCount(); ++index) {
        const PShaderParameterDefinition* parameter = group.getParameter(index);
        if (!PShaderParameterTypes::isTexture(parameter->type))
            continue;
        for (int32_t i = 0; i < nameCount; ++i) {
            if (!stringsEqualNoCase(parameter->name, names[i]))
                continue;
            // An entry that cannot be stored is skipped: the parameter keeps
            // the shader's own filtering.
            if (paMipSharpenEntry* entry = mipSharpenRegistry.pushBack())
                *entry = {&group, index};
        }
    }
}

// Reads anisotropy and mipBias at the time of the call, so an instance set up earlier keeps its
// old filtering until this runs on it again.
void CGraphicsSettings::applySamplerSettings(PShaderInstance* instance) const
{
    const int32_t level = anisotropyLevel();
    for (const paMipSharpenEntry& entry : mipSharpenRegistry) {
        // Groups are matched by address. An entry's index counts within its own group, so using it
        // on an instance of another group would reach an unrelated parameter.
        if (entry.shaderGroup != instance->getShaderGroup())
            continue;
        // The instance's own record, made from the value in effect (the
        // group default when it has none), with the filtering settings.
        const PShaderParameterValue* current = instance->getParameterValue(entry.parameterIndex);
        const bool texture = current && PShaderParameterTypes::isTexture(current->type);
        // A copy, so the two changes below do not write into the record that current points to.
        // The sampler's other settings carry over; without a texture value it starts from a
        // default one, with a null texture.
        PSamplerState sampler = texture ? current->value.texture.sampler : PSamplerState{};
        sampler.maxAnisotropy = level;
        sampler.lodBias = mipBias;
        instance->setParameter(entry.parameterIndex, texture ? current->value.texture.texture : nullptr, &sampler,
                               texture && current->value.texture.vertexTexture ? 1 : 0);
    }
}

// ---- Lua ----------------------------------------------------------------------------

namespace {

// The choice fields cross as their names: an unknown name stores the table's
// first value, and a change makes the preset custom.
template <int32_t CGraphicsSettings::*Field, const paNameTable* Names>
const char* getNamed(const CGraphicsSettings& settings)
{
    return nameOf(*Names, settings.*Field);
}

// The comparison keeps the preset when a script writes back the value already held. With shadows
// at 2, "soft" changes nothing, while "on" stores 1 and sets configuration to 3.
template <int32_t CGraphicsSettings::*Field, const paNameTable* Names>
void setNamed(CGraphicsSettings& settings, const char* name)
{
    const int32_t value = valueOf(*Names, name);
    if (value != settings.*Field) {
        settings.*Field = value;
        settings.configuration = 3;
    }
}

// Unlike the preset key in config.ini, this overwrites the quality fields. "custom" gives 3, which
// keeps them but still clears borderless, and an unknown name applies the low preset.
void setConfiguration(CGraphicsSettings& settings, const char* name) { settings.applyPreset(valueOf(kPreset, name)); }

float getGamma(const CGraphicsSettings& settings) { return settings.gamma; }
void setGamma(CGraphicsSettings& settings, double gamma) { settings.gamma = unitClamp(gamma); }

bool setResolutionFromLua(CGraphicsSettings& settings, CResolution resolution,
                          paLuaOptional<CResolutionChangeNotifier*> notifier)
{
    // A missing argument becomes null, which setResolution treats as nobody to ask.
    return settings.setResolution(resolution, notifier.present ? notifier.value : nullptr);
}

int32_t availableResolutionCount(const CGraphicsSettings&) { return paDisplayModeList::primary().getCount(); }

// Scripts count from 1 and the list from 0, so index 1 gives entry 0.
CResolution availableResolution(const CGraphicsSettings&, lua_State* L, paLuaInteger i)
{
    // Past the end is the list's own clamp to its last entry; before the
    // first is the script's mistake.
    if (i.value < 1)
        luaL_error(L, "getAvailableResolution: index %d is below 1", int(i.value < INT32_MIN ? INT32_MIN : i.value));
    const int64_t index = i.value - 1;
    // Limited before narrowing, because a cast alone could wrap a huge index to a small one:
    // 4294967297 less 1 would become 0 and return the first entry instead of the last.
    const paDisplaySize size = paDisplayModeList::primary().get(index > INT32_MAX ? INT32_MAX : int32_t(index));
    return CResolution::make(size.width, size.height);
}

// Despite reading like a plain query, a call clears the flag, so a second call returns false.
bool startedWithInvalidResolution(const CGraphicsSettings&) { return CGraphicsSettings::takeStartedWithInvalidResolution(); }

// Scene databases are not loaded by anything yet, so no value can be one: a
// list that holds anything is refused, and an empty one registers nothing.
void registerMipSharpenFromLua(CGraphicsSettings&, lua_State* L, paLuaTable databases, paLuaTable names)
{
    // Names are checked before the databases, so a bad name is an error even when the database
    // list is empty.
    const int nameCount = int(lua_objlen(L, names.index()));
    for (int i = 1; i <= nameCount; ++i) {
        lua_rawgeti(L, names.index(), i);
        // Compares the exact type, because lua_isstring would accept numbers as well.
        const bool isText = lua_type(L, -1) == LUA_TSTRING;
        // Pops the one value lua_rawgeti pushed, so the stack does not grow with the length of the
        // list.
        lua_settop(L, -2);
        if (!isText)
            luaL_error(L, "registerMipSharpenShaders: parameter name %d is not a string", i);
    }
    if (lua_objlen(L, databases.index()) > 0)
        luaL_error(L, "registerMipSharpenShaders: element 1 of the database list is not a CDatabase");
}

} // namespace

paLuaClassInfo g_CGraphicsSettingsClassInfo;

void luaRegisterCGraphicsSettings(paLuaTableScope& scope)
{
    luaRegisterCResolution(scope);
    // Properties with a named accessor go through setNamed and can turn the preset custom. Those
    // bound with field, such as dof and fog, go straight to their members: no setter here limits
    // the value or changes configuration. resolution has only a getter, so scripts change it
    // through setResolution, where a notifier can refuse.
    luaBeginClass<CGraphicsSettings>(scope, "CGraphicsSettings")
        .property("crowd", getNamed<&CGraphicsSettings::crowd, &kCrowd>, setNamed<&CGraphicsSettings::crowd, &kCrowd>)
        .property("grass", getNamed<&CGraphicsSettings::grass, &kGrass>, setNamed<&CGraphicsSettings::grass, &kGrass>)
        .property("shadows", getNamed<&CGraphicsSettings::shadows, &kShadows>,
                  setNamed<&CGraphicsSettings::shadows, &kShadows>)
        .property("ao", getNamed<&CGraphicsSettings::ao, &kAo>, setNamed<&CGraphicsSettings::ao, &kAo>)
        .property("characters", getNamed<&CGraphicsSettings::characters, &kCharacters>,
                  setNamed<&CGraphicsSettings::characters, &kCharacters>)
        .property("antialiasing", getNamed<&CGraphicsSettings::antialiasing, &kAntialiasing>,
                  setNamed<&CGraphicsSettings::antialiasing, &kAntialiasing>)
        .property("vsync", getNamed<&CGraphicsSettings::vsync, &kVsync>, setNamed<&CGraphicsSettings::vsync, &kVsync>)
        .property("configuration", getNamed<&CGraphicsSettings::configuration, &kPreset>, setConfiguration)
        .property("resolution", &CGraphicsSettings::getResolution)
        .readOnlyField("fullscreen", &CGraphicsSettings::fullscreen)
        .property("gamma", getGamma, setGamma)
        .field("characterReflection", &CGraphicsSettings::characterReflection)
        .field("environmentReflection", &CGraphicsSettings::environmentReflection)
        .field("dof", &CGraphicsSettings::dof)
        .field("fog", &CGraphicsSettings::fog)
        .field("lightFlares", &CGraphicsSettings::lightFlares)
        .field("bloom", &CGraphicsSettings::bloom)
        .field("filmgrain", &CGraphicsSettings::filmgrain)
        .field("decals", &CGraphicsSettings::decals)
        .field("borderless", &CGraphicsSettings::borderless)
        .method("setResolution", setResolutionFromLua)
        .method("save", &CGraphicsSettings::save)
        .method("load", &CGraphicsSettings::load)
        .method("getAvailableResolutionCount", availableResolutionCount)
        .method("getAvailableResolution", availableResolution)
        .method("startedWithInvalidResolution", startedWithInvalidResolution)
        .method("anisotropy", &CGraphicsSettings::anisotropyLevel)
        .method("glossyCharacter", &CGraphicsSettings::glossyCharacter)
        .method("reflectiveEnvironment", &CGraphicsSettings::reflectiveEnvironment)
        .method("registerMipSharpenShaders", registerMipSharpenFromLua);
}
