// The binary scene file: a database saved and loaded back, the encoding
// sniff, the reader's skipping and flattening, and a corrupt input for each
// check the reader makes, none of which may read outside or succeed.
#include "engine/core/malloc/paHeap.h"
#include "engine/scene/containers/PBlockPool.h"
#include "engine/scene/files/PStream.h"
#include "engine/scene/formats/PBinaryFile.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PBinaryObject.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_library_fixture.h"
#include "tests/engine/scene/scene_memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds binary files by hand.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& word(uint32_t w)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(uint8_t(w >> shift));
        return *this;
    }
    Bytes& text(const std::string& s)
    {
        word(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

struct SchemaType {
    uint32_t index;
    std::string name;
    std::vector<std::pair<uint32_t, std::string>> attributes;
};

std::vector<uint8_t> attribute(uint32_t index, const std::vector<uint8_t>& value)
{
    return Bytes().word(index).word(uint32_t(value.size())).raw(value).b;
}

std::vector<uint8_t> stringValue(const std::string& s)
{
    return Bytes().text(s).b;
}

std::vector<uint8_t> intValue(int32_t v)
{
    return Bytes().word(uint32_t(v)).b;
}

std::vector<uint8_t> element(uint32_t type, const std::vector<uint8_t>& attributes, const std::vector<uint8_t>& content)
{
    return Bytes()
        .word(type)
        .word(uint32_t(4 + attributes.size() + content.size()))
        .word(uint32_t(attributes.size()))
        .raw(attributes)
        .raw(content)
        .b;
}

std::vector<uint8_t> zadaFile(const std::vector<SchemaType>& schema, uint32_t slots, const std::vector<uint8_t>& body)
{
    Bytes rest;
    rest.word(slots).word(uint32_t(schema.size()));
    for (const SchemaType& t : schema) {
        rest.word(t.index).text(t.name).word(uint32_t(t.attributes.size()));
        for (const auto& a : t.attributes)
            rest.word(a.first).text(a.second);
    }
    rest.raw(body);
    Bytes file;
    file.raw({'Z', 'A', 'D', 'A'}).word(uint32_t(rest.b.size())).raw(rest.b);
    return file.b;
}

// Types 1 XXX (id: 1), 2 BINARYOBJECT (binaryDataSize: 2), 3 BINARYDATA,
// 4 LIBRARY, 5 NOSUCHTYPE (noSuch: 3), 6 PSSGDATABASE (creator: 4).
std::vector<SchemaType> standardSchema()
{
    return {{1, "XXX", {{1, "id"}}},          {2, "BINARYOBJECT", {{2, "binaryDataSize"}}},
            {3, "BINARYDATA", {}},            {4, "LIBRARY", {}},
            {5, "NOSUCHTYPE", {{3, "noSuch"}}}, {6, "PSSGDATABASE", {{4, "creator"}}}};
}

std::vector<uint8_t> blob(const std::string& id, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> attributes = attribute(1, stringValue(id));
    const std::vector<uint8_t> size = attribute(2, intValue(int32_t(bytes.size())));
    attributes.insert(attributes.end(), size.begin(), size.end());
    return element(2, attributes, bytes.empty() ? std::vector<uint8_t>{} : element(3, {}, bytes));
}

class SceneBinaryFile : public SceneLibraryTest {
protected:
    void SetUp() override
    {
        SceneLibraryTest::SetUp();
        m_db = PDatabase::find(PDatabase::create("binary", nullptr));
    }

    PResult load(std::vector<uint8_t> bytes)
    {
        SceneMemoryStream stream(std::move(bytes));
        return m_db->load(stream);
    }

    PDatabase* m_db = nullptr;
};

TEST_F(SceneBinaryFile, SavedDatabaseLoadsBack)
{
    PResult result;
    auto* a = static_cast<PBinaryObject*>(m_db->createObject(&PTypes::BINARYOBJECT, "a", &result));
    auto* b = static_cast<PBinaryObject*>(m_db->createObject(&PTypes::BINARYOBJECT, "b", &result));
    ASSERT_EQ(m_db->addObject(a), kPOk);
    ASSERT_EQ(m_db->addObject(b), kPOk);
    const uint8_t bytes[4] = {1, 2, 3, 250};
    a->setData(bytes, 4);
    a->appendUserData()->target = b;

    SceneMemoryStream out;
    PBinaryFile writer(&out, m_db);
    ASSERT_EQ(m_db->save(writer), kPOk);
    out.close();
    const std::vector<uint8_t>& file = out.written();
    ASSERT_GT(file.size(), 16u);
    const uint32_t length = uint32_t(file[4]) << 24 | uint32_t(file[5]) << 16 | uint32_t(file[6]) << 8 | file[7];
    EXPECT_EQ(length, file.size() - 8);
    const std::string text(file.begin(), file.end());
    EXPECT_NE(text.find("#b"), std::string::npos) << "a link in the same database is \"#\" and the id";
    EXPECT_EQ(text.find("RENDERNODE"), std::string::npos) << "only used types are in the schema";

    const uint32_t copy = PDatabase::create("copy", nullptr);
    PDatabase* loaded = PDatabase::find(copy);
    SceneMemoryStream in(file);
    ASSERT_EQ(loaded->load(in), kPOk);
    auto* a2 = static_cast<PBinaryObject*>(loaded->findObject("a"));
    PObject* b2 = loaded->findObject("b");
    ASSERT_NE(a2, nullptr);
    ASSERT_NE(b2, nullptr);
    ASSERT_EQ(a2->getSize(), 4u);
    EXPECT_EQ(a2->getData()[3], 250);
    ASSERT_NE(a2->getUserData(), nullptr);
    EXPECT_EQ(a2->getUserData()->target, b2);
    EXPECT_STREQ(loaded->getCreator(), "USER");

    // Saved again, the file is the same.
    SceneMemoryStream again;
    PBinaryFile writer2(&again, loaded);
    ASSERT_EQ(loaded->save(writer2), kPOk);
    again.close();
    EXPECT_EQ(again.written().size(), file.size());
}

TEST_F(SceneBinaryFile, SlotCountIsEntriesPlusOne)
{
    PResult result;
    ASSERT_EQ(m_db->addObject(m_db->createObject(&PTypes::BINARYOBJECT, "only", &result)), kPOk);
    SceneMemoryStream out;
    PBinaryFile writer(&out, m_db);
    ASSERT_EQ(m_db->save(writer), kPOk);
    out.close();
    // Walk the schema: count the attribute entries.
    const std::vector<uint8_t>& f = out.written();
    auto word = [&f](size_t at) { return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3]; };
    const uint32_t slots = word(8);
    const uint32_t types = word(12);
    size_t at = 16;
    uint32_t entries = 0;
    for (uint32_t t = 0; t < types; ++t) {
        at += 4;
        at += 4 + word(at);
        const uint32_t attributes = word(at);
        at += 4;
        for (uint32_t a = 0; a < attributes; ++a) {
            at += 4;
            at += 4 + word(at);
            ++entries;
        }
    }
    EXPECT_EQ(slots, entries + 1);
    EXPECT_GE(entries, 7u) << "the database's five, id and binaryDataSize";
}

TEST_F(SceneBinaryFile, ReaderSkipsAndFlattens)
{
    std::vector<uint8_t> unknown = element(5, attribute(3, intValue(9)), blob("hidden", {}));
    std::vector<uint8_t> library = element(4, {}, blob("in_library", {}));
    std::vector<uint8_t> withUnknownAttribute = blob("plain", {4, 5});
    // An attribute of an unknown name (index 3 names no attribute of
    // BINARYOBJECT's chain) goes by its size.
    std::vector<uint8_t> odd = attribute(1, stringValue(""));
    const std::vector<uint8_t> extra = attribute(3, {1, 2, 3, 4, 5, 6});
    odd.insert(odd.end(), extra.begin(), extra.end());
    const std::vector<uint8_t> size = attribute(2, intValue(0));
    odd.insert(odd.end(), size.begin(), size.end());
    std::vector<uint8_t> body;
    for (const auto& part : {unknown, library, withUnknownAttribute, element(2, odd, {})})
        body.insert(body.end(), part.begin(), part.end());
    const std::vector<uint8_t> root = element(6, attribute(4, stringValue("tool")), body);
    ASSERT_EQ(load(zadaFile(standardSchema(), 5, root)), kPOk);
    EXPECT_EQ(m_db->findObject("hidden"), nullptr) << "skipped with its unknown parent";
    EXPECT_NE(m_db->findObject("in_library"), nullptr) << "a library's children are top-level objects";
    EXPECT_NE(m_db->findObject("plain"), nullptr);
    EXPECT_NE(m_db->findObject(""), nullptr) << "an empty id reads as an empty text";
    EXPECT_STREQ(m_db->getCreator(), "tool");
}

TEST_F(SceneBinaryFile, Sniff)
{
    const std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\"?><PSSGFILE version=\"ZADA\"/>";
    const std::string collada = "<?xml version=\"1.0\"?><COLLADA><x>ZADA</x></COLLADA>";
    struct Row {
        const char* what;
        std::string bytes;
        PResult result;
    };
    const Row rows[] = {
        {"empty", "", kPAccessDenied},
        {"too short to tell", "ZAD", kPAccessDenied},
        {"neither encoding", "hello, world", kPCorrupt},
        {"XML naming COLLADA first", collada, kPInsufficientInformation},
        {"XML with a byte-order mark", xml, kPOk},
        {"binary cut after the tag", "ZADA\0\0", kPAccessDenied},
    };
    for (const Row& row : rows)
        EXPECT_EQ(load(std::vector<uint8_t>(row.bytes.begin(), row.bytes.end())), row.result) << row.what;
}

TEST_F(SceneBinaryFile, CorruptInputsFailTheirLoad)
{
    const std::vector<SchemaType> schema = standardSchema();
    const std::vector<uint8_t> good = element(6, {}, blob("x", {1, 2, 3}));
    auto withBody = [&](const std::vector<uint8_t>& body) { return zadaFile(schema, 5, body); };
    std::vector<uint8_t> nested = blob("deep", {});
    for (int i = 0; i < 1100; ++i)
        nested = element(4, {}, nested);
    std::vector<uint8_t> truncated = withBody(good);
    truncated.resize(truncated.size() - 2);
    std::vector<uint8_t> bigLength = withBody(good);
    bigLength[7] += 40; // the length claims more than follows

    struct Row {
        const char* what;
        std::vector<uint8_t> file;
        PResult result;
    };
    const Row rows[] = {
        {"string past its slot", withBody(element(1, attribute(1, stringValue(std::string(5000, 'a'))), {})), kPCorrupt},
        {"schema name past 1,023 bytes", zadaFile({{1, std::string(1100, 'N'), {}}}, 1, {}), kPCorrupt},
        {"type index outside the map", withBody(element(9, {}, {})), kPCorrupt},
        {"type index 0", withBody(element(0, {}, {})), kPCorrupt},
        {"attribute index outside the map", withBody(element(2, attribute(7, intValue(1)), {})), kPCorrupt},
        {"value size not its kind's", withBody(element(2, attribute(2, {0, 0, 0, 0, 0, 0, 0, 1}), {})), kPCorrupt},
        {"string length against its value size", withBody(element(2, attribute(1, Bytes().word(9).raw({1}).b), {})), kPCorrupt},
        {"element smaller than its header", withBody(Bytes().word(2).word(2).word(0).b), kPCorrupt},
        {"attribute block past the element", withBody(Bytes().word(2).word(8).word(20).word(0).b), kPCorrupt},
        {"content past the parent", withBody(element(4, {}, Bytes().word(2).word(4000).word(0).b)), kPCorrupt},
        {"raw data past the element",
         withBody(element(2, [] {
             std::vector<uint8_t> a = attribute(1, stringValue("r"));
             const std::vector<uint8_t> s = attribute(2, intValue(1000000));
             a.insert(a.end(), s.begin(), s.end());
             return a;
         }(), element(3, {}, {1, 2}))),
         kPCorrupt},
        {"binary data size past the element",
         withBody(element(2, [] {
             std::vector<uint8_t> a = attribute(1, stringValue("big"));
             const std::vector<uint8_t> s = attribute(2, intValue(0x7FFF0000));
             a.insert(a.end(), s.begin(), s.end());
             return a;
         }(), {})),
         kPCorrupt},
        {"schema counts the length cannot hold", zadaFile({}, 0x40000000, {}), kPCorrupt},
        {"type count the length cannot hold", Bytes().raw({'Z', 'A', 'D', 'A'}).word(8).word(1).word(0x10000000).b, kPCorrupt},
        {"nesting past 1,024 levels", withBody(nested), kPCorrupt},
        {"cut short", truncated, kPInsufficientData},
        {"length past the data", bigLength, kPInsufficientData},
        {"magic only", Bytes().raw({'Z', 'A', 'D', 'A'}).word(2).b, kPCorrupt},
    };
    for (const Row& row : rows) {
        const uint32_t handle = PDatabase::create(row.what, nullptr);
        PDatabase* db = PDatabase::find(handle);
        SceneMemoryStream stream(row.file);
        paHeap* heap = sceneHeap();
        const int32_t before = heap->getUsedBytes();
        heap->resetPeaks();
        EXPECT_EQ(db->load(stream), row.result) << row.what;
        EXPECT_LT(heap->getPeakUsedBytes() - before, 4 << 20) << row.what << ": nothing sized from the file";
        EXPECT_EQ(PDatabase::destroy(handle), kPOk);
    }
}

TEST_F(SceneBinaryFile, TypeInfoCountsMustFitTheFile)
{
    const std::vector<SchemaType> schema = {{1, "TYPEINFO", {{1, "typeName"}, {2, "typeCount"}}},
                                            {2, "XXX", {{3, "id"}}},
                                            {3, "BINARYOBJECT", {{4, "binaryDataSize"}}}};
    auto typeInfo = [](int32_t count) {
        std::vector<uint8_t> a = attribute(1, stringValue("BINARYOBJECT"));
        const std::vector<uint8_t> c = attribute(2, intValue(count));
        a.insert(a.end(), c.begin(), c.end());
        return element(1, a, {});
    };
    std::vector<uint8_t> object = [] {
        std::vector<uint8_t> a = attribute(3, stringValue("one"));
        const std::vector<uint8_t> s = attribute(4, intValue(0));
        a.insert(a.end(), s.begin(), s.end());
        return element(3, a, {});
    }();
    std::vector<uint8_t> fits = typeInfo(1);
    fits.insert(fits.end(), object.begin(), object.end());
    ASSERT_EQ(load(zadaFile(schema, 5, fits)), kPOk);
    ASSERT_NE(m_db->poolFor(&PTypes::BINARYOBJECT), nullptr);
    EXPECT_GE(m_db->poolFor(&PTypes::BINARYOBJECT)->getCapacity(), 1);

    std::vector<uint8_t> huge = typeInfo(0x7FFFFFFF);
    huge.insert(huge.end(), object.begin(), object.end());
    EXPECT_EQ(load(zadaFile(schema, 5, huge)), kPCorrupt);
}

} // namespace
