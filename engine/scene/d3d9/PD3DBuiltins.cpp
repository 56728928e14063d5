/*
 * Builds the Direct3D side of the default shader groups from blobs of bytecode.
 * createBuiltinPrograms gives the default groups their platform shaders, stores the null pixel
 * program in the internal database, and then passes code blocks to PD3DProgram::use; a group that
 * does not exist at that time is skipped. The bind methods look their programs up again at each
 * call instead of keeping pointers. While a group's shader is being made, the reflection template
 * is set to that group, and it is cleared on the way out.
 */
#include "engine/scene/d3d9/PD3DBuiltins.h"

#include "engine/scene/d3d9/PD3DCodeHandler.h"
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/d3d9/PD3DShader.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/shaders/PDefaultShaderGroups.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>
#include <string>

namespace {

struct BuiltinKind {
    const char* group;
    const char* vertex;
    const char* vertexInverted;
    const char* pixel;
};

// The two transparency groups use the same blobs as their plain partners; what sets them apart is
// the blending that createBuiltinPlatformShader adds. A group whose id is not listed gets no
// platform shader.
const BuiltinKind kBuiltinKinds[] = {
    {"DefaultUntexturedShader_tex2", "untextured_vs", "untextured_vs_inverted", "untextured_ps"},
    {"DefaultPrelitUntexturedShader_tex2", "prelit_untextured_vs", "prelit_untextured_vs_inverted",
     "prelit_untextured_ps"},
    {"DefaultTexturedShader_tex2", "textured_vs", "textured_vs_inverted", "textured_ps"},
    {"DefaultTexturedWithTransparencyShader_tex2", "textured_vs", "textured_vs_inverted", "textured_ps"},
    {"DefaultPrelitTexturedShader_tex2", "prelit_textured_vs", "prelit_textured_vs_inverted", "prelit_textured_ps"},
    {"DefaultPrelitTexturedWithTransparencyShader_tex2", "prelit_textured_vs", "prelit_textured_vs_inverted",
     "prelit_textured_ps"},
};

// Adds a block of the blob to the program, or makes a program named
// uniquely from `stem` holding it; the program is returned.
PShaderProgram* addBuiltinBlock(PShaderProgram* program, PDatabase* database, const char* stem, const char* blobName,
                                PShaderCodeType* type, int32_t programType, PResult* result)
{
    const PD3DBuiltinBlob* blob = findBuiltinBlob(blobName);
    if (!blob) {
        *result = kPNotFound;
        return nullptr;
    }
    // Bytecode can contain zero bytes, so the blob's size is passed along with it in both calls
    // below.
    const char* bytes = reinterpret_cast<const char*>(blob->bytes);
    // The first block of a stage creates the program and later ones are added to it, which is how
    // the inverted vertex block ends up beside the plain one.
    if (!program) {
        // The groups all ask for the same stems, "vertex" and "fragment", so the name has to be
        // made unique within the database.
        PUniqueName name(database, stem);
        if (!name.getText()) {
            *result = name.getResult();
            return nullptr;
        }
        program = createShaderProgram(database, name.getText(), bytes, nullptr, 0, programType, type, result,
                                      uint32_t(blob->size));
        return program;
    }
    *result = program->addCodeBlock(bytes, nullptr, 0, programType, type, uint32_t(blob->size));
    // Null here means that the block was not added; the program passed in still exists.
    return *result == kPOk ? program : nullptr;
}

} // namespace

// The match is exact and case-sensitive, and the name must not be null.
const PD3DBuiltinBlob* findBuiltinBlob(const char* name)
{
    for (uint32_t i = 0; i < kPD3DBuiltinBlobCount; ++i)
        if (std::strcmp(kPD3DBuiltinBlobs[i].name, name) == 0)
            return &kPD3DBuiltinBlobs[i];
    return nullptr;
}

