// The XML scene file: what the writer prints, what the tokenizer reads
// back, and databases carried through both encodings.
#include "engine/scene/formats/PBinaryFile.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/objects/PBinaryObject.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_library_fixture.h"
#include "tests/engine/scene/scene_memory_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Feeds XML scene text to the reader and collects what the writer prints, through memory streams.
// Reader tests join a header and hand-written elements, call readHeader and then step with
// nextElement, which reports the end of an element as END_MARKER. Writer tests pass a body to
// written(), which frames it with beginWrite and endWrite and returns the text. Some tests feed
// that text straight back to a reader, and the last ones load and save whole databases,
// alternating XML with the binary format.
std::vector<uint8_t> xmlBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string asText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// These are the same two lines the writer prints ahead of the first element, as the byte
// comparison below shows.
const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n<PSSGFILE version=\"2.3.0.0\" >\n";

class SceneXmlFile : public SceneLibraryTest {
protected:
    void SetUp() override
    {
        SceneLibraryTest::SetUp();
        m_db = PDatabase::find(PDatabase::create("xml", nullptr));
    }

    // Writes one element through the writer's calls and returns the text.
    template <class Body>
    std::string written(Body body)
    {
        // A failed ASSERT inside the body leaves only the body, so endWrite still runs and the
        // text so far is returned.
        SceneMemoryStream out;
        PXmlFile writer(&out, m_db);
        EXPECT_EQ(writer.beginWrite(false), kPOk);
        body(writer);
        EXPECT_EQ(writer.endWrite(), kPOk);
        out.close();
        return asText(out.written());
    }

    PDatabase* m_db = nullptr;
};

TEST_F(SceneXmlFile, ElementWithOnlyAttributesThenItsEnd)
{
    // Three cases in one input: a tag that closes itself, an unknown element with a known NODE
    // inside, and an element with nothing but a line break as content.
    SceneMemoryStream in(xmlBytes(kXmlHead + "<NODE id=\"a b\" nickname=\"x\" />\n<NOSUCH><NODE id=\"in\"><X/></NODE></NOSUCH>"
                                              "<BINARYDATA>\n</BINARYDATA></PSSGFILE>\n"));
    PXmlFile reader(&in, m_db);
    ASSERT_EQ(reader.readHeader(), kPOk);
    ASSERT_TRUE(reader.nextElement(true));
    EXPECT_EQ(reader.currentType(), &PTypes::NODE);
    const char* id = nullptr;
    // The attribute number comes from PTypes::XXX, and it finds the id written on a NODE.
    ASSERT_TRUE(reader.getStringAttribute(PTypes::XXX.attributeId(0), &id));
    EXPECT_STREQ(id, "a b") << "a blank inside quotes survives";
    // A tag that closes itself also yields an end marker, so a caller can pair starts with ends in
    // both forms.
    ASSERT_TRUE(reader.nextElement(true));
    EXPECT_EQ(reader.currentType(), &PTypes::END_MARKER);
    // If only the unknown tag were skipped and not its contents, the NODE called "in" would turn
    // up here.
    ASSERT_TRUE(reader.nextElement(true));
    EXPECT_EQ(reader.currentType(), &PTypes::BINARYDATA) << "the unknown element went with its children";
    ASSERT_TRUE(reader.nextElement(true));
    EXPECT_EQ(reader.currentType(), &PTypes::END_MARKER);
}

