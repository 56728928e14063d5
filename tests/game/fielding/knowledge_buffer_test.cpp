// CKnowledgeBuffer: its size rule, records placed at 16-byte steps, a record
// that does not fit and a copy between capacities that differ refused, and
// records that keep their buffer alive.
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/knowledge/CKnowledgeBuffer.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records of 20 and 8 bytes that scripts construct from their first number.
struct KnowledgeBufferRecord20 {
    KnowledgeBufferRecord20() = default;
    explicit KnowledgeBufferRecord20(float f) : first(f) {}
    float first = 0.0f;
    // Four floats after the first make 4 + 4 * 4 = 20 bytes, a size that is no multiple of 16.
    float rest[4] = {};
};
struct KnowledgeBufferRecord8 {
    KnowledgeBufferRecord8() = default;
    explicit KnowledgeBufferRecord8(float f) : first(f) {}
    float first = 0.0f;
    float second = 0.0f;
};
// The offsets and fill levels expected below follow from these sizes: 20 rounds up to a step of 32
// and 8 to a step of 16.
static_assert(sizeof(KnowledgeBufferRecord20) == 20 && sizeof(KnowledgeBufferRecord8) == 8);

} // namespace

PA_LUA_VALUE_CLASS(KnowledgeBufferRecord20, g_KnowledgeBufferRecord20ClassInfo);
PA_LUA_VALUE_CLASS(KnowledgeBufferRecord8, g_KnowledgeBufferRecord8ClassInfo);
paLuaClassInfo g_KnowledgeBufferRecord20ClassInfo;
paLuaClassInfo g_KnowledgeBufferRecord8ClassInfo;

namespace {

class KnowledgeBufferLua : public tvtest::SimLuaTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        SimLuaTest::registerClasses(scope);
        using R20 = KnowledgeBufferRecord20;
        using R8 = KnowledgeBufferRecord8;
        // Scripts see only `first`; the remaining floats just give the record its size.
        luaBeginValueClass<R20>(scope, "Record20", 1, luaConstructValue<R20, float>).field("first", &R20::first);
        luaBeginValueClass<R8>(scope, "Record8", 1, luaConstructValue<R8, float>).field("first", &R8::first);
    }
    // The native buffer of the global `name`.
    CKnowledgeBuffer* buffer(const char* name)
    {
        // The pop keeps the Lua stack level. The pointer stays usable afterwards because the
        // global still refers to the buffer, so the collector cannot take it.
        lua_getglobal(L, name);
        void* p = luaToVoidPointer(L, -1);
        lua_pop(L, 1);
        return static_cast<CKnowledgeBuffer*>(p);
    }
    // Where the global record `name` lies in the data area of buffer `in`.
    ptrdiff_t offsetOf(const char* name, const char* in)
    {
        // The subtraction means something only if the record really lies in the buffer named by
        // `in`.
        lua_getglobal(L, name);
        const uint8_t* p = static_cast<const uint8_t*>(luaToVoidPointer(L, -1));
        lua_pop(L, 1);
        return p - buffer(in)->data();
    }
};

TEST_F(KnowledgeBufferLua, TheTotalSizeIsTheCapacityAndHeaderInWhole128ByteBlocks)
{
    // The pairs sit on both sides of each block edge. Capacity 112 plus a 16-byte header fills 128
    // exactly, while 113 gives 129 and so takes a second block, 256. Capacity 0 still needs one
    // block for the header.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for _, c in ipairs({{0, 128}, {112, 128}, {113, 256}, {240, 256}, {241, 384}}) do
            local b = CKnowledgeBuffer(c[1])
            assert(b:getFetchSize() == c[2], c[1] .. ": " .. b:getFetchSize())
            assert(b.used == 0 and b.capacity == c[1])
        end
        assert(not pcall(CKnowledgeBuffer, -1))
    )lua"),
              "");
    // Here the chunk must fail, so the text that runLua returns is searched for the reason.
    EXPECT_NE(tvtest::runLua(L, "CKnowledgeBuffer(64 * 1024 * 1024)").find("capacity"), std::string::npos);
}

