/*
 * Builds lookup payloads byte by byte in memory and sets up the Lua state that the bowling script
 * tests run in. The payload builders append blocks to a growing vector and patch each block's byte
 * offset into header words reserved beforehand. The fixture copies the native classes into Lua's
 * globals, then creates an asset manager over the blobs a test adds.
 */
#include "tests/game/bowling/bowling_fixture.h"

#include "engine/core/text/paHash.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaValueTypes.h"

#include <cstring>

namespace bowltest {

void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    // A word past the end grows the buffer, so the same call serves to patch a header and to
    // append a record.
    if (bytes.size() < at + 4)
        bytes.resize(at + 4);
    memcpy(bytes.data() + at, &value, 4);
}

uint32_t getWord(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::vector<uint8_t> stringTable(const std::vector<std::string>& names)
{
    const size_t n = names.size();
    // Layout: the count, n hashes, n 16-bit offsets, then the zero-terminated names, padded to 4
    // bytes. For "ab" and "c" the fixed part takes 4 + 12 = 16 bytes, the names start at 16 and
    // 19, and the 21 bytes are padded to 24.
    std::vector<uint8_t> bytes(4 + 6 * n);
    putWord(bytes, 0, uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
        putWord(bytes, 4 + 4 * i, fnv1aHash(names[i].c_str()));
        const uint16_t at = uint16_t(bytes.size());
        memcpy(bytes.data() + 4 + 4 * n + 2 * i, &at, 2);
        bytes.insert(bytes.end(), names[i].begin(), names[i].end());
        bytes.push_back(0);
    }
    while (bytes.size() % 4)
        bytes.push_back(0);
    return bytes;
}

std::vector<uint8_t> countingRecord(int32_t words, int32_t base)
{
    std::vector<uint8_t> bytes;
    for (int32_t k = 0; k < words; ++k)
        putWord(bytes, 4 * size_t(k), uint32_t(base + k));
    return bytes;
}

std::vector<uint8_t> lookupPayload(LookupKind kind, const std::vector<std::string>& names,
                                   const std::vector<std::vector<uint8_t>>& records,
                                   const std::vector<std::string>& validShots)
{
    // Words 2, 3 and 4 hold the string table's offset, the record block's offset and the record
    // count, and the record offsets start at word 5. A shot header has a fixed 168 words, the last
    // 36 for the valid-shot tables, so up to 127 names fit before word 132.
    const size_t headerWords = kind == LookupKind::Shot ? 132 + 36 : 5 + names.size();
    std::vector<uint8_t> bytes(4 * headerWords);
    const std::vector<uint8_t> table = stringTable(names);
    putWord(bytes, 8, uint32_t(bytes.size()));
    bytes.insert(bytes.end(), table.begin(), table.end());
    putWord(bytes, 12, uint32_t(bytes.size()));
    putWord(bytes, 16, uint32_t(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        // Records beyond the names still go into the block and the count, but have no offset word
        // to fill.
        if (i < names.size())
            putWord(bytes, 20 + 4 * i, uint32_t(bytes.size()));
        bytes.insert(bytes.end(), records[i].begin(), records[i].end());
    }
    if (kind == LookupKind::Shot) {
        const std::vector<uint8_t> valid = stringTable(validShots);
        for (size_t g = 0; g < 36; ++g) {
            putWord(bytes, 4 * (132 + g), uint32_t(bytes.size()));
            bytes.insert(bytes.end(), valid.begin(), valid.end());
        }
    }
    return bytes;
}

void BowlingLuaTest::registerClasses(paLuaTableScope& scope)
{
    luaRunAllClassRegistrations(scope);
    luaRegisterVec2(scope);
    luaRegisterVec3(scope);
    luaRegisterQuat(scope);
}

void BowlingLuaTest::SetUp()
{
    LuaStateTest::SetUp();
    ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    manager = new paAssetManager("Game", nullptr, nullptr, nullptr, &source, &notifier, nullptr);
    setGlobal("assets", manager, &g_CAssetManagerClassInfo);
}

void BowlingLuaTest::TearDown()
{
    // The global `assets` is a view of the manager, so the manager is deleted only after the base
    // class has torn down.
    LuaStateTest::TearDown();
    delete manager;
}

void BowlingLuaTest::setGlobal(const char* name, const void* object, const paLuaClassInfo* info, int64_t room)
{
    luaPushObjectPointer(L, info, object);
    if (room > 0)
        luaSetViewRoom(L, -1, room);
    lua_setglobal(L, name);
}

void BowlingLuaTest::addBlob(const std::string& name, const std::vector<uint8_t>& payload)
{
    source.add(name, {payload, {}, 0});
}

} // namespace bowltest