TEST_F(SceneXmlFile, FloatsReadBackBitExact)
{
    // The values include fractions without an exact binary form, a denormal (1e-40), the smallest
    // normal float and negative zero, where printing and parsing most easily lose bits.
    const float values[] = {1.0f / 3.0f, 1e-40f, -7.0e30f, std::numeric_limits<float>::min(), 0.1f, -0.0f};
    for (float v : values) {
        const float triple[3] = {v, -v, v * 3.0f};
        // The writer prints nine decimals after the first digit, ten significant digits in all;
        // nine are enough to restore a float exactly.
        const std::string text = written([&](PXmlFile& w) {
            ASSERT_EQ(w.beginElement(&PTypes::PSSGDATABASE), kPOk);
            ASSERT_EQ(w.writeAttribute(PTypes::PSSGDATABASE.attributeId(3), kPValueFloat3, triple), kPOk);
            ASSERT_EQ(w.closeElement(), kPOk);
        });
        SceneMemoryStream in(xmlBytes(text));
        PXmlFile reader(&in, m_db);
        ASSERT_EQ(reader.readHeader(), kPOk);
        ASSERT_TRUE(reader.nextElement(true));
        float back[3];
        ASSERT_TRUE(reader.getAttribute(PTypes::PSSGDATABASE.attributeId(3), back));
        // The bytes are compared because == would accept 0 in place of -0.
        EXPECT_EQ(std::memcmp(back, triple, sizeof triple), 0) << v;
    }
}

TEST_F(SceneXmlFile, WriterRefusesAQuote)
{
    written([](PXmlFile& w) {
        ASSERT_EQ(w.beginElement(&PTypes::NODE), kPOk);
        // The refused value must leave the tag open and usable: the next call writes the same
        // attribute and succeeds.
        EXPECT_EQ(w.writeAttribute(PTypes::XXX.attributeId(0), kPValueString, "say \"hi\""), kPInvalid);
        EXPECT_EQ(w.writeAttribute(PTypes::XXX.attributeId(0), kPValueString, "plain"), kPOk);
        // 9 is not a value type the writer accepts, which gives a different error from a bad
        // value.
        EXPECT_EQ(w.writeAttribute(PTypes::XXX.attributeId(0), 9, "plain"), kPInsufficientInformation);
        EXPECT_EQ(w.closeElement(), kPOk);
        EXPECT_EQ(w.writeAttribute(PTypes::XXX.attributeId(0), kPValueString, "late"), kPCorrupt) << "no open tag";
    });
}

TEST_F(SceneXmlFile, RawDataLinesAndForms)
{
    // Seventeen values from -3 to 13, one more than fits on a line, so the text must break once.
    int16_t shorts[17];
    for (int i = 0; i < 17; ++i)
        shorts[i] = int16_t(i - 3);
    const uint8_t bytes[3] = {0xAB, 0x0F, 0xFF};
    const std::string text = written([&](PXmlFile& w) {
        ASSERT_EQ(w.beginElement(&PTypes::BINARYDATA), kPOk);
        ASSERT_EQ(w.writeData(PDataType::findByName("short"), shorts, 17), kPOk);
        ASSERT_EQ(w.endElement(&PTypes::BINARYDATA), kPOk);
        ASSERT_EQ(w.beginElement(&PTypes::BINARYDATA), kPOk);
        ASSERT_EQ(w.writeData(PDataType::findByName("uchar"), bytes, 3), kPOk);
        ASSERT_EQ(w.endElement(&PTypes::BINARYDATA), kPOk);
    });
    // Sixteen values stand on the first line and the last one on the second. A blank follows each
    // value, even before the line break and before the end tag.
    EXPECT_NE(text.find("-3 -2 -1 0 1 2 3 4 5 6 7 8 9 10 11 12 \n13 </BINARYDATA>\n"), std::string::npos) << text;
    // Bytes are printed without a leading zero, so 0x0F becomes a single "f".
    EXPECT_NE(text.find("ab f ff </BINARYDATA>\n"), std::string::npos) << "lower-case hexadecimal";

    SceneMemoryStream in(xmlBytes(text));
    PXmlFile reader(&in, m_db);
    ASSERT_EQ(reader.readHeader(), kPOk);
    ASSERT_TRUE(reader.nextElement(true));
    int16_t back[17];
    ASSERT_EQ(reader.readData(PDataType::findByName("short"), back, 17), kPOk);
    EXPECT_EQ(std::memcmp(back, shorts, sizeof shorts), 0);
    ASSERT_TRUE(reader.nextElement(true)); // its end
    // This steps to the start of the second BINARYDATA, whose bytes are read next.
    ASSERT_TRUE(reader.nextElement(true));
    uint8_t bytesBack[3];
    ASSERT_EQ(reader.readData(PDataType::findByName("uchar"), bytesBack, 3), kPOk);
    EXPECT_EQ(std::memcmp(bytesBack, bytes, 3), 0);
    // The three bytes are used up, so a further read meets the end tag and must fail instead of
    // making up a value.
    EXPECT_EQ(reader.readData(PDataType::findByName("uchar"), bytesBack, 1), kPCorrupt) << "a tag, not a number";
}

