// User attribute lists: static and dynamic texts, shared semantics, every
// value type through both encodings, and empty lists with user data.
#include "engine/scene/files/PFileStream.h"
#include "engine/scene/formats/PBinaryFile.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PUserAttributeList.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_library_fixture.h"
#include "tests/engine/scene/scene_memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks lists of typed attribute entries that live as objects in a database: how texts are stored
// by length, how lists are cloned, and how they pass through scene files. Each test gets its own
// database, and makeList puts a sized list into it. The file tests load bytes, resolve links where
// they need targets, save through a writer into a memory stream, and load the result into a second
// database for comparison. Files with an impossible count or a foreign type name must fail with
// kPCorrupt.
class SceneUserAttributes : public SceneLibraryTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, so that the database is created in the library it sets up.
        SceneLibraryTest::SetUp();
        m_db = PDatabase::find(PDatabase::create("attributes", nullptr));
    }

    // Creates a list, adds it to the database and gives it count entries. The cast relies on the
    // type passed to createObject. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    PUserAttributeList* makeList(const char* id, int32_t count)
    {
        PResult result;
        auto* list = static_cast<PUserAttributeList*>(m_db->createObject(&PTypes::USERATTRIBUTELIST, id, &result));
        EXPECT_EQ(m_db->addObject(list), kPOk);
        EXPECT_EQ(list->resize(count), kPOk);
        return list;
    }

    PDatabase* m_db = nullptr;
};

TEST_F(SceneUserAttributes, SixtyThreeCharactersAreStatic)
{
    PUserAttributeList* list = makeList("texts", 2);
    // 63 characters and the terminator make 64 bytes, as many as the matrix further down takes in
    // an entry's value; one character more and the text becomes a dynamic one.
    const std::string sixtyThree(63, 's');
    const std::string sixtyFour(64, 'd');
    ASSERT_EQ(list->setText(0, sixtyThree.c_str()), kPOk);
    ASSERT_EQ(list->setText(1, sixtyFour.c_str()), kPOk);
    EXPECT_EQ(list->getEntry(0).type, PUserAttributeList::kStaticText);
    EXPECT_EQ(list->getEntry(1).type, PUserAttributeList::kDynamicText);
    EXPECT_EQ(std::string(list->getText(0)), sixtyThree);
    EXPECT_EQ(std::string(list->getText(1)), sixtyFour);
    list->setInt(1, 5); // the heap text goes
    // The entry is now an integer, so there is no text to return and the result is null, not an
    // empty string.
    EXPECT_EQ(list->getText(1), nullptr);
    EXPECT_EQ(list->setText(0, nullptr), kPNullPointer);
    // Type names are matched by case, and a name without a match gives kTypeCount. In the other
    // direction, a number without a type gives "UNKNOWN".
    EXPECT_EQ(PUserAttributeList::typeByName("matrix"), PUserAttributeList::kMatrix);
    EXPECT_EQ(PUserAttributeList::typeByName("Matrix"), PUserAttributeList::kTypeCount);
    EXPECT_STREQ(PUserAttributeList::typeName(12), "UNKNOWN");
}

