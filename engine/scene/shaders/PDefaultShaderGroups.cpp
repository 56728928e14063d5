/*
 * Builds the default shader groups from a table of recipes and keeps pointers to the library's own
 * set. Each recipe supplies the streams, at most one parameter and the sorting values for one
 * group. Stream types are looked up by name, so the built-in render types must be registered
 * before the groups are made.
 */
#include "engine/scene/shaders/PDefaultShaderGroups.h"

#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/types/PElementTypes.h"

namespace {

constexpr int32_t kMostDefaultStreams = 3;
constexpr int32_t kFloat4 = 3;

// Rows of streams past streamCount are left null and are not read. The parameter's type and format
// count only when parameter is set.
struct DefaultGroupRecipe {
    const char* streams[kMostDefaultStreams][2]; // {name, render type}; the first is always ScreenVertex
    int32_t streamCount;
    const char* parameter; // null: none
    int32_t parameterType;
    int32_t parameterFormat;
    uint32_t sortPriority;
    uint8_t instancesRequireSorting;
};

// ORDER DEFAULT SHADER GROUP
constexpr DefaultGroupRecipe kDefaultGroupRecipes[kPDefaultShaderGroupCount] = {
    {{{"ScreenVertex", "ScreenVertex"}}, 1, "diffuse", kPParamConstant, kFloat4, 0x20000000u, 0},
    {{{"ScreenVertex", "ScreenVertex"}, {"Color", "Color"}}, 2, nullptr, 0, 0, 0x40000000u, 0},
    {{{"ScreenVertex", "ScreenVertex"}, {"TexCoord", "ST"}}, 2, "texture2d", kPParamTexture2D, 37, 0x60000000u, 0},
    {{{"ScreenVertex", "ScreenVertex"}, {"TexCoord", "ST"}, {"Color", "Color"}},
     3, "texture2d", kPParamTexture2D, 37, 0xA0000000u, 0},
    {{{"ScreenVertex", "ScreenVertex"}, {"TexCoord", "ST"}}, 2, "texture2d", kPParamTexture2D, 37, 0x80000000u, 1},
    {{{"ScreenVertex", "ScreenVertex"}, {"TexCoord", "ST"}, {"Color", "Color"}},
     3, "texture2d", kPParamTexture2D, 37, 0xC0000000u, 1},
};

constexpr float kDefaultDiffuse[4] = {0.5f, 0.5f, 0.5f, 0.5f};

// Made and emptied with the library, on the main thread.
PShaderGroup* s_defaultShaderGroups[kPDefaultShaderGroupCount] = {};

// Stops at the first failing step by carrying result along. The counts are set before the
// definitions that are stored by index. The sort values are set even after a failure, which does
// not matter because the caller then deletes the group.
PResult buildDefaultGroup(PShaderGroup& group, const DefaultGroupRecipe& recipe)
{
    PResult result = group.setPassCount(1);
    if (result == kPOk)
        result = group.setStreamDefinitionCount(recipe.streamCount);
    for (int32_t i = 0; i < recipe.streamCount && result == kPOk; ++i)
        result = group.setStreamDefinition(i, recipe.streams[i][0], PRenderType::find(recipe.streams[i][1]));
    if (result == kPOk && recipe.parameter) {
        result = group.setParameterCount(1);
        if (result == kPOk)
            result = group.setParameterDefinition(0, recipe.parameter, recipe.parameterType, recipe.parameterFormat);
        // Only the constant parameter, "diffuse", gets a default value here, a half-strength grey
        // with alpha 0.5; texture parameters get none.
        if (result == kPOk && recipe.parameterType == kPParamConstant)
            result = group.getDefaultValues().setVector(0, kDefaultDiffuse, recipe.parameterType, recipe.parameterFormat);
    }
    group.setDefaultRenderSortPriority(recipe.sortPriority);
    group.setInstancesRequireSorting(recipe.instancesRequireSorting);
    return result;
}

} // namespace

const char* const kPDefaultShaderGroupNames[kPDefaultShaderGroupCount] = {
    "DefaultUntexturedShader_tex2",
    "DefaultPrelitUntexturedShader_tex2",
    "DefaultTexturedShader_tex2",
    "DefaultPrelitTexturedShader_tex2",
    "DefaultTexturedWithTransparencyShader_tex2",
    "DefaultPrelitTexturedWithTransparencyShader_tex2",
};

PResult createDefaultShaderGroups(PDatabase* database, const char* const names[kPDefaultShaderGroupCount],
                                  PShaderGroup* groups[kPDefaultShaderGroupCount])
{
    if (!database || !names || !groups)
        return kPNullPointer;
    for (int32_t i = 0; i < kPDefaultShaderGroupCount; ++i) {
        // Cleared first, so that both ways of skipping a group leave null in its entry whatever
        // the caller's array held.
        groups[i] = nullptr;
        PResult result = kPOk;
        PShaderGroup* group = asShaderGroup(database->createAndAdd(&PTypes::SHADERGROUP, names[i], &result));
        if (!group)
            continue;
        if (buildDefaultGroup(*group, kDefaultGroupRecipes[i]) != kPOk) {
            delete group;
            continue;
        }
        groups[i] = group;
    }
    // Answers kPOk even when some or all groups could not be made, so a caller has to test the
    // entries and not just the result.
    return kPOk;
}

PShaderGroup* defaultShaderGroup(int32_t index)
{
    // Null for an index such as -1 or 6, for a group that could not be made, and before start or
    // after stop.
    return index >= 0 && index < kPDefaultShaderGroupCount ? s_defaultShaderGroups[index] : nullptr;
}

PResult startDefaultShaderGroups()
{
    // The table order of names, recipes and PDefaultShaderGroup must agree, since one index
    // selects from all three. A null internal database is answered with kPNullPointer.
    return createDefaultShaderGroups(PDatabase::find(PDatabase::getInternal()), kPDefaultShaderGroupNames,
                                     s_defaultShaderGroups);
}

void stopDefaultShaderGroups()
{
    // Drops the pointers without deleting the groups, which were added to the internal database
    // when made.
    for (PShaderGroup*& group : s_defaultShaderGroups)
        group = nullptr;
}
