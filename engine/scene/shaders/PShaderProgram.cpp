/*
 * Holds shader programs as arrays of code blocks, each with its code, entry name, stream and
 * parameter records and a list of platform programs. Loading, copying and createShaderProgram all
 * fill blocks through the same setters, which take their own copies of code and names. Blocks
 * added through addCodeBlock are then offered to the registered handlers, while load leaves that
 * step to others. Code types and handlers sit in process-wide linked lists without locking.
 * Records move when an array is resized, so pointers into one last only until its count changes.
 */
#include "engine/scene/shaders/PShaderProgram.h"

#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/parameters/PShaderInputFile.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"

#include <array>
#include <cstring>
#include <new>

namespace {

// SHADERPROGRAMCODE's attributes in declaration order.
enum CodeAttribute : int32_t {
    // These values are the attribute indexes that CodeFields::list hands to the file format, so
    // their order must stay that of the element's declaration.
    kCodeSize,
    kCodeType,
    kCodeProfileType,
    kCodeProfile,
    kCodeEntry,
    kCodeParameterCount,
    kCodeStreamCount,
};

constexpr uint32_t kCodeByteType = 16; // "uchar"
constexpr char kTechniqueWord[] = "technique";
constexpr int32_t kCodeTypeCount = 8;
// Positions in s_codeTypes; they must follow any change to that table's order.
constexpr int32_t kCgSource = 0;
constexpr int32_t kHlslSource = 4;

// ORDER CODE TYPE: linked in this order at start.
PShaderCodeType s_codeTypes[kCodeTypeCount] = {
    {"CgSource", &s_codeTypes[1]},       {"CgRsxBinary", &s_codeTypes[2]},      {"CgRsxBinaryGcm", &s_codeTypes[3]},
    {"HLSLProgramInverted", &s_codeTypes[4]}, {"HLSLSource", &s_codeTypes[5]}, {"HLSLProgram", &s_codeTypes[6]},
    {"HLSLProgram360", &s_codeTypes[7]}, {"HLSLProgramInverted360", nullptr},
};
// findCodeType searches from here, so a type taken off this list is no longer found by name
// although its table entry remains.
PShaderCodeType* s_codeTypeList = &s_codeTypes[0];
// Filled by the back end at start-up, on the main thread.
PShaderCodeHandler* s_codeHandlers = nullptr;

// SHADERPROGRAM's saved attribute: how many SHADERPROGRAMCODE children follow.
std::array<PSavedAttribute, 1> programFields(int32_t* count)
{
    // The entry keeps the address of the caller's count, which must therefore outlive the read or
    // write.
    return {{{0, count, PSavedAttribute::kCount}}};
}

// SHADERPROGRAMCODE's saved attributes, in the order files hold them.
struct CodeFields {
    // save fills this struct by position, so members must keep this order: two swapped integers
    // would still compile and end up in the wrong attributes.
    int32_t size = 0;
    int32_t profileType = 0;
    int32_t profile = 0;
    int32_t parameterCount = 0;
    int32_t streamCount = 0;
    const char* type = nullptr;
    const char* entry = nullptr;

    std::array<PSavedAttribute, 7> list()
    {
        // Points into this object, which must stay alive while the list is used. The order here is
        // the file's and differs from the enum's, with both texts last.
        return {{{kCodeSize, &size, PSavedAttribute::kCount},
                 {kCodeProfileType, &profileType},
                 {kCodeProfile, &profile},
                 {kCodeParameterCount, &parameterCount, PSavedAttribute::kCount},
                 {kCodeStreamCount, &streamCount, PSavedAttribute::kCount},
                 {kCodeType, &type, PSavedAttribute::kOptional},
                 {kCodeEntry, &entry, PSavedAttribute::kOptional}}};
    }
};

// CGSTREAM's saved attributes: a stream's name, data type and render type.
struct StreamFields {
    // Also filled by position in save; all three are text and could be swapped unnoticed.
    const char* name = nullptr;
    const char* dataType = nullptr;
    const char* renderType = nullptr;