// The file's start tag has a blank after its attribute like every other,
// and a data array's end tag follows its last value's blank.
TEST_F(SceneXmlFile, TheWrittenBytes)
{
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::string text = written([&](PXmlFile& w) {
        ASSERT_EQ(w.beginElement(&PTypes::TRANSFORM), kPOk);
        // The count is in elements of the named type: one float4x4 stands for sixteen floats.
        ASSERT_EQ(w.writeData(PDataType::findByName("float4x4"), matrix, 1), kPOk);
        ASSERT_EQ(w.endElement(&PTypes::TRANSFORM), kPOk);
        ASSERT_EQ(w.beginElement(&PTypes::BINARYDATA), kPOk);
        ASSERT_EQ(w.writeData(PDataType::findByName("char"), "ab", 2), kPOk);
        ASSERT_EQ(w.endElement(&PTypes::BINARYDATA), kPOk);
    });
    const std::string one = "1.000000000e+00 ", zero = "0.000000000e+00 ";
    // Eight floats go on a line. The ones of the identity matrix are at 0, 5, 10 and 15, which
    // puts them at places 0 and 5 of the first line and 2 and 7 of the second.
    const std::string firstLine = one + zero + zero + zero + zero + one + zero + zero;
    const std::string secondLine = zero + zero + one + zero + zero + zero + zero + one;
    // The break after the eighth float separates the lines, and none follows the sixteenth.
    // Characters are written as one quoted string, without the blank that follows numbers.
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                    "<PSSGFILE version=\"2.3.0.0\" >\n"
                    "<TRANSFORM >\n" +
                        firstLine + "\n" + secondLine +
                        "</TRANSFORM>\n"
                        "<BINARYDATA >\n\"ab\"</BINARYDATA>\n"
                        "</PSSGFILE>\n");
}

// Files written before, with a line break after every data array and none
// before the start tag's ">", read the same as files written now.
TEST_F(SceneXmlFile, BothLayoutsReadTheSame)
{
    // The values are the same in both texts; only the blanks and line breaks around them differ.
    const char* const layouts[] = {
        "<PSSGFILE version=\"2.3.0.0\">\n<TRANSFORM >\n1.5 -2 \n</TRANSFORM>\n"
        "<BINARYDATA >\n\"ab\"\n</BINARYDATA>\n</PSSGFILE>\n",
        "<PSSGFILE version=\"2.3.0.0\" >\n<TRANSFORM >\n1.5 -2 </TRANSFORM>\n"
        "<BINARYDATA >\n\"ab\"</BINARYDATA>\n</PSSGFILE>\n",
    };
    for (const char* layout : layouts) {
        SCOPED_TRACE(layout);
        SceneMemoryStream in(xmlBytes(std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n") +
                                      layout));
        PXmlFile reader(&in, m_db);
        ASSERT_EQ(reader.readHeader(), kPOk);
        ASSERT_TRUE(reader.nextElement(true));
        EXPECT_EQ(reader.currentType(), &PTypes::TRANSFORM);
        // Two floats are read from a TRANSFORM although a whole matrix has sixteen: the caller's
        // count decides how much is read.
        float values[2] = {};
        ASSERT_EQ(reader.readData(PDataType::findByName("float"), values, 2), kPOk);
        EXPECT_EQ(values[0], 1.5f);
        EXPECT_EQ(values[1], -2.0f);
        ASSERT_TRUE(reader.nextElement(true));
        EXPECT_EQ(reader.currentType(), &PTypes::END_MARKER);
        ASSERT_TRUE(reader.nextElement(true));
        EXPECT_EQ(reader.currentType(), &PTypes::BINARYDATA);
        char chars[2] = {};
        ASSERT_EQ(reader.readData(PDataType::findByName("char"), chars, 2), kPOk);
        EXPECT_EQ(std::string(chars, 2), "ab");
        ASSERT_TRUE(reader.nextElement(true));
        EXPECT_EQ(reader.currentType(), &PTypes::END_MARKER);
        ASSERT_TRUE(reader.nextElement(true));
        EXPECT_EQ(reader.currentType(), &PTypes::END_MARKER) << "the file's end";
    }
}

