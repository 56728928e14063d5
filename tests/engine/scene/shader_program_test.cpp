// Shader programs: code types, code blocks and their text, the file form,
// code handlers, platform programs and the pass maps that tie a program's
// inputs to its shader group.
#include "engine/scene/d3d9/PD3DCodeHandler.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderPassMaps.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "tests/engine/scene/shader_fixture.h"

#include <cstring>
#include <string>

namespace {

class ShaderPrograms : public ShaderSceneTest {
protected:
    // Makes a program with one code block whose entry is "main" and whose profile is 3. A length
    // of 0 means the code ends at its zero byte, which is then counted in the size. On failure the
    // result may be null, so callers assert before using it.
    PShaderProgram* program(const char* id, const char* code, const char* type = "HLSLSource", uint32_t length = 0)
    {
        PResult result = kPOk;
        PShaderProgram* made = createShaderProgram(m_db, id, code, "main", 3, 4, findCodeType(type), &result, length);
        EXPECT_EQ(result, kPOk);
        return made;
    }
};

TEST_F(ShaderPrograms, CodeTypesAreListedInOrder)
{
    const char* names[] = {"CgSource",    "CgRsxBinary",    "CgRsxBinaryGcm",        "HLSLProgramInverted",
                           "HLSLSource", "HLSLProgram", "HLSLProgram360", "HLSLProgramInverted360"};
    // Walks the list through next and looks each name up as well, so the order and the lookup must
    // lead to the same node. The null at the end shows there is nothing after the eighth.
    PShaderCodeType* at = findCodeType("CgSource");
    for (const char* name : names) {
        ASSERT_NE(at, nullptr) << name;
        EXPECT_STREQ(at->name, name);
        EXPECT_EQ(findCodeType(name), at);
        at = at->next;
    }
    EXPECT_EQ(at, nullptr);
    EXPECT_EQ(findCodeType(nullptr), nullptr);
    // Unlike the parameter kinds, which ignore case, code types must be spelled exactly.
    EXPECT_EQ(findCodeType("hlslsource"), nullptr) << "exact names";
}

TEST_F(ShaderPrograms, CreatingAProgramChecksTheIdAndCopiesTheCode)
{
    PResult result = kPOk;
    // Both refusals return null and put the reason in result: a null id here, and further down an
    // id the database already holds.
    EXPECT_EQ(createShaderProgram(m_db, nullptr, "x", nullptr, 0, 0, nullptr, &result, 0), nullptr);
    EXPECT_EQ(result, kPNullPointer);
    PShaderProgram* made = program("made", "float4 main() : COLOR { return 1; }", "CgSource");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(createShaderProgram(m_db, "made", "x", nullptr, 0, 0, nullptr, &result, 0), nullptr);
    EXPECT_EQ(result, kPDuplicate);
    ASSERT_EQ(made->getCodeCount(), 1u);
    // Refers to an element of the program's block array, so it is good only until another block is
    // added.
    const PShaderProgramCode& block = made->getCodeBlock(0);
    EXPECT_EQ(block.codeType, findCodeType("HLSLSource")) << "Cg source is entered as HLSL";
    EXPECT_EQ(block.codeSize, std::strlen("float4 main() : COLOR { return 1; }") + 1) << "the text and its zero";
    EXPECT_STREQ(block.codeEntry, "main");
    EXPECT_EQ(block.profile, 3);
    // The lookup goes by the type the block ended up with, so code entered as CgSource is found
    // under HLSLSource.
    EXPECT_EQ(made->findCodeBlock(findCodeType("HLSLSource")), &made->getCodeBlock(0));
    EXPECT_EQ(made->findCodeBlock(findCodeType("HLSLProgram")), nullptr);
    EXPECT_EQ(made->addCodeBlock(nullptr, nullptr, 0, 0, nullptr, 0), kPNullPointer);
}

TEST_F(ShaderPrograms, CodeWithoutATerminatorEndsAtItsSize)
{
    // Ten characters and no zero, so the length has to be passed. Reading on to a terminator would
    // run past the array.
    const char bytes[] = {'a', 'b', 'c', ' ', 't', 'e', 'c', 'h', 'n', 'i'};
    PShaderProgram* made = program("cut", bytes, "HLSLSource", sizeof bytes);
    ASSERT_NE(made, nullptr);
    const PShaderProgramCode& block = made->getCodeBlock(0);
    EXPECT_EQ(block.codeSize, sizeof bytes);
    // codeSize stays 10, yet text() can be used as a string: strlen stopping at 10 shows a zero
    // after the last byte that the size does not count.
    EXPECT_EQ(std::strlen(block.text()), sizeof bytes) << "nothing past codeSize is read";

    // Loaded as Cg source, a "technique" past the size is not found either.
    PShaderCodeType* cg = findCodeType("CgSource");
    // The size of 8 cuts "abc technique" to "abc tech". Loading Cg source trims the text at
    // "technique", and that search has to stop at the eighth byte. Adding a block may move the
    // array, so the reference taken above is not used again.
    ASSERT_EQ(made->addCodeBlock("abc technique", nullptr, 0, 0, cg, 8), kPOk);
    PDatabase* back = nullptr;
    ASSERT_EQ(loadInto("cutBack", bodyOf(saveXml(m_db)), &back), kPOk);
    const PShaderProgramCode& cut = static_cast<PShaderProgram*>(back->findObject("cut"))->getCodeBlock(1);
    EXPECT_EQ(cut.codeType, findCodeType("HLSLSource"));
    EXPECT_EQ(cut.codeSize, 8u);
    EXPECT_STREQ(cut.text(), "abc tech");
}

TEST_F(ShaderPrograms, ProgramsLoadSaveAndCopy)
{
    PShaderProgram* made = program("effect", "float4 main() : COLOR { return 1; }");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->addCodeBlock("float4 ps() : COLOR { return 0; }\ntechnique T { pass P {} }", "ps", 1, 2,
                                 findCodeType("CgSource"), 0),
              kPOk);
    // Fetched only after both blocks are in, since adding the second can move the first.
    PShaderProgramCode& block = made->getCodeBlock(1);
    ASSERT_EQ(block.setStreamCount(1), kPOk);
    ASSERT_EQ(block.setStream(0, "IN.position", PRenderType::find("Vertex"), 2), kPOk);
    ASSERT_EQ(block.setParameterCount(2), kPOk);
    ASSERT_EQ(block.setParameter(0, "tint", 1, 3), kPOk);
    EXPECT_EQ(block.setParameter(2, "x", 1, 3), kPOutOfRange);
    // The refused call must leave parameter 1 as it was constructed, with type 52. It is then
    // saved in that state, and the count of 2 must still come back.
    EXPECT_EQ(block.setParameter(1, nullptr, 1, 3), kPNullPointer);
    EXPECT_EQ(block.parameters[1].type, 52) << "a new program parameter";