    std::array<PSavedAttribute, 3> list()
    {
        return {{{0, &name, PSavedAttribute::kOptional},
                 {1, &dataType, PSavedAttribute::kOptional},
                 {2, &renderType, PSavedAttribute::kOptional}}};
    }
};

// The offset of the first "technique" within the first `size` bytes; -1.
int64_t findTechnique(const uint8_t* code, uint32_t size)
{
    // The word's 9 letters without the terminator. With a size of 12 the loop tries offsets 0 to
    // 3, so the comparison stays inside the code.
    const uint32_t word = uint32_t(sizeof kTechniqueWord - 1);
    for (uint32_t at = 0; code && at + word <= size; ++at)
        if (std::memcmp(code + at, kTechniqueWord, word) == 0)
            return at;
    return -1;
}

// Resizes an array of records in a new allocation: the first ones kept, new
// ones `fresh`, dropped ones handed to `drop`. 3 for a negative count, 13
// without memory (the array as it was).
template <class T, class Drop>
PResult resizeRecords(T*& records, uint32_t& count, int32_t wanted, const T& fresh, Drop drop)
{
    if (wanted < 0)
        return kPOutOfRange;
    T* grown = nullptr;
    if (wanted > 0) {
        grown = static_cast<T*>(sceneAlloc(int64_t(wanted) * int64_t(sizeof(T))));
        if (!grown)
            return kPOutOfMemory;
        // Kept records are copied with their pointers, so ownership moves to the new array. Going
        // from 2 records to 3 copies 0 and 1 and makes record 2 fresh.
        for (int32_t i = 0; i < wanted; ++i)
            new (&grown[i]) T(uint32_t(i) < count ? records[i] : fresh);
    }
    // Only records past the new end are dropped: going from 3 to 1 drops 1 and 2. The kept ones
    // must not be, as the new array now holds their pointers.
    for (uint32_t i = uint32_t(wanted); i < count; ++i)
        drop(records[i]);
    sceneFree(records);
    records = grown;
    count = uint32_t(wanted);
    return kPOk;
}

} // namespace

PShaderCodeType* findCodeType(const char* name)
{
    if (!name)
        return nullptr;
    for (PShaderCodeType* at = s_codeTypeList; at; at = at->next)
        if (std::strcmp(at->name, name) == 0)
            return at;
    return nullptr;
}

void unregisterCodeType(PShaderCodeType* type)
{
    // Walks the links rather than the entries, so removing the head needs no case of its own. A
    // type that is not listed changes nothing.
    for (PShaderCodeType** at = &s_codeTypeList; *at; at = &(*at)->next) {
        if (*at == type) {
            *at = type->next;
            return;
        }
    }
}

void registerCodeHandler(PShaderCodeHandler* handler)
{
    // Appends at the end, so handlers are tried in the order they registered. The handler must not
    // be on the list already, because its next link is rewritten here.
    PShaderCodeHandler** at = &s_codeHandlers;
    while (*at)
        at = &(*at)->next;
    handler->next = nullptr;
    *at = handler;
}

void unregisterCodeHandler(PShaderCodeHandler* handler)
{
    for (PShaderCodeHandler** at = &s_codeHandlers; *at; at = &(*at)->next) {
        if (*at == handler) {
            *at = handler->next;
            // Clears the link so that the handler can be registered again.
            handler->next = nullptr;
            return;
        }
    }
}

PResult processCodeBlock(PShaderProgramCode& block)
{
    // A handler that accepts the block but fails to process it does not end the search; the next
    // one gets its turn. The first success wins.
    for (PShaderCodeHandler* handler = s_codeHandlers; handler; handler = handler->next)
        if (handler->accepts(block) && handler->process(block) == kPOk)
            return kPOk;
    return kPInsufficientInformation;
}

// ------------------------------------------------------------------ code block

void PShaderProgramCode::destroyPlatformPrograms()
{
    // The next link is read before the delete, as it lives in the program being deleted.
    while (PPlatformProgram* program = platformPrograms) {
        platformPrograms = program->next;
        delete program;
    }
}