TEST_F(SceneXmlFile, HalvesTruncate)
{
    struct Row {
        float value;
        uint16_t half;
    };
    // 0.1 is 1.6 times 2 to the power -4: the exponent field is 15 - 4 = 11, or 0x2C00, and 0.6 *
    // 1024 = 614.4 is cut to 614, or 0x266, giving 0x2E66. 65504 is the largest finite half, so
    // 1e6 becomes infinity, and values too small for a half become a zero that keeps its sign.
    const Row rows[] = {
        {1.0f, 0x3C00},      {-2.0f, 0xC000},       {65504.0f, 0x7BFF}, {1e6f, 0x7C00},
        {1e-9f, 0x0000},     {6.0e-8f, 0x0001},     {0.1f, 0x2E66},     {-1e-12f, 0x8000},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PXmlFile::halfFromFloat(row.value), row.half) << row.value;
    // NaN compares unequal even to itself, so it needs its own check.
    EXPECT_TRUE(std::isnan(PXmlFile::floatFromHalf(PXmlFile::halfFromFloat(std::nanf("")))));
    // The smallest half is 2 to the power -24, about 5.96e-8. That is why 6.0e-8 in the table
    // gives 1.
    EXPECT_EQ(PXmlFile::floatFromHalf(0x0001), 5.9604645e-8f);
}

TEST_F(SceneXmlFile, TokensAndStringsAreBounded)
{
    // The value is longer than a string slot but well below the token limit, so the element still
    // reads and only the string is cut: 4,095 characters and a terminator make 4,096 bytes.
    const std::string longValue(5000, 's');
    SceneMemoryStream in(xmlBytes(kXmlHead + "<NODE id=\"" + longValue + "\" />"));
    PXmlFile reader(&in, m_db);
    ASSERT_EQ(reader.readHeader(), kPOk);
    ASSERT_TRUE(reader.nextElement(true));
    const char* id = nullptr;
    ASSERT_TRUE(reader.getStringAttribute(PTypes::XXX.attributeId(0), &id));
    EXPECT_EQ(std::strlen(id), 4095u) << "cut at the slot";

    SceneMemoryStream huge(xmlBytes(kXmlHead + "<NODE id=\"" + std::string(3 << 20, 'h') + "\" />"));
    PXmlFile hugeReader(&huge, m_db);
    ASSERT_EQ(hugeReader.readHeader(), kPOk);
    // A false result alone does not tell the end of the elements from a failure; getReadError
    // does.
    EXPECT_FALSE(hugeReader.nextElement(true));
    EXPECT_EQ(hugeReader.getReadError(), kPCorrupt) << "the token buffer stops at 1 MiB";
}

