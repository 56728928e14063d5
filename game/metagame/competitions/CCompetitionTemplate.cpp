/*
 * Saves, loads and compares the rules of a competition, works out how many rounds they make, and
 * opens them to Lua scripts. One field table serves the layout, the write and the read, while the
 * bonus bands and the match type go through calls of their own in each direction. Loading fills
 * the object in place, so whatever a record does not supply can keep its earlier value. Scripts
 * edit the same fields through small accessors that cut numbers to the width of the field.
 */
#include "game/metagame/competitions/CCompetitionTemplate.h"

#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/metagame/competitions/paKnockoutBracket.h"

#include <algorithm>
#include <cstring>

namespace {

// ORDER: the saved template; the match type's own fields follow, named
// behind kTemplateMatchTypePrefix.
constexpr paSchemaField kBonusPointFields[] = {
    PA_SAVED_FIELD(BonusPointInfo, minRequired, Be16, 0),
    PA_SAVED_FIELD(BonusPointInfo, maxRequired, Be16, 0),
    PA_SAVED_FIELD(BonusPointInfo, points, Byte, 0),
};
// A plain field added here is laid out, written and read without further code. The band counts and
// arrays are declared here too, but their values are moved by the two bonus point helpers below,
// which find them by these exact names.
constexpr paSchemaField kTemplateFields[] = {
    PA_SAVED_FIELD(CCompetitionTemplate, icon, Text),
    PA_SAVED_FIELD(CCompetitionTemplate, trophy, Text),
    PA_SAVED_FIELD(CCompetitionTemplate, name, Text),
    PA_SAVED_FIELD(CCompetitionTemplate, compType, Byte, 0),
    PA_SAVED_FIELD(CCompetitionTemplate, numClubs, Byte, 0),
    PA_SAVED_FIELD(CCompetitionTemplate, rounds, Byte, 0),
    PA_SAVED_FIELD(CCompetitionTemplate, hasFinals, Flag, 0),
    PA_SAVED_FIELD(CCompetitionTemplate, finalsTeams, Byte, 0),
    PA_SAVED_FIELD(CCompetitionTemplate, ladderPointsForWin, Byte, 2),
    PA_SAVED_FIELD(CCompetitionTemplate, ladderPointsForBye, Byte, 0),
    PA_SAVED_FIELD(CCompetitionTemplate, ladderPointsForDraw, Byte, 1),
    PA_SAVED_FIELD(CCompetitionTemplate, ladderPointsForFirstInningsLeadInDrawOrLoss, Byte, 0),
    PA_SAVED_FIELD(CCompetitionTemplate, netRunRateEnabled, Flag, 0),
    paCountField("battingBonusPointsCount"),
    paArrayField("battingBonusPoints", kBonusPointFields, CCompetitionTemplate::MAX_BONUS_POINT_TYPES),
    paCountField("bowlingBonusPointsCount"),
    paArrayField("bowlingBonusPoints", kBonusPointFields, CCompetitionTemplate::MAX_BONUS_POINT_TYPES),
};
// The template and its match type both have a "name" in the same blob; the prefix keeps them
// apart. Layout, write and read must all pass the same one.
constexpr const char* kTemplateMatchTypePrefix = "tmpl";

// All five bands are written whether or not they are in use.
void writeTemplateBonusPoints(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name,
                              const char* countName, const BonusPointInfo* bands)
{
    // The count is the size of the array, not the number of bands in use. It lets a reader cope
    // with a record that holds another number of bands.
    writeSchemaFieldBe16(blob, buffer, base, countName, CCompetitionTemplate::MAX_BONUS_POINT_TYPES);
    writeArray(blob, buffer, base, name, CCompetitionTemplate::MAX_BONUS_POINT_TYPES, kBonusPointFields,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   writeSchemaFields(inner, buffer, at, &bands[i], kBonusPointFields);
               });
}

// A stored count above the five bands reads the five; bands past the stored
// count keep what they hold.
bool readTemplateBonusPoints(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                             const char* countName, BonusPointInfo* bands)
{
    // Starts at zero, so a count that is not filled in leads to no bands being read.
    uint16_t stored = 0;
    bool sound = readSchemaCount(blob, buffer, base, countName, &stored);
    // A stored 7 reads 5 bands and a stored 3 reads 3, leaving the last two untouched.
    const int32_t n = std::min<int32_t>(stored, CCompetitionTemplate::MAX_BONUS_POINT_TYPES);
    // Only a corrupt array counts as a failure; other outcomes are accepted. The &= does not
    // short-circuit, so the bands are read even after a bad count.
    sound &= readArray(blob, buffer, base, name, n, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                 return readSchemaFields(inner, buffer, at, &bands[i], kBonusPointFields);
             }) != paArrayRead::Corrupt;
    return sound;
}

} // namespace