PResult PShaderProgramCode::setCode(const void* bytes, uint32_t length, PShaderCodeType* type, int32_t newProfileType,
                                    int32_t newProfile)
{
    // The copy is made before anything is released, so bytes may point at this block's own code,
    // and a failed allocation leaves the block unchanged.
    uint8_t* copy = nullptr;
    if (bytes && length) {
        // One zero byte past the code: text code ends even when the bytes
        // carry no terminator.
        copy = static_cast<uint8_t*>(sceneAlloc(int64_t(length) + 1));
        if (!copy)
            return kPOutOfMemory;
        std::memcpy(copy, bytes, length);
        copy[length] = 0;
    }
    // Replacing the code also discards every platform program of the block, even when the new code
    // is equal to the old.
    destroyPlatformPrograms();
    sceneFree(code);
    code = copy;
    // The extra zero byte is not counted. Null bytes or a length of 0 leave the block with no code
    // and a size of 0.
    codeSize = copy ? length : 0;
    codeType = type;
    profileType = newProfileType;
    profile = newProfile;
    return kPOk;
}

PResult PShaderProgramCode::setEntry(const char* entry)
{
    char* copy = nullptr;
    // A null entry clears the stored one. As in setCode, the copy comes before the free, so
    // passing the current entry works.
    if (entry && !(copy = PStringStore::library().copy(entry)))
        return kPOutOfMemory;
    PStringStore::library().free(codeEntry);
    codeEntry = copy;
    return kPOk;
}

PResult PShaderProgramCode::setStreamCount(int32_t count)
{
    // The names of dropped streams are freed here; those of kept streams move along with their
    // records.
    return resizeRecords(streams, streamCount, count, PShaderProgramStream{},
                         [](PShaderProgramStream& dropped) { PStringStore::library().free(dropped.name); });
}

PResult PShaderProgramCode::setParameterCount(int32_t count)
{
    return resizeRecords(parameters, parameterCount, count, PShaderParameterDefinition{nullptr, 52, 37},
                         [](PShaderParameterDefinition& dropped) { PStringStore::library().free(dropped.name); });
}

PResult PShaderProgramCode::setStream(int32_t index, const char* name, PRenderType* renderType, uint32_t dataType)
{
    if (index < 0 || uint32_t(index) >= streamCount)
        return kPOutOfRange;
    // The name goes first because it is the only step that can fail; on failure the render and
    // data types keep their old values.
    if (const PResult result = replaceStoredName(streams[index].name, name))
        return result;
    streams[index].renderType = renderType;
    streams[index].dataType = dataType;
    return kPOk;
}

PResult PShaderProgramCode::setParameter(int32_t index, const char* name, int32_t type, int32_t format)
{
    if (index < 0 || uint32_t(index) >= parameterCount)
        return kPOutOfRange;
    if (const PResult result = replaceStoredName(parameters[index].name, name))
        return result;
    parameters[index].type = type;
    parameters[index].format = format;
    return kPOk;
}

PResult PShaderProgramCode::addPlatformProgram(PPlatformProgram* program)
{
    // Adding a listed program again would overwrite its next link and break the list, so it is
    // refused.
    for (PPlatformProgram* at = platformPrograms; at; at = at->next)
        if (at == program)
            return kPInvalid;
    // The block owns the program from here on and deletes it. Being put in front, it is found
    // before an older one with the same interface id.
    program->next = platformPrograms;
    platformPrograms = program;
    return kPOk;
}

PPlatformProgram* PShaderProgramCode::findPlatformProgram(uint32_t interfaceId) const
{
    for (PPlatformProgram* at = platformPrograms; at; at = at->next)
        if (at->interfaceId == interfaceId)
            return at;
    return nullptr;
}

PResult PShaderProgramCode::removePlatformProgram(uint32_t interfaceId)
{
    for (PPlatformProgram** at = &platformPrograms; *at; at = &(*at)->next) {
        if ((*at)->interfaceId == interfaceId) {
            // Unlinked before it is deleted, so the list never leads to a freed program.
            PPlatformProgram* program = *at;
            *at = program->next;
            delete program;
            return kPOk;
        }
    }
    // An id that is not on the list counts as success, so callers need not look it up first.
    return kPOk;
}

