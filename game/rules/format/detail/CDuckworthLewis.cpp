#include "game/rules/format/detail/CDuckworthLewis.h"

#include "engine/luabind/paLuaBind.h"

namespace {

// Standard Edition resource table in tenths of a percent: rows from 50 overs
// left down to 0, each for 0 to 9 wickets lost.
const int16_t kResources[CDuckworthLewis::kMaxOversLeft + 1][CDuckworthLewis::kMaxWicketsLost + 1] = {
    {1000, 934, 851, 749, 627, 490, 349, 220, 119, 47}, // 50
    {991, 926, 845, 744, 625, 489, 349, 220, 119, 47},
    {981, 917, 838, 740, 622, 488, 349, 220, 119, 47},
    {971, 909, 832, 735, 619, 486, 349, 220, 119, 47},
    {961, 900, 825, 730, 616, 485, 348, 220, 119, 47},
    {950, 891, 818, 725, 613, 484, 348, 220, 119, 47}, // 45
    {939, 882, 810, 720, 610, 483, 348, 220, 119, 47},
    {928, 873, 803, 714, 607, 481, 347, 220, 119, 47},
    {917, 863, 795, 709, 603, 479, 347, 220, 119, 47},
    {905, 853, 787, 703, 599, 478, 346, 220, 119, 47},
    {893, 842, 778, 696, 595, 476, 346, 220, 119, 47}, // 40
    {880, 831, 769, 690, 591, 474, 345, 220, 119, 47},
    {867, 820, 760, 683, 587, 471, 345, 219, 119, 47},
    {854, 809, 750, 676, 582, 469, 344, 219, 119, 47},
    {841, 797, 741, 668, 577, 466, 343, 219, 119, 47},
    {827, 785, 730, 660, 572, 464, 342, 219, 119, 47}, // 35
    {813, 772, 720, 652, 566, 461, 341, 219, 119, 47},
    {798, 759, 709, 644, 560, 458, 340, 219, 119, 47},
    {783, 746, 697, 635, 554, 454, 339, 219, 119, 47},
    {767, 732, 686, 625, 548, 451, 337, 219, 119, 47},
    {751, 718, 673, 616, 541, 447, 336, 218, 119, 47}, // 30
    {735, 703, 661, 605, 534, 442, 334, 218, 119, 47},
    {718, 688, 648, 595, 526, 438, 332, 218, 119, 47},
    {701, 672, 634, 584, 518, 433, 330, 217, 119, 47},
    {683, 656, 620, 572, 509, 428, 328, 217, 119, 47},
    {665, 639, 605, 560, 500, 422, 326, 216, 119, 47}, // 25
    {646, 622, 590, 547, 490, 416, 323, 216, 119, 47},
    {627, 604, 574, 534, 480, 409, 320, 215, 119, 47},
    {607, 586, 558, 520, 470, 402, 316, 214, 119, 47},
    {587, 567, 541, 506, 458, 394, 312, 213, 119, 47},
    {566, 548, 524, 491, 446, 386, 308, 212, 119, 47}, // 20
    {544, 528, 505, 475, 434, 377, 303, 211, 119, 47},
    {522, 507, 486, 459, 420, 368, 298, 209, 119, 47},
    {499, 485, 467, 441, 406, 358, 292, 207, 119, 47},
    {476, 463, 447, 423, 391, 347, 285, 205, 118, 47},
    {452, 441, 426, 405, 376, 335, 278, 202, 118, 47}, // 15
    {427, 417, 404, 385, 359, 322, 270, 199, 118, 47},
    {402, 393, 381, 365, 342, 308, 261, 195, 117, 47},
    {376, 368, 358, 343, 323, 294, 251, 190, 116, 47},
    {349, 342, 334, 321, 304, 278, 240, 185, 115, 47},
    {321, 316, 308, 298, 283, 261, 228, 179, 114, 47}, // 10
    {293, 289, 282, 274, 261, 242, 214, 171, 112, 47},
    {264, 260, 255, 248, 238, 223, 199, 162, 109, 47},
    {234, 231, 227, 222, 214, 201, 182, 152, 105, 47},
    {203, 201, 198, 194, 188, 178, 164, 139, 101, 46},
    {172, 170, 168, 165, 161, 154, 143, 125, 94, 46}, // 5
    {139, 138, 137, 135, 132, 127, 120, 107, 84, 45},
    {106, 105, 104, 103, 102, 99, 95, 87, 72, 42},
    {72, 71, 71, 70, 70, 68, 66, 62, 55, 37},
    {36, 36, 36, 36, 36, 35, 35, 34, 32, 25},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // 0
};

} // namespace

