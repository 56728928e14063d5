#pragma once
// A shader program (the element SHADERPROGRAM): the code of one vertex or
// fragment program in code blocks, each of a code type, with the vertex
// streams it reads and the parameters it takes. The back end makes one
// platform program per block and render interface from it; code handlers it
// registers get every block added.
#include "engine/scene/objects/PObject.h"
#include "engine/scene/parameters/PParameterList.h"

#include <cstdint>

struct PRenderType;

// A code type, kept in one process-wide list.
struct PShaderCodeType {
    const char* name;
    PShaderCodeType* next;
};
// The first code type of exactly that name; null for none or a null name.
// The eight built-in types are listed from the start, in their order:
// "CgSource", "CgRsxBinary", "CgRsxBinaryGcm", "HLSLProgramInverted",
// "HLSLSource", "HLSLProgram", "HLSLProgram360", "HLSLProgramInverted360".
PShaderCodeType* findCodeType(const char* name);
void unregisterCodeType(PShaderCodeType* type);

// A vertex input of a code block.
struct PShaderProgramStream {
    const char* name = nullptr; // string store
    uint32_t dataType = 37;
    PRenderType* renderType = nullptr;
};

// What the back end makes from a code block for one render interface.
class PPlatformProgram {
public:
    virtual ~PPlatformProgram() = default;
    PPlatformProgram* next = nullptr;
    uint32_t interfaceId = 0;
};

// One code block (the element SHADERPROGRAMCODE). Its code keeps one zero
// byte after codeSize, so text code always ends.
class PShaderProgramCode {
public:
    static constexpr uint32_t kNoInputs = 1;

    // 0 or 13: the platform programs go, the code is copied (none for null
    // code or a length of 0), the values stored.
    PResult setCode(const void* code, uint32_t length, PShaderCodeType* type, int32_t profileType, int32_t profile);
    // 0 or 13: a copy (null allowed).
    PResult setEntry(const char* entry);
    // 0, 3 for a negative count, 13: the first entries are kept, new ones
    // are {null, 37, null} streams and {null, 52, 37} parameters.
    PResult setStreamCount(int32_t count);
    PResult setParameterCount(int32_t count);
    // 3 when the index is not below the count, 1 for a null name, 13.
    PResult setStream(int32_t index, const char* name, PRenderType* renderType, uint32_t dataType);
    PResult setParameter(int32_t index, const char* name, int32_t type, int32_t format);
    // 5 when already listed; else at the head, 0.
    PResult addPlatformProgram(PPlatformProgram* program);
    PPlatformProgram* findPlatformProgram(uint32_t interfaceId) const;
    // Unlinks and destroys the one of that id; 0.
    PResult removePlatformProgram(uint32_t interfaceId);
    // Frees everything the block owns; it is empty afterwards.
    void destroy();

    bool hasNoInputs() const { return (flags & kNoInputs) != 0; }
    // The code as text: it always ends within codeSize + 1 bytes.
    const char* text() const { return reinterpret_cast<const char*>(code); }

    uint8_t* code = nullptr;
    uint32_t codeSize = 0;
    PShaderCodeType* codeType = nullptr;
    int32_t profile = 0;
    int32_t profileType = 0;
    uint32_t flags = 0;
    char* codeEntry = nullptr;
    char* note = nullptr; // a further owned text, freed with the block
    uint32_t streamCount = 0;
    PShaderProgramStream* streams = nullptr;
    uint32_t parameterCount = 0;
    PShaderParameterDefinition* parameters = nullptr;
    PPlatformProgram* platformPrograms = nullptr;

private:
    void destroyPlatformPrograms();
};

class PShaderProgram : public PObject {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PShaderProgram() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;

    // 1 for null code; 13 when the block array cannot grow. The new block
    // copies `length` bytes (the text and its zero when 0) and is offered
    // to the code handlers, whose answer is not reported.
    PResult addCodeBlock(const char* code, const char* entry, int32_t profile, int32_t profileType,
                         PShaderCodeType* type, uint32_t length);
    // 0, 3 for a negative count, 13: kept blocks move, new ones are empty,
    // dropped ones are destroyed.
    PResult setCodeCount(int32_t count);
    // The first block of that code type; null for none.
    PShaderProgramCode* findCodeBlock(const PShaderCodeType* type) const;

    uint32_t getCodeCount() const { return m_codeCount; }
    PShaderProgramCode& getCodeBlock(int32_t index) { return m_codeBlocks[index]; }
    const PShaderProgramCode& getCodeBlock(int32_t index) const { return m_codeBlocks[index]; }

    PShaderProgram(PDatabase* database, const char* id);

private:
    PResult loadBlock(PFileFormat& file, PShaderProgramCode& block);

    PShaderProgramCode* m_codeBlocks = nullptr;
    uint32_t m_codeCount = 0;
};

// A new program with one code block entered into the database ("CgSource"
// code is entered as "HLSLSource"): 1 for a null id, 18 when the database
// holds the id; a failure destroys the program. error may be null.
PShaderProgram* createShaderProgram(PDatabase* database, const char* id, const char* code, const char* entry,
                                    int32_t profile, int32_t profileType, PShaderCodeType* type, PResult* error,
                                    uint32_t length);

// The back end's code handlers, asked in list order.
class PShaderCodeHandler {
public:
    virtual bool accepts(const PShaderProgramCode& block) = 0;
    virtual PResult process(PShaderProgramCode& block) = 0;
    PShaderCodeHandler* next = nullptr;

protected:
    ~PShaderCodeHandler() = default;
};
// Appends the handler to the list.
void registerCodeHandler(PShaderCodeHandler* handler);
void unregisterCodeHandler(PShaderCodeHandler* handler);
// 0 when a handler accepts the block and processes it with 0; else 7.
PResult processCodeBlock(PShaderProgramCode& block);
