#pragma once
// The six fielding inputs a person can give, one bit each. Gather units and
// reflex planes keep the inputs they require as such a set; the input
// entity keeps one "pressed until" time per input in this bit order.
//
// The input folder: these bits (and a set of them as a Lua table of input
// names, luaPushFieldingInputs/luaAddFieldingInputs, for required inputs);
// the throw button CReturnThrowInputHelper with CReturnThrowTarget;
// CFieldingInputEntity (also binds EAutomatedFielding); the field positions'
// ground points CFieldingPositionsEntity.
#include <cstdint>

enum EFieldingInput : uint8_t {
    kFieldingInput_DiveForward = 1,
    kFieldingInput_DiveLeft = 2,
    kFieldingInput_DiveRight = 4,
    kFieldingInput_TapOrStopBall = 8,
    kFieldingInput_Slide = 16,
    kFieldingInput_Reflex = 32,
};

inline constexpr int32_t kFieldingInputCount = 6;

// The input's name as scripts write it in a table of required inputs, by bit
// index 0..5.
const char* fieldingInputName(int32_t index);
// The bit of an input name, or 0 for a name that is no input.
uint8_t fieldingInputBit(const char* name);

// Sets of inputs in Lua (the required inputs of gather units and reflex
// planes): a table of the six input names to booleans.
struct lua_State;
// Pushes a new table with every input name as a key and whether the set
// holds it as the value.
void luaPushFieldingInputs(lua_State* L, uint32_t bits);
// The set with the bit of every input name whose value in the table at
// `table` is true added; false values and other keys change nothing. Reads
// the table raw, so no script code runs.
uint32_t luaAddFieldingInputs(lua_State* L, int table, uint32_t bits);