TEST_F(SceneXmlFile, DatabaseThroughBothEncodings)
{
    PResult result;
    auto* a = static_cast<PBinaryObject*>(m_db->createObject(&PTypes::BINARYOBJECT, "a", &result));
    // The blank in this id must survive as part of the attribute in both encodings.
    auto* b = static_cast<PBinaryObject*>(m_db->createObject(&PTypes::BINARYOBJECT, "b b", &result));
    ASSERT_EQ(m_db->addObject(a), kPOk);
    ASSERT_EQ(m_db->addObject(b), kPOk);
    // The 0 in the middle and the 255 at the end would show a copy that stops at a zero byte or
    // treats the bytes as signed.
    const uint8_t bytes[5] = {9, 8, 7, 0, 255};
    a->setData(bytes, 5);
    // Saves reverse the order of objects, and links to objects later in a
    // file wait for the link resolver: the link here is to its holder.
    a->appendUserData()->target = a;

    auto saveXml = [](PDatabase* db) {
        SceneMemoryStream out;
        PXmlFile writer(&out, db);
        EXPECT_EQ(db->save(writer), kPOk);
        out.close();
        return out.written();
    };
    auto saveBinary = [](PDatabase* db) {
        SceneMemoryStream out;
        PBinaryFile writer(&out, db);
        EXPECT_EQ(db->save(writer), kPOk);
        out.close();
        return out.written();
    };
    // Each load goes into a new database under its own name, so nothing from an earlier step can
    // fill a gap in a later one.
    auto loadInto = [](const char* name, const std::vector<uint8_t>& file) {
        PDatabase* db = PDatabase::find(PDatabase::create(name, nullptr));
        SceneMemoryStream in(file);
        EXPECT_EQ(db->load(in), kPOk) << name;
        return db;
    };
    // XML to binary to XML to binary to XML: lists reverse on each load, so
    // the texts two cycles apart are the same.
    const std::vector<uint8_t> x1 = saveXml(m_db);
    const std::vector<uint8_t> b1 = saveBinary(loadInto("d1", x1));
    const std::vector<uint8_t> x2 = saveXml(loadInto("d2", b1));
    const std::vector<uint8_t> b2 = saveBinary(loadInto("d3", x2));
    const std::vector<uint8_t> x3 = saveXml(loadInto("d4", b2));
    // x1 is compared with x3 and not with x2, because after a single cycle the objects may stand
    // in the opposite order.
    EXPECT_EQ(asText(x1), asText(x3));
    // A link is written as a number sign and the id of its target.
    EXPECT_NE(asText(x1).find("object=\"#a\""), std::string::npos) << asText(x1);
    EXPECT_NE(asText(x1).find("id=\"b b\""), std::string::npos) << asText(x1);

    // Equal texts would also result if both had lost the same thing, so the objects themselves are
    // checked once more after the last load.
    PDatabase* last = loadInto("d5", x3);
    auto* a2 = static_cast<PBinaryObject*>(last->findObject("a"));
    ASSERT_NE(a2, nullptr);
    ASSERT_EQ(a2->getSize(), 5u);
    EXPECT_EQ(a2->getData()[4], 255);
    ASSERT_NE(a2->getUserData(), nullptr);
    // The link must point to the holder in this database, which shows that it was resolved anew
    // and not carried over.
    EXPECT_EQ(a2->getUserData()->target, a2);
    EXPECT_NE(last->findObject("b b"), nullptr);
}

TEST_F(SceneXmlFile, TextAtTheTopFailsTheLoad)
{
    // The numbers stand directly in the database element, where the load must not accept loose
    // text.
    SceneMemoryStream in(xmlBytes(kXmlHead + "<PSSGDATABASE creator=\"c\">\n1 2 3\n</PSSGDATABASE></PSSGFILE>"));
    EXPECT_EQ(m_db->load(in), kPCorrupt);
    SceneMemoryStream noRoot(xmlBytes("<?xml version=\"1.0\" ?><ZADA/>"));
    EXPECT_EQ(m_db->load(noRoot), kPCorrupt) << "the root must be PSSGFILE";
}

} // namespace
