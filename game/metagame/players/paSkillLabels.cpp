/*
 * Maps a skill number to a string-table key and looks up its text. Batting keys ignore the bowler;
 * bowling keys come from the pace table or from one of four spin rows.
 */
#include "game/metagame/players/paSkillLabels.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/paFatal.h"

namespace {

constexpr const char* kSkillLabelsBatting[6] = {"FrontFoot", "BackFoot", "StraightBat", "FlatBat", "OnSide", "OffSide"};
constexpr const char* kSkillLabelsPace[6] = {"OutSwing", "InSwing", "SlowerBall", "StraightSeam", "LegCutter", "OffCutter"};
// By spin group: +1 when not wrist spin, +2 when bowling left-arm.
constexpr const char* kSkillLabelsSpin[4][6] = {
    {"Slider", "LegBreak", "Googly", "Drift", "Flight", "TopSpinner"},
    {"ArmBall", "OffBreak", "Doosra", "Drift", "Flight", "TopSpinner"},
    {"ArmBall", "LegBreak", "Doosra", "Drift", "Flight", "TopSpinner"},
    {"Slider", "OffBreak", "Googly", "Drift", "Flight", "TopSpinner"},
};
constexpr uint8_t kSkillLabelsWristSpin = 3;

} // namespace

const char* skillLabelKey(int32_t skill, uint8_t bowlerType, bool bowlRightHanded)
{
    // Checked before any table is indexed, as the number is used directly as a position.
    if (skill < 0 || skill >= 12)
        paFatal("skillLabelKey: skill %d outside 0-11", skill);
    if (skill < 6)
        return kSkillLabelsBatting[skill];
    // Bowling skills are numbered from 6, the table columns from 0, hence skill - 6.
    if (bowlerType < kSkillLabelsWristSpin)
        return kSkillLabelsPace[skill - 6];
    // Right-arm wrist spin is row 0, right-arm finger spin row 1, left-arm finger spin 1 + 2 = row
    // 3.
    const int32_t group = (bowlerType != kSkillLabelsWristSpin ? 1 : 0) + (bowlRightHanded ? 0 : 2);
    return kSkillLabelsSpin[group][skill - 6];
}

const char* skillLabel(int32_t skill, uint8_t bowlerType, bool bowlRightHanded)
{
    return Localise(skillLabelKey(skill, bowlerType, bowlRightHanded));
}