void PShaderProgramCode::destroy()
{
    destroyPlatformPrograms();
    sceneFree(code);
    PStringStore::library().free(codeEntry);
    PStringStore::library().free(note);
    // A count of 0 runs the drop function on every record, which frees the names along with the
    // array.
    setStreamCount(0);
    setParameterCount(0);
    *this = PShaderProgramCode{};
}

// ------------------------------------------------------------------ program

const PElementType* PShaderProgram::staticType() { return &PTypes::SHADERPROGRAM; }
const PElementType* PShaderProgram::getType() const { return &PTypes::SHADERPROGRAM; }

PObject* PShaderProgram::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PShaderProgram>(pool, database, id);
}

PShaderProgram::PShaderProgram(PDatabase* database, const char* id) : PObject(database, id) {}

PShaderProgram::~PShaderProgram() { setCodeCount(0); }

PResult PShaderProgram::setCodeCount(int32_t count)
{
    // An unchanged count returns early and leaves the blocks where they are; any other valid count
    // moves them to a new array.
    if (uint32_t(count) == m_codeCount)
        return kPOk;
    return resizeRecords(m_codeBlocks, m_codeCount, count, PShaderProgramCode{},
                         [](PShaderProgramCode& dropped) { dropped.destroy(); });
}

PShaderProgramCode* PShaderProgram::findCodeBlock(const PShaderCodeType* type) const
{
    // Compares type pointers, so the type must be the registered entry itself. Null finds the
    // first block without a type.
    for (uint32_t i = 0; i < m_codeCount; ++i)
        if (m_codeBlocks[i].codeType == type)
            return &m_codeBlocks[i];
    return nullptr;
}

PResult PShaderProgram::addCodeBlock(const char* code, const char* entry, int32_t profile, int32_t profileType,
                                     PShaderCodeType* type, uint32_t length)
{
    if (!code)
        return kPNullPointer;
    const int32_t at = int32_t(m_codeCount);
    if (const PResult result = setCodeCount(at + 1))
        return result;
    PShaderProgramCode& block = m_codeBlocks[at];
    // A length of 0 means terminated text, and its terminator counts: "abc" is stored with a size
    // of 4.
    const uint32_t bytes = length ? length : uint32_t(std::strlen(code) + 1);
    PResult result = block.setCode(code, bytes, type, profileType, profile);
    if (result == kPOk)
        result = block.setEntry(entry);
    if (result != kPOk) {
        // Takes the half-filled block off again, so a failure leaves the program with the blocks
        // it had.
        setCodeCount(at);
        return result;
    }
    // The result is not passed on: the block stays in the program even when no handler takes it.
    processCodeBlock(block);
    return kPOk;
}