TEST_F(SceneUserAttributes, FixtureThroughBothEncodings)
{
    PFileStream in(TV_SCENE_FIXTURES "/user_attributes.xml");
    ASSERT_EQ(in.getStatus(), kPOk);
    ASSERT_EQ(m_db->load(in), kPOk);
    // Link targets are checked below, so the resolver runs again for as long as it returns 0.
    while (PDatabase::resolveAllLinks(false) == 0) {
    }
    auto* list = static_cast<PUserAttributeList*>(m_db->findObject("settings"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getCount(), 7);
    // The pointers are compared, not the names: equal semantics share one record.
    EXPECT_EQ(list->getEntry(0).semantic, list->getEntry(1).semantic) << "one record for one semantic";
    ASSERT_NE(list->getEntry(0).semantic, nullptr);
    EXPECT_STREQ(list->getEntry(0).semantic->name, "flags");
    EXPECT_EQ(list->getEntry(0).value[0], 1);
    int32_t number;
    // The value is plain bytes, so the number is copied out instead of being read through a cast
    // pointer.
    std::memcpy(&number, list->getEntry(1).value, 4);
    EXPECT_EQ(number, -42);
    EXPECT_STREQ(list->getText(3), "a short text with blanks");
    EXPECT_EQ(list->getEntry(4).type, PUserAttributeList::kDynamicText);
    float matrix[16];
    std::memcpy(matrix, list->getEntry(6).value, 64);
    EXPECT_EQ(matrix[12], 5.0f);
    ASSERT_NE(list->getUserData(), nullptr);
    EXPECT_EQ(list->getUserData()->target, m_db->findObject("target"));
    auto* empty = static_cast<PUserAttributeList*>(m_db->findObject("empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getCount(), 0);
    ASSERT_NE(empty->getUserData(), nullptr) << "count 0 still reads USERDATA";
    EXPECT_EQ(empty->getUserData()->target, list);

    // Binary and back: every entry survives.
    SceneMemoryStream binary;
    PBinaryFile writer(&binary, m_db);
    ASSERT_EQ(m_db->save(writer), kPOk);
    binary.close();
    PDatabase* copy = PDatabase::find(PDatabase::create("attributes copy", nullptr));
    SceneMemoryStream back(binary.written());
    ASSERT_EQ(copy->load(back), kPOk);
    while (PDatabase::resolveAllLinks(false) == 0) {
    }
    // Both databases now hold an object called "settings", so the lookup must go through the copy.
    auto* list2 = static_cast<PUserAttributeList*>(copy->findObject("settings"));
    ASSERT_NE(list2, nullptr);
    ASSERT_EQ(list2->getCount(), 7);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(list2->getEntry(i).type, list->getEntry(i).type) << i;
        // The two lists are in different databases and still point to the same record, so
        // semantics are shared beyond a single database.
        EXPECT_EQ(list2->getEntry(i).semantic, list->getEntry(i).semantic) << i;
    }
    EXPECT_STREQ(list2->getText(4), list->getText(4));
    EXPECT_EQ(std::memcmp(list2->getEntry(6).value, list->getEntry(6).value, 64), 0);
    // The link must lead to the target in the second database, not back to the object it was saved
    // from.
    EXPECT_EQ(list2->getUserData()->target, copy->findObject("target"));
}

TEST_F(SceneUserAttributes, CopyDuplicatesHeapTexts)
{
    PUserAttributeList* list = makeList("source", 1);
    // 100 characters exceed the 63 that fit in an entry, so the clone has a heap text to
    // duplicate.
    const std::string text(100, 't');
    ASSERT_EQ(list->setText(0, text.c_str()), kPOk);
    list->setSemantic(0, PUserAttributeList::findOrAddSemantic("tag"));
    PResult result;
    auto* copy = static_cast<PUserAttributeList*>(list->clone(nullptr, &result));
    ASSERT_EQ(result, kPOk);
    ASSERT_EQ(copy->getCount(), 1);
    EXPECT_NE(copy->getText(0), list->getText(0)) << "its own heap text";
    EXPECT_EQ(std::string(copy->getText(0)), text);
    EXPECT_EQ(copy->getEntry(0).semantic, list->getEntry(0).semantic);
}

TEST_F(SceneUserAttributes, CountsMustFitTheFile)
{
    // The count promises 100 million entries and the element has none, so the load must fail on
    // the count.
    const std::string text =
        "<?xml version=\"1.0\" ?>\n<PSSGFILE version=\"2.3.0.0\">\n<USERATTRIBUTELIST count=\"100000000\" id=\"big\" >\n"
        "</USERATTRIBUTELIST>\n</PSSGFILE>\n";
    SceneMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(m_db->load(in), kPCorrupt);
    // The count is right this time, but "colour" is no type name. The word "unknown" itself is
    // one, as the next test shows.
    const std::string unknownType =
        "<?xml version=\"1.0\" ?>\n<PSSGFILE version=\"2.3.0.0\">\n<USERATTRIBUTELIST count=\"1\" id=\"odd\" >\n"
        "<USERATTRIBUTE type=\"colour\" svalue=\"red\" />\n</USERATTRIBUTELIST>\n</PSSGFILE>\n";
    SceneMemoryStream odd(std::vector<uint8_t>(unknownType.begin(), unknownType.end()));
    EXPECT_EQ(m_db->load(odd), kPCorrupt);
}

TEST_F(SceneUserAttributes, UnknownEntriesSaveWithoutAValueAndLoadBack)
{
    const std::string text =
        "<?xml version=\"1.0\" ?>\n<PSSGFILE version=\"2.3.0.0\">\n<USERATTRIBUTELIST count=\"1\" id=\"odd\" >\n"
        "<USERATTRIBUTE type=\"unknown\" svalue=\"kept nowhere\" />\n</USERATTRIBUTELIST>\n</PSSGFILE>\n";
    SceneMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(m_db->load(in), kPOk);
    // The list is saved in both encodings from the same database, and each result is loaded into a
    // database of its own.
    for (bool binary : {true, false}) {
        SceneMemoryStream out;
        PResult saved;
        if (binary) {
            // The writer lives only inside its branch, so it is gone before the stream is closed
            // and its bytes are taken.
            PBinaryFile writer(&out, m_db);
            saved = m_db->save(writer);
        } else {
            PXmlFile writer(&out, m_db);
            saved = m_db->save(writer);
        }
        ASSERT_EQ(saved, kPOk);
        out.close();
        const std::vector<uint8_t> bytes = out.written();
        // The search covers the raw bytes of the whole file, which serves the binary form as well
        // as the XML.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("kept nowhere"), std::string::npos) << "no value";
        PDatabase* back = PDatabase::find(PDatabase::create(binary ? "unknown binary" : "unknown xml", nullptr));
        SceneMemoryStream again(bytes);
        ASSERT_EQ(back->load(again), kPOk) << (binary ? "binary" : "xml");
        auto* list = static_cast<PUserAttributeList*>(back->findObject("odd"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->getEntry(0).type, PUserAttributeList::kUnknown);
        // An unknown entry gives an empty text, whereas the integer entry in the first test gives
        // null.
        EXPECT_STREQ(list->getText(0), "");
    }
}

} // namespace