// The tournament kinds have no round count of their own and fall to the default with any unknown
// value, so callers must be ready for -1.
int32_t CCompetitionTemplate::getRoundCount() const
{
    switch (compType) {
    case CompLeague: {
        // With an odd number of clubs one sits out each round, which costs an extra round: 8 clubs
        // need 7 rounds to meet once, and 7 clubs also need 7. With rounds at 2, either league has
        // 14 before any finals are added.
        const int32_t perCycle = numClubs % 2 == 0 ? numClubs - 1 : numClubs;
        return perCycle * rounds + (hasFinals ? getKnockoutRoundCount(finalsTeams) : 0);
    }
    // The rounds field plays no part in a knockout; the number of clubs alone decides.
    case CompKnockout: return getKnockoutRoundCount(numClubs);
    case CompSeries: return rounds;
    default: return -1;
    }
}

// Templates are equal when their names are, whatever their other rules. The length limit keeps the
// comparison inside the field even if a name fills it without a terminator.
bool CCompetitionTemplate::operator==(const CCompetitionTemplate& other) const
{
    return strncmp(name, other.name, sizeof name) == 0;
}

// Appends to the blob's layout; writeKeyed and readKeyed expect a layout that holds these names.
void CCompetitionTemplate::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kTemplateFields);
    CMatchType::declareSaveFields(blob, kTemplateMatchTypePrefix);
}

// Writes in three parts that mirror the layout: plain fields, bands, match type. A part added here
// needs its counterpart in addKeyedLayout and readKeyed.
void CCompetitionTemplate::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kTemplateFields);
    writeTemplateBonusPoints(blob, buffer, base, "battingBonusPoints", "battingBonusPointsCount", battingBonusPoints);
    writeTemplateBonusPoints(blob, buffer, base, "bowlingBonusPoints", "bowlingBonusPointsCount", bowlingBonusPoints);
    matchType.writeSaveData(blob, buffer, base, kTemplateMatchTypePrefix);
}

// Reads on after a failed part and reports the failure at the end. On false the template may
// already hold some of the record's values, so the earlier state is not preserved.
bool CCompetitionTemplate::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kTemplateFields);
    // Texts from a file end inside their fields.
    icon[kCodeBytes - 1] = 0;
    trophy[kCodeBytes - 1] = 0;
    // The index is NAME_MAX_LENGTH itself, not one less as for the codes above: this constant
    // counts the characters without the terminator.
    name[NAME_MAX_LENGTH] = 0;
    sound &= readTemplateBonusPoints(blob, buffer, base, "battingBonusPoints", "battingBonusPointsCount",
                                     battingBonusPoints);
    sound &= readTemplateBonusPoints(blob, buffer, base, "bowlingBonusPoints", "bowlingBonusPointsCount",
                                     bowlingBonusPoints);
    // A record without the match type keeps the one held.
    paSchemaName field(kTemplateMatchTypePrefix);
    // The presence of this one prefixed field decides for the whole match type.
    if (blob.findField(field("name")))
        sound &= matchType.readSaveData(blob, buffer, base, kTemplateMatchTypePrefix);
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CompetitionTypeClassInfo;
paLuaClassInfo g_BonusPointInfoClassInfo;
paLuaClassInfo g_CCompetitionTemplateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCompetitionTemplate, g_CCompetitionTemplateRegistration);

namespace {

using BonusBand = paLuaRange<1, CCompetitionTemplate::MAX_BONUS_POINT_TYPES, "the bonus band is 1 to 5">;

// Scripts count bands from 1, so band 1 is element 0 and band 5 is element 4. The view points into
// the template instead of copying the band, so setting a number through it changes the template,
// and the pointer is good only while the template lives.
paLuaView<BonusPointInfo> luaBattingBonusPoints(CCompetitionTemplate& tmpl, BonusBand band)
{
    return {&tmpl.battingBonusPoints[band.value - 1]};
}

paLuaView<BonusPointInfo> luaBowlingBonusPoints(CCompetitionTemplate& tmpl, BonusBand band)
{
    return {&tmpl.bowlingBonusPoints[band.value - 1]};
}

// The low byte of the number a script gives, as the field keeps it.
template <auto M>
int32_t luaTemplateByte(const CCompetitionTemplate& tmpl)
{
    return tmpl.*M;
}
template <auto M>
void luaSetTemplateByte(CCompetitionTemplate& tmpl, paLuaInteger value)
{
    // Values outside the byte wrap and are not refused: 256 is stored as 0, 300 as 44 and -1 as
    // 255.
    tmpl.*M = uint8_t(value.value);
}

template <auto M>
int32_t luaBonusNumber(const BonusPointInfo& band)
{
    return band.*M;
}
template <auto M>
void luaSetBonusNumber(BonusPointInfo& band, paLuaInteger value)
{
    // The type is taken from the field because the bands mix widths. decltype of a member access
    // through a pointer gives a reference, which has to be stripped before the cast.
    band.*M = static_cast<std::remove_reference_t<decltype(band.*M)>>(value.value);
}

int32_t luaTemplateRoundCount(const CCompetitionTemplate& tmpl)
{
    return tmpl.getRoundCount();
}

} // namespace