PResult PShaderProgram::loadBlock(PFileFormat& file, PShaderProgramCode& block)
{
    if (file.currentType() != &PTypes::SHADERPROGRAMCODE)
        return kPCorrupt;
    CodeFields fields;
    if (file.readAttributes(PTypes::SHADERPROGRAMCODE, fields.list()) != kPOk)
        return kPCorrupt;
    const int32_t size = fields.size;
    const int32_t parameterCount = fields.parameterCount;
    const int32_t streamCount = fields.streamCount;
    // A name that is not on the list gives a null type, and loading goes on. Looked up now, while
    // the reader still holds the text.
    PShaderCodeType* type = fields.type ? findCodeType(fields.type) : nullptr;
    // The entry text lives until the reader moves: copied first.
    PResult result = block.setEntry(fields.entry);
    if (result != kPOk)
        return result;
    // From here on only the numbers in fields may be used; its texts end with this move.
    file.nextElement(true);
    uint8_t* bytes = nullptr;
    // The data element is optional, matching save, which leaves it out for a block without code.
    if (file.currentType() == &PTypes::SHADERPROGRAMCODEBLOCK) {
        if (size > 0) {
            if (!(bytes = static_cast<uint8_t*>(sceneAlloc(size))))
                return kPOutOfMemory;
            result = file.readDataElement(PTypes::SHADERPROGRAMCODEBLOCK, kCodeByteType, bytes, uint32_t(size));
        } else {
            skipShaderChild(file);
        }
    }
    // Without bytes the saved size is ignored and the block's code size becomes 0.
    if (result == kPOk)
        result = block.setCode(bytes, bytes ? uint32_t(size) : 0, type, fields.profileType, fields.profile);
    // setCode made its own copy, so the read buffer is freed whether or not that worked.
    sceneFree(bytes);
    if (result == kPOk)
        result = block.setParameterCount(parameterCount);
    if (result == kPOk)
        result = block.setStreamCount(streamCount);
    const PElementType& element = PTypes::CGSTREAM;
    for (int32_t i = 0; i < streamCount && result == kPOk; ++i) {
        if (file.currentType() != &element)
            return kPCorrupt;
        PShaderProgramStream& stream = block.streams[i];
        // Starts out null for each stream, so an attribute the file leaves out keeps the stream's
        // default value.
        StreamFields saved;
        file.readAttributes(element, saved.list());
        if (saved.name) {
            // Copied before skipShaderChild moves the reader on, which would end the text's life.
            const char* copy = PStringStore::library().copy(saved.name);
            if (!copy)
                return kPOutOfMemory;
            PStringStore::library().free(stream.name);
            stream.name = copy;
        }
        if (saved.dataType)
            stream.dataType = PDataType::findByName(saved.dataType);
        if (saved.renderType)
            stream.renderType = PRenderType::find(saved.renderType);
        skipShaderChild(file);
    }
    for (int32_t i = 0; i < parameterCount && result == kPOk; ++i)
        result = loadParameterDefinition(file, block.parameters[i]);
    if (result != kPOk)
        return result;
    // The flag is set only when both counts are 0; a block with no streams but 2 parameters has it
    // cleared.
    block.flags = streamCount == 0 && parameterCount == 0 ? (block.flags | PShaderProgramCode::kNoInputs)
                                                          : (block.flags & ~PShaderProgramCode::kNoInputs);
    if (block.codeType == &s_codeTypes[kCgSource]) {
        // The type changes in memory, so a program loaded as CgSource is saved again as
        // HLSLSource.
        block.codeType = &s_codeTypes[kHlslSource];
        // The program text ends where its effect-file section begins.
        const int64_t technique = findTechnique(block.code, block.codeSize);
        // For "float4 x; technique" the offset is 10: byte 10 becomes the terminator and the size
        // 11, which counts it.
        if (technique >= 0) {
            block.code[technique] = 0;
            block.codeSize = uint32_t(technique) + 1;
        }
    }
    // Moves on to the next block's element, which the following loadBlock call expects to be
    // current.
    file.nextElement(true);
    return kPOk;
}

PResult PShaderProgram::load(PFileFormat& file)
{
    int32_t count = 0;
    if (const PResult result = file.readAttributes(PTypes::SHADERPROGRAM, programFields(&count)))
        return result;
    if (const PResult result = PObject::load(file))
        return result;
    // The blocks are made before any is read, so none of them moves while the loop fills it.
    if (const PResult result = setCodeCount(count))
        return result;
    for (uint32_t i = 0; i < m_codeCount; ++i)
        if (const PResult result = loadBlock(file, m_codeBlocks[i]))
            return result;
    return kPOk;
}

PResult PShaderProgram::save(PFileFormat& file)
{
    int32_t count = int32_t(m_codeCount);
    PResult result = file.writeAttributes(PTypes::SHADERPROGRAM, programFields(&count));
    if (result == kPOk)
        result = PObject::save(file);
    for (uint32_t b = 0; b < m_codeCount && result == kPOk; ++b) {
        const PShaderProgramCode& block = m_codeBlocks[b];
        // Null type and entry texts are passed on as they are; both attributes are marked
        // optional.
        CodeFields fields{int32_t(block.codeSize),         block.profileType,
                          block.profile,                   int32_t(block.parameterCount),
                          int32_t(block.streamCount),      block.codeType ? block.codeType->name : nullptr,
                          block.codeEntry};
        result = file.beginElement(&PTypes::SHADERPROGRAMCODE);
        if (result == kPOk)
            result = file.writeAttributes(PTypes::SHADERPROGRAMCODE, fields.list());
        if (result == kPOk && block.code && block.codeSize)
            result = file.writeDataElement(PTypes::SHADERPROGRAMCODEBLOCK, kCodeByteType, block.code, block.codeSize);
        // Streams come before parameters, the order in which loadBlock reads them back.
        for (uint32_t s = 0; s < block.streamCount && result == kPOk; ++s) {
            const PShaderProgramStream& stream = block.streams[s];
            // Files hold the data type by name, which loadBlock turns back into its number.
            const PDataType* data = PDataType::get(stream.dataType);
            StreamFields saved{stream.name, data ? data->name : nullptr,
                               stream.renderType ? stream.renderType->name : nullptr};
            result = file.writeAttributeElement(PTypes::CGSTREAM, saved.list());
        }
        for (uint32_t p = 0; p < block.parameterCount && result == kPOk; ++p)
            result = saveParameterDefinition(file, block.parameters[p]);
        if (result == kPOk)
            result = file.endElement(&PTypes::SHADERPROGRAMCODE);
    }
    return result;
}

