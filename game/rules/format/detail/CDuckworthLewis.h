#pragma once
// Duckworth-Lewis, Standard Edition: revises the target of the side batting
// second when rain or bad light shortens a limited-overs match. The scripts
// create one, feed it the interruptions and ask for the revised target T.
//
// Resources are kept in whole tenths of a percent (every cell of the table
// is one) and T is computed with integers, so a par that is a whole number
// is never truncated to one run less.
//
// Recording the result in the innings: the first innings' total is set to
// the par, T - 1 (CInnings::setNewTargetDuckworthLewis(T - 1)). Results
// compare totals, so a chase that reaches T wins and one that ends on T - 1
// ties, as the method intends.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDuckworthLewis {
public:
    static constexpr int32_t kMaxOversLeft = 50;
    static constexpr int32_t kMaxWicketsLost = 9;

    // Percentage of resources left, in tenths, with u overs left (0-50) and
    // w wickets lost (0-9); both must be in range.
    static int32_t resourceTenths(int32_t oversLeft, int32_t wicketsLost);
    static bool inTable(int32_t oversLeft, int32_t wicketsLost);

    // N = n and both sides' resources R(n, 0). False (nothing changed) when n
    // is outside 0-50.
    bool setN(int32_t n);
    // Records where play stopped. False (nothing changed) outside the table.
    bool suspendPlay(int32_t team, int32_t oversLeft, int32_t wicketsLost);
    // Takes the resources lost since the suspension from team's side (R1
    // when team is team1, else R2) and clears the suspension. False (nothing
    // changed) outside the table.
    bool resumePlay(int32_t team, int32_t oversLeft, int32_t wicketsLost);
    // T from S, R1, R2 and G50; returns it.
    int32_t reviseTargetScore();

    float getR1() const { return float(m_r1Tenths) / 10.0f; }
    float getR2() const { return float(m_r2Tenths) / 10.0f; }
    int32_t getR1Tenths() const { return m_r1Tenths; }
    int32_t getR2Tenths() const { return m_r2Tenths; }
    int32_t getN() const { return m_n; }
    int32_t getT() const { return m_t; }
    bool isSuspended() const { return m_suspended; }

    int32_t team1 = 1;
    int32_t team2 = 2;
    int32_t G50 = 235; // average score of a full 50-over innings
    int32_t S = 0;     // the first side's score

private:
    int32_t m_suspendedTeam = 0; // recorded, not used: resumePlay names the side
    int32_t m_suspendedOversLeft = 0;
    int32_t m_suspendedWicketsLost = 0;
    bool m_suspended = false;
    int32_t m_n = 50;
    int32_t m_r1Tenths = 1000;
    int32_t m_r2Tenths = 1000;
    int32_t m_t = 0;
};

PA_LUA_CLASS(CDuckworthLewis, g_CDuckworthLewisClassInfo);
extern int32_t g_CDuckworthLewisRegistration;
// "CDuckworthLewis": CDuckworthLewis() with the defaults; setN, suspendPlay,
// resumePlay (overs left 0-50 and wickets lost 0-9, else a Lua error) and
// reviseTargetScore; team1, team2, G50 and S read-write, N, R1, R2 and T
// read-only.
void luaRegisterCDuckworthLewis(paLuaTableScope& scope);