TEST_F(KnowledgeBufferLua, RecordsLieAtSixteenByteSteps)
{
    // `buf`, `first` and `second` are globals so that the checks after the chunk can find them
    // from C++. The fill level is 32 + 16 = 48.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        buf = CKnowledgeBuffer(64)
        assert(CKnowledgeBuffer.createSizeFnProxy(Record20)(1) == 32)
        assert(CKnowledgeBuffer.createSizeFnProxy(Record8)(1) == 16)
        local make20 = buf:createConstructorFnProxy(Record20)
        local make8 = buf:createConstructorFnProxy(Record8)
        first = make20(1.5)
        second = make8(2.5)
        assert(buf.used == 48, buf.used)
        assert(first.first == 1.5 and second.first == 2.5)
        second.first = 4 -- a view: the write lands in the buffer
    )lua"),
              "");
    EXPECT_EQ(offsetOf("first", "buf"), 0);
    EXPECT_EQ(offsetOf("second", "buf"), 32);
    // Reading the raw bytes at offset 32 shows that the script's assignment of 4 changed the
    // buffer itself and not a copy held by Lua.
    EXPECT_EQ(reinterpret_cast<const KnowledgeBufferRecord8*>(buffer("buf")->data() + 32)->first, 4.0f);
}

TEST_F(KnowledgeBufferLua, ARecordThatDoesNotFitIsALuaError)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        buf = CKnowledgeBuffer(40)
        local make20 = buf:createConstructorFnProxy(Record20)
        make20(1)
        local ok, err = pcall(make20, 2)
        assert(not ok)
        assert(err:find("CKnowledgeBuffer: a Record20 of 32 bytes does not fit: 8 bytes left", 1, true), err)
        assert(buf.used == 32)
        buf:createConstructorFnProxy(Record8)(3) -- 8 bytes need a 16-byte step
    )lua"),
              "test:9: CKnowledgeBuffer: a Record8 of 16 bytes does not fit: 8 bytes left");
    // The class is refused when the proxy is made, before any record is constructed.
    EXPECT_NE(tvtest::runLua(L, "CKnowledgeBuffer(0):createConstructorFnProxy(CJobManager)").find("expected"),
              std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "CKnowledgeBuffer.createSizeFnProxy(CIdList)").find("does not make plain value records"),
              std::string::npos);
}

TEST_F(KnowledgeBufferLua, CopyTakesABufferOfEqualCapacity)
{
    // Capacities 100 and 112 both come to 128 bytes in total, so this refusal shows that the
    // capacities themselves are compared, not the block sizes.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        src = CKnowledgeBuffer(100)
        src:createConstructorFnProxy(Record20)(7)
        dst = CKnowledgeBuffer(100)
        dst:copy(src)
        assert(dst.used == 32 and dst.capacity == 100)
        local ok, err = pcall(function() CKnowledgeBuffer(112):copy(src) end)
        assert(not ok and err:find("copy from a buffer of capacity 100 into one of capacity 112", 1, true), err)
    )lua"),
              "");
    // Comparing from the start of the object over the total size covers the header and the unused
    // tail as well as the record.
    EXPECT_EQ(memcmp(buffer("src"), buffer("dst"), size_t(CKnowledgeBuffer::totalSize(100))), 0);
}

// A record keeps its buffer alive; a buffer ended by hand ends its records;
// a header that a kernel rewrote is refused, not trusted.
TEST_F(KnowledgeBufferLua, RecordsNeverOutliveTheirBuffer)
{
    // After make() returns, only the record can hold the buffer. Lua frees an object with a
    // finalizer in a later cycle than the one that finalizes it, hence two collections.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local function make()
            local b = CKnowledgeBuffer(32)
            return b:createConstructorFnProxy(Record20)(9)
        end
        kept = make()
        collectgarbage() collectgarbage()
        assert(kept.first == 9)
        kept.first = 10
        assert(kept.first == 10)

        local b = CKnowledgeBuffer(32)
        local r = b:createConstructorFnProxy(Record20)(1)
        getmetatable(b).__gc(b)
        assert(not pcall(function() return r.first end))
        assert(not pcall(function() return b.used end))
    )lua"),
              "");
    ASSERT_EQ(tvtest::runLua(L, "buf = CKnowledgeBuffer(32) make = buf:createConstructorFnProxy(Record8)"), "");
    // The buffer was made for 32 bytes, so a capacity of 4096 no longer matches it, and both the
    // constructor proxy and getFetchSize must notice.
    buffer("buf")->capacity = 4096;
    EXPECT_NE(tvtest::runLua(L, "make(1)").find("its header (used 0, capacity 4096) does not fit"),
              std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "buf:getFetchSize()").find("does not fit"), std::string::npos);
    // Capacity goes back to its true value so that the next failure can come only from `used`, 40
    // being more than 32.
    buffer("buf")->capacity = 32;
    buffer("buf")->used = 40;
    EXPECT_NE(tvtest::runLua(L, "make(1)").find("its header (used 40, capacity 32)"), std::string::npos);
}

} // namespace