void luaRegisterCCompetitionTemplate(paLuaTableScope& scope)
{
    // The match type's class is registered first because the matchType view below hands scripts an
    // object of it.
    luaRunClassRegistration(scope, g_CMatchTypeRegistration);
    // ORDER: CompetitionType.
    static const char* const kNames[CompetitionTypeCount] = {"CompLeague", "CompKnockout", "CompSeries",
                                                             "CompTournamentT20", "CompTournamentODI"};
    // The array is sized by the enum's count: a name too many does not compile, but a new kind
    // without a name leaves a null entry at the end.
    luaAddEnum(scope.state(), &g_CompetitionTypeClassInfo, "CompetitionType", kNames, CompetitionTypeCount);
    // Given no constructor here; scripts reach bands through the two methods of the template that
    // return views.
    luaBeginClass<BonusPointInfo>(scope, "BonusPointInfo")
        .property("minRequired", &luaBonusNumber<&BonusPointInfo::minRequired>,
                  &luaSetBonusNumber<&BonusPointInfo::minRequired>)
        .property("maxRequired", &luaBonusNumber<&BonusPointInfo::maxRequired>,
                  &luaSetBonusNumber<&BonusPointInfo::maxRequired>)
        .property("points", &luaBonusNumber<&BonusPointInfo::points>, &luaSetBonusNumber<&BonusPointInfo::points>);
    using T = CCompetitionTemplate;
    // Single numbers are properties, but the bands are methods because they need a band number.
    // Scripts calling getRoundCount on a tournament template get the same -1 as C++ callers.
    luaBeginClass<CCompetitionTemplate>(scope, "CCompetitionTemplate")
        .ownedConstructor<>()
        // Texts longer than their fields are cut.
        .fixedText<&T::icon>("icon")
        .fixedText<&T::trophy>("trophy")
        .fixedText<&T::name>("name")
        .enumField<CompetitionType, &T::compType>("compType")
        .property("numClubs", &luaTemplateByte<&T::numClubs>, &luaSetTemplateByte<&T::numClubs>)
        .property("rounds", &luaTemplateByte<&T::rounds>, &luaSetTemplateByte<&T::rounds>)
        .property("finalsTeams", &luaTemplateByte<&T::finalsTeams>, &luaSetTemplateByte<&T::finalsTeams>)
        .property("ladderPointsForWin", &luaTemplateByte<&T::ladderPointsForWin>,
                  &luaSetTemplateByte<&T::ladderPointsForWin>)
        .property("ladderPointsForBye", &luaTemplateByte<&T::ladderPointsForBye>,
                  &luaSetTemplateByte<&T::ladderPointsForBye>)
        .property("ladderPointsForDraw", &luaTemplateByte<&T::ladderPointsForDraw>,
                  &luaSetTemplateByte<&T::ladderPointsForDraw>)
        .property("ladderPointsForFirstInningsLeadInDrawOrLoss",
                  &luaTemplateByte<&T::ladderPointsForFirstInningsLeadInDrawOrLoss>,
                  &luaSetTemplateByte<&T::ladderPointsForFirstInningsLeadInDrawOrLoss>)
        .byteFlag<&T::hasFinals>("hasFinals")
        .byteFlag<&T::netRunRateEnabled>("netRunRateEnabled")
        .view<&T::matchType>("matchType")
        .method("battingBonusPoints_get", luaBattingBonusPoints)
        .method("bowlingBonusPoints_get", luaBowlingBonusPoints)
        .method("getRoundCount", luaTemplateRoundCount)
        .assignment("set")
        .equality()
        .number("NAME_MAX_LENGTH", CCompetitionTemplate::NAME_MAX_LENGTH)
        .number("MAX_BONUS_POINT_TYPES", CCompetitionTemplate::MAX_BONUS_POINT_TYPES);
}