PResult PShaderProgram::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    // The cast is unchecked: the target must be a shader program too.
    auto* copy = static_cast<PShaderProgram*>(target);
    PResult result = copy->setCodeCount(int32_t(m_codeCount));
    for (uint32_t b = 0; b < m_codeCount && result == kPOk; ++b) {
        const PShaderProgramCode& from = m_codeBlocks[b];
        PShaderProgramCode& to = copy->m_codeBlocks[b];
        // Also deletes the target block's platform programs; those of the source are not carried
        // over.
        result = to.setCode(from.code, from.codeSize, from.codeType, from.profileType, from.profile);
        if (result == kPOk)
            result = to.setEntry(from.codeEntry);
        if (result == kPOk)
            result = to.setStreamCount(int32_t(from.streamCount));
        for (uint32_t s = 0; s < from.streamCount && result == kPOk; ++s) {
            const PShaderProgramStream& stream = from.streams[s];
            // A named stream needs its own copy of the name, since each block frees the names it
            // holds. An unnamed one owns no text and is copied whole.
            if (stream.name)
                result = to.setStream(int32_t(s), stream.name, stream.renderType, stream.dataType);
            else
                to.streams[s] = stream;
        }
        if (result == kPOk)
            result = to.setParameterCount(int32_t(from.parameterCount));
        for (uint32_t p = 0; p < from.parameterCount && result == kPOk; ++p) {
            const PShaderParameterDefinition& parameter = from.parameters[p];
            if (parameter.name)
                result = to.setParameter(int32_t(p), parameter.name, parameter.type, parameter.format);
            else
                to.parameters[p] = parameter;
        }
        // Only this one bit follows the source; the target keeps its other flags.
        to.flags = (to.flags & ~PShaderProgramCode::kNoInputs) | (from.flags & PShaderProgramCode::kNoInputs);
    }
    return result;
}

PShaderProgram* createShaderProgram(PDatabase* database, const char* id, const char* code, const char* entry,
                                    int32_t profile, int32_t profileType, PShaderCodeType* type, PResult* error,
                                    uint32_t length)
{
    // Takes the status when the caller passed no error pointer, so the code below can write it
    // without checking.
    PResult ignored = kPOk;
    PResult& out = error ? *error : ignored;
    if (!database || !id) {
        out = kPNullPointer;
        return nullptr;
    }
    // Tested before anything is created, so an id already in use leaves the database as it was.
    if (database->hasObject(id)) {
        out = kPDuplicate;
        return nullptr;
    }
    PObject* object = database->createAndAdd(&PTypes::SHADERPROGRAM, id, &out);
    if (!object)
        return nullptr;
    auto* program = static_cast<PShaderProgram*>(object);
    // The same change of type that loadBlock makes, so later lookups by type treat created and
    // loaded programs alike.
    if (type == &s_codeTypes[kCgSource])
        type = &s_codeTypes[kHlslSource];
    out = program->addCodeBlock(code, entry, profile, profileType, type, length);
    // A program whose code could not be stored is deleted, so the caller gets either a program
    // with its block or null and the status.
    if (out != kPOk) {
        delete program;
        return nullptr;
    }
    return program;
}
