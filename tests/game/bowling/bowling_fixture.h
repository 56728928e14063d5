#pragma once
// Lookup assets written the way the data tools lay them out, a Lua state
// with every class registered and an asset manager over blobs in memory.
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace bowltest {

enum class LookupKind { Shot, Blend, Value };

// A CStringTableU16 block over the names.
std::vector<uint8_t> stringTable(const std::vector<std::string>& names);
void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
uint32_t getWord(const std::vector<uint8_t>& bytes, size_t at);

// A lookup payload: name i owns records[i]; the record block holds them all
// in order. A shot lookup's 36 valid-shot tables each list `validShots`.
std::vector<uint8_t> lookupPayload(LookupKind kind, const std::vector<std::string>& names,
                                   const std::vector<std::vector<uint8_t>>& records,
                                   const std::vector<std::string>& validShots = {});
// A record of n 32-bit words, word k = base + k.
std::vector<uint8_t> countingRecord(int32_t words, int32_t base);

class BowlingLuaTest : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override;
    void SetUp() override;
    void TearDown() override;
    // Adds a blob whose part A is the payload, loads it, and names the
    // manager as the global `assets`.
    void addBlob(const std::string& name, const std::vector<uint8_t>& payload);
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    std::string eval(const std::string& expression) { return tvtest::evalLua(L, expression); }
    // A view of the object; room > 0 vouches for its bytes (luaSetViewRoom),
    // which records that state their own size are checked against.
    void setGlobal(const char* name, const void* object, const paLuaClassInfo* info, int64_t room = 0);

    tvtest::FakeBlobSource source;
    paAssetNotifier notifier{"AssetNotifier"};
    paAssetManager* manager = nullptr;
};

} // namespace bowltest