PResult createProgramFromBytecode(PShaderProgram** out, PDatabase* database, const char* name, const uint8_t* bytes,
                                  uint32_t size, int32_t programType)
{
    PResult result = kPOk;
    PShaderProgram* program = createShaderProgram(database, name, reinterpret_cast<const char*>(bytes), nullptr, 0,
                                                  programType, PD3DCodeTypes::hlslProgram(), &result, size);
    // Set before the block is processed, so a caller can receive a program together with an error.
    // It is null when the creation failed.
    if (out)
        *out = program;
    if (!program)
        return result;
    return processCodeBlock(program->getCodeBlock(0));
}

PResult createBuiltinPlatformShader(bool templateFlag, PShaderGroup* group)
{
    if (!group || group->getPassCount() < 1)
        return kPOk;
    // A group that already has a Direct3D shader is left alone, so a repeated call adds no second
    // one.
    for (PShader* at = group->firstShader(); at; at = at->getNext())
        if (asD3DShader(at))
            return kPOk;
    const BuiltinKind* kind = nullptr;
    for (const BuiltinKind& k : kBuiltinKinds)
        if (group->getId() && std::strcmp(group->getId(), k.group) == 0)
            kind = &k;
    if (!kind)
        return kPOk;
    PDatabase* database = group->getDatabase();
    // Reflection reads this shared setting, so it comes before the programs are made. Each return
    // from here on has to clear it, or later reflections would still be matched against this
    // group.
    setReflectionTemplate(group, templateFlag);
    PResult result = kPOk;
    // DefaultTexturedShader_tex2 asks for Direct3DDefaultTexturedShader_tex2. The id cannot be
    // null here, since the kind was found by it.
    const std::string wanted = std::string("Direct3D") + group->getId();
    PUniqueName name(database, wanted.c_str());
    PD3DShader* shader =
        name.getText() ? asD3DShader(database->createAndAdd(&PTypes::D3DSHADER, name.getText(), &result)) : nullptr;
    // The tests run left to right and stop at the first failure, so the shader joins the group
    // only after its one pass is in place.
    if (!shader || shader->setPassCount(1) != kPOk || group->addShader(shader) != kPOk) {
        setReflectionTemplate(nullptr, false);
        return kPOutOfMemory;
    }
    PShaderGroupPass& pass = group->getPass(0);
    // These groups blend by source alpha, for colour and alpha alike: a source alpha of 0.25 gives
    // a quarter of the source plus three quarters of what is already there.
    if (group->getInstancesRequireSorting())
        pass.setBlendSeparate(1, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
    // Program type 1 is vertex, and the 2 further down is pixel. If the pass already has a
    // program, the block is added to that one and the pass is not assigned again.
    PShaderProgram* vertex = addBuiltinBlock(pass.vertexProgram, database, "vertex", kind->vertex,
                                             PD3DCodeTypes::hlslProgram(), 1, &result);
    if (vertex && !pass.vertexProgram)
        pass.setVertexProgram(vertex, plainCloneContext());
    // The inverted variant goes into the same program and is told apart by its code type. A
    // failure here stays in result, so the pixel program is not made.
    if (vertex)
        addBuiltinBlock(vertex, database, "vertex", kind->vertexInverted, PD3DCodeTypes::hlslProgramInverted(), 1,
                        &result);
    PShaderProgram* fragment = result == kPOk ? addBuiltinBlock(pass.fragmentProgram, database, "fragment",
                                                                kind->pixel, PD3DCodeTypes::hlslProgram(), 2, &result)
                                              : nullptr;
    if (fragment && !pass.fragmentProgram)
        pass.setFragmentProgram(fragment, plainCloneContext());
    // Comes after both programs are set on the pass, and before the template is cleared.
    if (result == kPOk)
        result = group->collectProgramDefinitions();
    setReflectionTemplate(nullptr, false);
    // Whatever the error was, the caller sees kPOutOfMemory.
    return result == kPOk ? kPOk : kPOutOfMemory;
}

// ------------------------------------------------------------ the render interface's hooks

void PD3DRenderInterface::createBuiltinPrograms()
{
    // The default groups' platform shaders.
    for (int32_t i = 0; i < kPDefaultShaderGroupCount; ++i)
        createBuiltinPlatformShader(true, defaultShaderGroup(i));
    // The null pixel program in the built-in database.
    if (PDatabase* builtIn = PDatabase::find(PDatabase::internalHandle()))
        if (!builtIn->findObject("D3DNullPixelShader"))
            if (const PD3DBuiltinBlob* blob = findBuiltinBlob("null_ps"))
                createProgramFromBytecode(nullptr, builtIn, "D3DNullPixelShader", blob->bytes, uint32_t(blob->size),
                                          2);
    // The programs of the back-buffer copy and the immediate draws.
    static const int32_t kBuiltinGroups[] = {kPDefaultTextured, kPDefaultPrelitTextured, kPDefaultPrelitUntextured};
    // The slots go in pairs, vertex first: textured in 0 and 1, prelit textured in 2 and 3, prelit
    // untextured in 4 and 5. A missing group leaves its two slots as they were.
    for (int32_t g = 0; g < 3; ++g) {
        PShaderGroup* group = defaultShaderGroup(kBuiltinGroups[g]);
        if (!group || group->getPassCount() < 1)
            continue;
        PShaderProgram* programs[2] = {group->getPass(0).vertexProgram, group->getPass(0).fragmentProgram};
        for (int32_t p = 0; p < 2; ++p) {
            PShaderProgram* program = programs[p];
            m_builtinPrograms[g * 2 + p] = program && program->getCodeCount() > 0 ? &program->getCodeBlock(0)
                                                                                  : nullptr;
            // Every block goes through use, the inverted vertex block included, not just the first
            // one kept above.
            for (uint32_t b = 0; program && b < program->getCodeCount(); ++b)
                PD3DProgram::use(this, &program->getCodeBlock(int32_t(b)));
        }
    }
    // The null pixel program's device program.
    if (PShaderProgramCode* nullPixel = nullPixelProgram())
        PD3DProgram::use(this, nullPixel);
}

namespace {

// The first code block of a program in the built-in database, or null.
PShaderProgramCode* builtInProgramCode(const char* id)
{
    PDatabase* builtIn = PDatabase::find(PDatabase::internalHandle());
    PObject* object = builtIn ? builtIn->findObject(id) : nullptr;
    // The type is checked before the static cast, as the lookup goes by id alone.
    if (!object || !object->isKindOf(&PTypes::SHADERPROGRAM))
        return nullptr;
    auto* program = static_cast<PShaderProgram*>(object);
    return program->getCodeCount() > 0 ? &program->getCodeBlock(0) : nullptr;
}

} // namespace

PShaderProgramCode* PD3DRenderInterface::nullPixelProgram() const { return builtInProgramCode("D3DNullPixelShader"); }

bool PD3DRenderInterface::bindNullPixelProgram()
{
    PD3DProgram* program = PD3DProgram::use(this, nullPixelProgram());
    // A program without a device shader behind it counts as a failure.
    return program && program->deviceShader();
}

bool PD3DRenderInterface::bindBuiltinTexturedShader()
{
    // The textured group's pass programs, as the group stands now.
    PDatabase* builtIn = PDatabase::find(PDatabase::internalHandle());
    PObject* object = builtIn ? builtIn->findObject(kPDefaultShaderGroupNames[kPDefaultTextured]) : nullptr;
    PShaderGroup* group = object ? asShaderGroup(object) : nullptr;
    if (!group || group->getPassCount() < 1)
        return false;
    PShaderProgram* programs[2] = {group->getPass(0).vertexProgram, group->getPass(0).fragmentProgram};
    PD3DProgram* made[2] = {};
    // The second stage is put to use even when the first has failed; the result then asks for a
    // device shader in both.
    for (int32_t i = 0; i < 2; ++i)
        if (programs[i] && programs[i]->getCodeCount() > 0)
            made[i] = PD3DProgram::use(this, &programs[i]->getCodeBlock(0));
    return made[0] && made[1] && made[0]->deviceShader() && made[1]->deviceShader();
}