    PDatabase* back = nullptr;
    const std::string text = saveXml(m_db);
    // Loaded into a database of its own, so the id "effect" does not collide with the program it
    // was saved from.
    ASSERT_EQ(loadInto("programsBack", bodyOf(text), &back), kPOk) << text;
    auto* loaded = static_cast<PShaderProgram*>(back->findObject("effect"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getCodeCount(), 2u);
    const PShaderProgramCode& plain = loaded->getCodeBlock(0);
    EXPECT_TRUE(plain.hasNoInputs()) << "no streams, no parameters";
    EXPECT_STREQ(plain.text(), "float4 main() : COLOR { return 1; }");
    const PShaderProgramCode& effect = loaded->getCodeBlock(1);
    EXPECT_FALSE(effect.hasNoInputs());
    EXPECT_EQ(effect.codeType, findCodeType("HLSLSource"));
    // The newline before "technique" is kept: the cut falls exactly where the word begins.
    EXPECT_STREQ(effect.text(), "float4 ps() : COLOR { return 0; }\n") << "cut before the technique";
    EXPECT_STREQ(effect.codeEntry, "ps");
    ASSERT_EQ(effect.streamCount, 1u);
    EXPECT_STREQ(effect.streams[0].name, "IN.position");
    EXPECT_EQ(effect.streams[0].renderType, PRenderType::find("Vertex"));
    EXPECT_EQ(effect.streams[0].dataType, 2u);
    ASSERT_EQ(effect.parameterCount, 2u);
    EXPECT_STREQ(effect.parameters[0].name, "tint");
    EXPECT_EQ(effect.parameters[0].format, 3);

    PResult result = kPOk;
    // The copy is compared by contents, covering the text, the empty input lists and the stream
    // names, so a clone that dropped any of them would be noticed.
    auto* copy = static_cast<PShaderProgram*>(loaded->clone(nullptr, &result));
    ASSERT_EQ(result, kPOk);
    ASSERT_EQ(copy->getCodeCount(), 2u);
    EXPECT_STREQ(copy->getCodeBlock(1).text(), effect.text());
    EXPECT_TRUE(copy->getCodeBlock(0).hasNoInputs());
    EXPECT_STREQ(copy->getCodeBlock(1).streams[0].name, "IN.position");
}

TEST_F(ShaderPrograms, CorruptCodeBlocksFailWithSix)
{
    // The attributes of a block that loads. The rows below each depart from a well-formed program
    // in one respect.
    const std::string good = "codeSize=\"0\" profileType=\"1\" profile=\"2\" parameterCount=\"0\" streamCount=\"0\"";
    struct Row {
        const char* what;
        std::string body;
    };
    const Row rows[] = {
        {"no profile",
         "<SHADERPROGRAM codeCount=\"1\" id=\"p\" >\n<SHADERPROGRAMCODE codeSize=\"0\" profileType=\"1\" "
         "parameterCount=\"0\" streamCount=\"0\" />\n</SHADERPROGRAM>\n"},
        {"no codeCount", "<SHADERPROGRAM id=\"p\" />\n"},
        {"a code count past the file", "<SHADERPROGRAM codeCount=\"99999999\" id=\"p\" />\n"},
        {"a code size past the file",
         "<SHADERPROGRAM codeCount=\"1\" id=\"p\" >\n<SHADERPROGRAMCODE codeSize=\"99999999\" profileType=\"1\" "
         "profile=\"2\" parameterCount=\"0\" streamCount=\"0\" />\n</SHADERPROGRAM>\n"},
        {"another element for a block", "<SHADERPROGRAM codeCount=\"1\" id=\"p\" >\n<CGSTREAM />\n</SHADERPROGRAM>\n"},
        {"a stream that is not one",
         "<SHADERPROGRAM codeCount=\"1\" id=\"p\" >\n<SHADERPROGRAMCODE codeSize=\"0\" profileType=\"1\" "
         "profile=\"2\" parameterCount=\"0\" streamCount=\"1\" >\n<SHADERINPUTDEFINITION type=\"color\" />\n"
         "</SHADERPROGRAMCODE>\n</SHADERPROGRAM>\n"},
    };
    int32_t n = 0;
    // The counter gives each load its own database name, so a row is not affected by what an
    // earlier one left behind.
    for (const Row& row : rows)
        EXPECT_EQ(loadInto(("badProgram" + std::to_string(n++)).c_str(), row.body), kPCorrupt) << row.what;
    // The same shape with nothing wrong must load, which shows that the rows fail for their one
    // change and not for the way they are written.
    EXPECT_EQ(loadInto("goodProgram", "<SHADERPROGRAM codeCount=\"1\" id=\"p\" >\n<SHADERPROGRAMCODE " + good +
                                          " />\n</SHADERPROGRAM>\n"),
              kPOk);
}

// Takes blocks of one code type.
class TypeHandler final : public PShaderCodeHandler {
public:
    // The type is looked up at construction, so a handler can be made only while the code types
    // are registered.
    explicit TypeHandler(const char* type, PResult answer) : m_type(findCodeType(type)), m_answer(answer) {}
    // Comparing pointers is enough, because findCodeType returns the same node for a name each
    // time.
    bool accepts(const PShaderProgramCode& block) override { return block.codeType == m_type; }
    PResult process(PShaderProgramCode&) override
    {
        // Counted before answering, so a handler that fails still shows that it was tried.
        ++processed;
        return m_answer;
    }
    int32_t processed = 0;

private:
    PShaderCodeType* m_type;
    PResult m_answer;
};

TEST_F(ShaderPrograms, CodeHandlersAreAskedInOrder)
{
    // Only this test's handlers: the Direct3D one goes for the while.
    stopCoreD3D();
    // Made with no handler registered, and creation still succeeds: a block that nobody takes is
    // kept.
    PShaderProgram* made = program("handled", "code");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(processCodeBlock(made->getCodeBlock(0)), kPInsufficientInformation) << "no handler";
    TypeHandler failing("HLSLSource", kPCorrupt);
    TypeHandler other("HLSLProgram", kPOk);
    TypeHandler taking("HLSLSource", kPOk);
    registerCodeHandler(&failing);
    registerCodeHandler(&other);
    registerCodeHandler(&taking);
    // The first handler accepts the block but fails, the second does not accept the type, and the
    // third accepts and succeeds. One failure therefore does not end the search, and the result is
    // that of the handler that took the block.
    EXPECT_EQ(processCodeBlock(made->getCodeBlock(0)), kPOk);
    EXPECT_EQ(failing.processed, 1);
    EXPECT_EQ(other.processed, 0);
    EXPECT_EQ(taking.processed, 1);
    ASSERT_EQ(made->addCodeBlock("more", nullptr, 0, 0, findCodeType("HLSLSource"), 0), kPOk);
    EXPECT_EQ(taking.processed, 2) << "every block added is offered";
    // The handlers are locals whose addresses were registered, so they must come out before the
    // test returns.
    unregisterCodeHandler(&failing);
    unregisterCodeHandler(&other);
    unregisterCodeHandler(&taking);
    // The block array grew with the second block: the first is fetched again.
    EXPECT_EQ(processCodeBlock(made->getCodeBlock(0)), kPInsufficientInformation);
    // Puts back the handler that was stopped at the start, so the fixture's tear-down finds the
    // state its set-up made.
    startCoreD3D();
}

// A platform program that counts its destruction.
class CountedProgram final : public PPlatformProgram {
public:
    CountedProgram(uint32_t id, int32_t* destroyed) : m_destroyed(destroyed) { interfaceId = id; }
    ~CountedProgram() override { ++*m_destroyed; }

private:
    // Points at a counter in the test, which must outlive the program because the destructor
    // writes to it.
    int32_t* m_destroyed;
};

TEST_F(ShaderPrograms, PlatformProgramsAreKeptPerInterface)
{
    PShaderProgram* made = program("platform", "code");
    PShaderProgramCode& block = made->getCodeBlock(0);
    int32_t destroyed = 0;
    // Ownership passes to the block once the add succeeds: the test never deletes these, and the
    // block destroys them on removal or when its code is replaced.
    auto* first = new CountedProgram(1, &destroyed);
    auto* second = new CountedProgram(2, &destroyed);
    ASSERT_EQ(block.addPlatformProgram(first), kPOk);
    // The refused second add must not destroy the program, which is still held and is found by its
    // interface just below.
    EXPECT_EQ(block.addPlatformProgram(first), kPInvalid);
    ASSERT_EQ(block.addPlatformProgram(second), kPOk);
    EXPECT_EQ(block.findPlatformProgram(1), first);
    EXPECT_EQ(block.findPlatformProgram(3), nullptr);
    EXPECT_EQ(block.removePlatformProgram(1), kPOk);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(block.findPlatformProgram(1), nullptr);
    // The size of 4 is the three letters and their zero. Only the second program is left by now,
    // so the count goes from 1 to 2.
    ASSERT_EQ(block.setCode("new", 4, findCodeType("HLSLSource"), 0, 0), kPOk);
    EXPECT_EQ(destroyed, 2) << "new code drops the programs made from the old";
}

TEST_F(ShaderPrograms, PassMapsTieProgramInputsToTheGroup)
{
    PShaderGroup* group = makeGroup("mapped", 3);
    ASSERT_EQ(group->setStreamDefinitionCount(3), kPOk);
    group->setStreamDefinition(0, "ScreenVertex", PRenderType::find("ScreenVertex"));
    group->setStreamDefinition(1, "position", PRenderType::find("Vertex"));
    group->setStreamDefinition(2, "uv", PRenderType::find("ST"));
    group->setParameterDefinition(0, "tint", 1, 3);
    // Written through the pointer because this parameter has to stay unnamed. It shares type 0 and
    // format 0 with "other" at index 2, so the map must settle on index 1 for the unnamed input.
    PShaderParameterDefinition* unnamed = const_cast<PShaderParameterDefinition*>(group->getParameter(1));
    unnamed->type = 0;
    unnamed->format = 0;
    group->setParameterDefinition(2, "other", 0, 0);

    PShaderProgram* vertex = program("vertexMapped", "code");
    PShaderProgramCode& block = vertex->getCodeBlock(0);
    ASSERT_EQ(block.setStreamCount(4), kPOk);
    // The render type is Normal, which the group does not have, so this stream can be matched only
    // by its name. The next one is the reverse: "texcoord" matches no name and is found by ST.
    block.setStream(0, "structure.position", PRenderType::find("Normal"), 2);
    block.setStream(1, "texcoord", PRenderType::find("ST"), 1);
    block.streams[2].renderType = PRenderType::find("ScreenVertex"); // unnamed
    // Neither the name nor the render type occurs in the group, so its map entry must be
    // 0xffffffff.
    block.setStream(3, "missing", PRenderType::find("Color"), 3);
    ASSERT_EQ(block.setParameterCount(3), kPOk);
    block.setParameter(0, "other", 0, 0);
    block.parameters[1].type = 0; // unnamed, float
    block.parameters[1].format = 0;
    // Type 1 is that of "tint", but the format is 0 against 3. Type alone is not enough for an
    // unnamed input, so this one stays unmapped.
    block.parameters[2].type = 1; // unnamed, no match
    block.parameters[2].format = 0;

    PShaderPassMaps maps;
    // Only the vertex block is set. The fragment map is still built without error and comes out
    // empty.
    maps.vertexBlock = &block;
    ASSERT_EQ(maps.buildStreamMap(*group), kPOk);
    ASSERT_EQ(maps.streamMapCount, 4u);
    EXPECT_EQ(maps.streamMap[0], 1u) << "by the name after the last '.'";
    EXPECT_EQ(maps.streamMap[1], 2u) << "by render type when no name matches";
    EXPECT_EQ(maps.streamMap[2], 0u);
    EXPECT_EQ(maps.streamMap[3], 0xffffffffu);
    ASSERT_EQ(maps.buildVertexParameterMap(*group), kPOk);
    ASSERT_EQ(maps.vertexParameterMapCount, 3u);
    // The program's first parameter is "other", which the group keeps at index 2: the map is
    // indexed by program input and holds the group's index.
    EXPECT_EQ(maps.vertexParameterMap[0], 2u);
    EXPECT_EQ(maps.vertexParameterMap[1], 1u) << "unnamed: equal type and format";
    EXPECT_EQ(maps.vertexParameterMap[2], 0xffffffffu);
    ASSERT_EQ(maps.buildFragmentParameterMap(*group), kPOk);
    EXPECT_EQ(maps.fragmentParameterMapCount, 0u);
    EXPECT_EQ(maps.validate(), kPOk);

    PShaderPassMaps copy;
    // The copy has its own maps but points to the same block, so a later change to the block makes
    // both out of date.
    ASSERT_EQ(copy.copyFrom(maps), kPOk);
    EXPECT_EQ(copy.vertexBlock, &block);
    EXPECT_EQ(copy.vertexParameterMap[1], 1u);
    // The map was built for three parameters and the block now has four, so using it would leave
    // the new one without an entry.
    ASSERT_EQ(block.setParameterCount(4), kPOk);
    EXPECT_EQ(maps.validate(), kPStaleLink) << "the block changed under its map";
    // The parameter count is restored first, so the copy fails only because the block has one
    // stream where its map has four.
    ASSERT_EQ(block.setParameterCount(3), kPOk);
    ASSERT_EQ(block.setStreamCount(1), kPOk);
    EXPECT_EQ(copy.validate(), kPStaleLink);
}

} // namespace
