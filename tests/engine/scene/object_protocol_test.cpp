// The object protocols through a scripted stand-in for a file format: an
// object's id and USERDATA children, and the binary object's size and
// bytes, read and written in the order the formats expect.
#include "engine/scene/containers/PNameTable.h"
#include "engine/scene/objects/PBinaryObject.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_library_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// One element of the script: its type (the end marker for a close) and
// attribute values by global id.
struct ScriptElement {
    const PElementType* type;
    // Owned by the script, since getAttribute hands out pointers into these strings.
    std::map<uint32_t, std::string> strings;
    std::map<uint32_t, int32_t> ints;
    std::vector<uint8_t> data;
};

// Reads the script element by element; records what is written as text.
class ScriptedFormat : public PFileFormat {
public:
    // Starts on the first element, the state an object's load expects. An empty script has no
    // current type and serves for writing only.
    explicit ScriptedFormat(std::vector<ScriptElement> script) : PFileFormat(nullptr, nullptr), m_script(std::move(script))
    {
        m_current = m_script.empty() ? nullptr : m_script[0].type;
    }

    // Answers for the element the script stands on. A string comes back as a pointer that stays
    // good while the format lives, an integer as four bytes. A missing attribute gives false and
    // leaves the destination untouched.
    bool getAttribute(uint32_t id, void* destination) override
    {
        const ScriptElement& e = m_script[m_at];
        if (auto s = e.strings.find(id); s != e.strings.end()) {
            *static_cast<const char**>(destination) = s->second.c_str();
            return true;
        }
        if (auto i = e.ints.find(id); i != e.ints.end()) {
            std::memcpy(destination, &i->second, 4);
            return true;
        }
        return false;
    }
    // Stepping past the last element clears the current type and gives false, which lets a test
    // check that a load used up the whole script.
    bool nextElement(bool) override
    {
        ++m_at;
        m_current = m_at < m_script.size() ? m_script[m_at].type : nullptr;
        return m_current != nullptr;
    }
    // Fails without copying if the element holds fewer bytes than asked for; bytes beyond count
    // are ignored.
    PResult readData(uint32_t dataType, void* destination, uint32_t count) override
    {
        const std::vector<uint8_t>& data = m_script[m_at].data;
        if (dataType != 16 || data.size() < count)
            return kPInsufficientData;
        std::memcpy(destination, data.data(), count);
        return kPOk;
    }
    // Values other than strings are read as 32-bit integers, so the attributes written in these
    // tests must be one or the other.
    PResult writeAttribute(uint32_t id, int32_t kind, const void* value) override
    {
        const std::string name = PElementType::attributeById(id)->name;
        if (kind == kPValueString)
            log.push_back(name + "=" + static_cast<const char*>(value));
        else
            log.push_back(name + "=" + std::to_string(*static_cast<const int32_t*>(value)));
        return kPOk;
    }
    // Logged with an arrow to keep links apart from plain values; a link without a target ends in
    // a bare '#'.
    PResult writeLinkAttribute(uint32_t id, int32_t, const PLink& link) override
    {
        const PObject* target = link.getTarget();
        log.push_back(std::string(PElementType::attributeById(id)->name) + "->#" + (target ? target->getId() : ""));
        return kPOk;
    }
    // Logs the count and the first byte only, so it needs at least one byte: {5, 6} becomes "data
    // 2 5".
    PResult writeData(uint32_t, const void* source, uint32_t count) override
    {
        log.push_back("data " + std::to_string(count) + " " + std::to_string(static_cast<const uint8_t*>(source)[0]));
        return kPOk;
    }
    PResult beginElement(const PElementType* type) override
    {
        log.push_back(std::string("<") + type->getName());
        return kPOk;
    }
    // Logged differently from endElement, so the log shows which of the two ways of ending an
    // element the object used.
    PResult closeElement() override
    {
        log.push_back("/>");
        return kPOk;
    }
    PResult endElement(const PElementType* type) override
    {
        log.push_back(std::string("</") + type->getName());
        return kPOk;
    }
    PResult readHeader() override { return kPOk; }
    // A fixed figure far above the few bytes the scripts declare, so the amount left does not
    // limit a load.
    int64_t bytesLeft() const override { return 1 << 20; }
    PResult beginWrite(bool) override { return kPOk; }
    PResult endWrite() override { return kPOk; }

    std::vector<std::string> log;

private:
    std::vector<ScriptElement> m_script;
    size_t m_at = 0;
};

// Looked up on the first call and kept, so the lookup happens while a test runs and not at program
// start.
const uint32_t& idAttribute()
{
    static const uint32_t id = PTypes::XXX.attributeId(0);
    return id;
}

// A null link leaves the attribute out, while an empty text puts it in with no content. Loading
// treats the two differently: the first is corrupt, the second clears the link.
ScriptElement userData(const char* link)
{
    ScriptElement e{&PTypes::USERDATA, {}, {}, {}};
    if (link)
        e.strings[PTypes::USERDATA.attributeId(0)] = link;
    return e;
}

ScriptElement end()
{
    return {&PTypes::END_MARKER, {}, {}, {}};
}

// Registers one object, target, which the tests use as the far end of links and as an id that is
// already taken.
class SceneObjectProtocol : public SceneLibraryTest {
protected:
    void SetUp() override
    {
        SceneLibraryTest::SetUp();
        m_db = PDatabase::find(PDatabase::create("protocol", nullptr));
        PResult result;
        m_target = m_db->createObject(&PTypes::BINARYOBJECT, "target", &result);
        ASSERT_EQ(m_db->addObject(m_target), kPOk);
    }

