#pragma once
// The career player's three skill value ratings, one per match category
// (T20, ListA, FirstClass): they decide selection, contracts and captaincy
// and move after every match.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

struct CCareerSkillValueRating {
    static constexpr int32_t kCount = 3;

    float T20 = 0.0f;
    float ListA = 0.0f;
    float FirstClass = 0.0f;

    // By rating category: 0 T20, 1 ListA, 2 FirstClass.
    float& at(int32_t category) { return category == 0 ? T20 : category == 1 ? ListA : FirstClass; }

    // "svrCount" (2 bytes) and "svr" (the three floats' bits big-endian).
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // The stored count, at most 3, of ratings from "svr" (when present);
    // the others keep their values. False when a stored field lies outside
    // the buffer.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};

PA_LUA_CLASS(CCareerSkillValueRating, g_CCareerSkillValueRatingClassInfo);
extern int32_t g_CCareerSkillValueRatingRegistration;
// "CCareerSkillValueRating": T20, ListA and FirstClass, read and written;
// made by the career, not by scripts.
void luaRegisterCCareerSkillValueRating(paLuaTableScope& scope);