bool CDuckworthLewis::inTable(int32_t oversLeft, int32_t wicketsLost)
{
    return oversLeft >= 0 && oversLeft <= kMaxOversLeft && wicketsLost >= 0 && wicketsLost <= kMaxWicketsLost;
}

int32_t CDuckworthLewis::resourceTenths(int32_t oversLeft, int32_t wicketsLost)
{
    return kResources[kMaxOversLeft - oversLeft][wicketsLost];
}

bool CDuckworthLewis::setN(int32_t n)
{
    if (!inTable(n, 0))
        return false;
    m_n = n;
    m_r1Tenths = m_r2Tenths = resourceTenths(n, 0);
    return true;
}

bool CDuckworthLewis::suspendPlay(int32_t team, int32_t oversLeft, int32_t wicketsLost)
{
    if (!inTable(oversLeft, wicketsLost))
        return false;
    m_suspendedTeam = team;
    m_suspendedOversLeft = oversLeft;
    m_suspendedWicketsLost = wicketsLost;
    m_suspended = true;
    return true;
}

bool CDuckworthLewis::resumePlay(int32_t team, int32_t oversLeft, int32_t wicketsLost)
{
    if (!inTable(oversLeft, wicketsLost))
        return false;
    // Without a suspension the stored point is (0, 0), whose resources are 0.
    const int32_t lost =
        resourceTenths(m_suspendedOversLeft, m_suspendedWicketsLost) - resourceTenths(oversLeft, wicketsLost);
    if (team == team1)
        m_r1Tenths -= lost;
    else
        m_r2Tenths -= lost;
    m_suspendedTeam = m_suspendedOversLeft = m_suspendedWicketsLost = 0;
    m_suspended = false;
    return true;
}

int32_t CDuckworthLewis::reviseTargetScore()
{
    // The par, truncated towards zero as the method prescribes, then one run more.
    int64_t par;
    if (m_r2Tenths < m_r1Tenths)
        par = m_r1Tenths > 0 ? int64_t(S) * m_r2Tenths / m_r1Tenths : 0; // a first side without resources sets no par
    else if (m_r2Tenths > m_r1Tenths)
        par = int64_t(S) + int64_t(G50) * (m_r2Tenths - m_r1Tenths) / 1000;
    else
        par = S;
    m_t = int32_t(par + 1);
    return m_t;
}

// ---------------------------------------------------------------- Lua class "CDuckworthLewis"

paLuaClassInfo g_CDuckworthLewisClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDuckworthLewis, g_CDuckworthLewisRegistration);

namespace {

void checkInTable(lua_State* L, const char* method, int32_t oversLeft, int32_t wicketsLost)
{
    if (!CDuckworthLewis::inTable(oversLeft, wicketsLost))
        luaL_error(L, "%s: %d overs left and %d wickets lost are outside the resource table (0-%d overs, 0-%d wickets)",
                   method, oversLeft, wicketsLost, CDuckworthLewis::kMaxOversLeft, CDuckworthLewis::kMaxWicketsLost);
}

void luaSetN(CDuckworthLewis& dl, lua_State* L, int32_t n)
{
    checkInTable(L, "setN", n, 0);
    dl.setN(n);
}

void luaSuspendPlay(CDuckworthLewis& dl, lua_State* L, int32_t team, int32_t oversLeft, int32_t wicketsLost)
{
    checkInTable(L, "suspendPlay", oversLeft, wicketsLost);
    dl.suspendPlay(team, oversLeft, wicketsLost);
}

void luaResumePlay(CDuckworthLewis& dl, lua_State* L, int32_t team, int32_t oversLeft, int32_t wicketsLost)
{
    checkInTable(L, "resumePlay", oversLeft, wicketsLost);
    dl.resumePlay(team, oversLeft, wicketsLost);
}

void reviseTargetScore(CDuckworthLewis& dl) { dl.reviseTargetScore(); }

} // namespace

void luaRegisterCDuckworthLewis(paLuaTableScope& scope)
{
    luaBeginClass<CDuckworthLewis>(scope, "CDuckworthLewis")
        .ownedConstructor<>()
        .method("setN", luaSetN)
        .method("suspendPlay", luaSuspendPlay)
        .method("resumePlay", luaResumePlay)
        .method("reviseTargetScore", reviseTargetScore)
        .field("team1", &CDuckworthLewis::team1)
        .field("team2", &CDuckworthLewis::team2)
        .field("G50", &CDuckworthLewis::G50)
        .field("S", &CDuckworthLewis::S)
        .property("N", &CDuckworthLewis::getN)
        .property("R1", &CDuckworthLewis::getR1)
        .property("R2", &CDuckworthLewis::getR2)
        .property("T", &CDuckworthLewis::getT);
}