    // Creates an object under the marker id for loading and does not register it; load reads the
    // real id and does the registering.
    PBinaryObject* loading()
    {
        PResult result;
        return static_cast<PBinaryObject*>(m_db->createObject(&PTypes::BINARYOBJECT, PObject::kBeingLoaded, &result));
    }

    PDatabase* m_db = nullptr;
    PObject* m_target = nullptr;
};

TEST_F(SceneObjectProtocol, LoadReadsIdUserDataAndBytes)
{
    ScriptElement object{&PTypes::BINARYOBJECT, {{idAttribute(), "blob"}}, {{PTypes::BINARYOBJECT.attributeId(0), 3}}, {}};
    ScriptElement bytes{&PTypes::BINARYDATA, {}, {}, {7, 8, 9}};
    // Each element is followed by its own end marker, and the last marker closes the object
    // itself. load must stop on that one without stepping past it.
    ScriptedFormat file({object, userData("#target"), end(), userData(""), end(), bytes, end(), end()});
    PBinaryObject* blob = loading();
    ASSERT_EQ(blob->load(file), kPOk);
    EXPECT_EQ(m_db->findObject("blob"), blob) << "registered by its id";
    ASSERT_NE(blob->getUserData(), nullptr);
    EXPECT_EQ(blob->getUserData()->target, m_target);
    ASSERT_NE(blob->getUserData()->next, nullptr);
    EXPECT_EQ(blob->getUserData()->next->target, nullptr) << "an empty text clears the link";
    ASSERT_EQ(blob->getSize(), 3u);
    EXPECT_EQ(blob->getData()[2], 9);
    EXPECT_EQ(file.currentType(), &PTypes::END_MARKER) << "on the object's own end";
    EXPECT_FALSE(file.nextElement(true)) << "nothing of the script left over";
}

TEST_F(SceneObjectProtocol, LoadFailures)
{
    struct Row {
        const char* what;
        std::vector<ScriptElement> script;
        PResult result;
    };
    const uint32_t size = PTypes::BINARYOBJECT.attributeId(0);
    // Each row breaks one thing. "short bytes", for example, declares 4 bytes but holds 1, so the
    // failure comes from readData.
    const Row rows[] = {
        {"no size", {{&PTypes::BINARYOBJECT, {{idAttribute(), "a"}}, {}, {}}, end()}, kPCorrupt},
        {"bytes missing", {{&PTypes::BINARYOBJECT, {{idAttribute(), "b"}}, {{size, 2}}, {}}, end()}, kPCorrupt},
        {"short bytes",
         {{&PTypes::BINARYOBJECT, {{idAttribute(), "c"}}, {{size, 4}}, {}}, {&PTypes::BINARYDATA, {}, {}, {1}}, end()},
         kPInsufficientData},
        {"user data without its object",
         {{&PTypes::BINARYOBJECT, {{idAttribute(), "d"}}, {{size, 0}}, {}}, userData(nullptr), end(), end()},
         kPCorrupt},
        {"a taken id", {{&PTypes::BINARYOBJECT, {{idAttribute(), "target"}}, {{size, 0}}, {}}, end()}, kPDuplicate},
    };
    for (const Row& row : rows) {
        ScriptedFormat file(row.script);
        PBinaryObject* blob = loading();
        EXPECT_EQ(blob->load(file), row.result) << row.what;
        // A failed load does not delete the object; that stays with the caller.
        delete blob;
    }
}

TEST_F(SceneObjectProtocol, MissingIdTakesAUniqueName)
{
    // A declared size of 0 needs no BINARYDATA element, so the end marker can follow directly.
    ScriptedFormat file({{&PTypes::BINARYOBJECT, {}, {{PTypes::BINARYOBJECT.attributeId(0), 0}}, {}}, end()});
    PBinaryObject* blob = loading();
    ASSERT_EQ(blob->load(file), kPOk);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the name open.
    EXPECT_EQ(std::string(blob->getId()).rfind("unnamedObject", 0), 0u);
}

TEST_F(SceneObjectProtocol, SaveWritesInOrder)
{
    PResult result;
    auto* blob = static_cast<PBinaryObject*>(m_db->createObject(&PTypes::BINARYOBJECT, "blob", &result));
    ASSERT_EQ(m_db->addObject(blob), kPOk);
    const uint8_t bytes[2] = {5, 6};
    blob->setData(bytes, 2);
    blob->appendUserData()->target = m_target;
    // An empty script is enough, as saving only adds to the log.
    ScriptedFormat file({});
    ASSERT_EQ(blob->save(file), kPOk);
    // The object's own size attribute comes before the id, and both come before the child
    // elements: user data first, then the bytes.
    EXPECT_EQ(file.log, (std::vector<std::string>{"binaryDataSize=2", "id=blob", "<USERDATA", "object->#target", "/>",
                                                  "<BINARYDATA", "data 2 5", "</BINARYDATA"}));
}

TEST(SceneNameTable, ByNameAndByValue)
{
    // The entry with a null name ends the table, and its value is the answer for names that are
    // not found.
    static const PNameTableEntry kTable[] = {{"one", 1}, {"two", 2}, {nullptr, -1}};
    EXPECT_EQ(nameTableValue(kTable, "two"), 2);
    EXPECT_EQ(nameTableValue(kTable, "three"), -1) << "the end entry's value";
    EXPECT_EQ(nameTableValue(kTable, nullptr), -1);
    EXPECT_STREQ(nameTableName(kTable, 1), "one");
    EXPECT_STREQ(nameTableName(kTable, 3), "UNKNOWN");
}

} // namespace
