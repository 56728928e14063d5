// scenedraw: draws a scene file from one of its cameras through the
// Direct3D 9 back end over the headless device, and with --dump prints the
// recorded frame.
//
//   scenedraw SCENE --camera ID [--dump]
//
// The scene's textures are made by name as 4 x 4 device textures. The dump
// lists each draw: its call, vertex declaration, streams, programs (with
// their constants), the textures on its samplers with those samplers'
// states as the frame left them, and every float register its programs
// declare, as the draw found them. Exits 0 on success, 1 when the scene
// cannot be loaded or drawn, 2 for bad arguments.
#include "engine/core/base/paReleasable.h"
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/files/PFileStream.h"
#include "engine/scene/library/PSceneGlue.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/nodes/PNode.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "platform/gfx/device.h"
#include "platform/gfx/fx/shader_compiler.h"
#include "platform/win/window.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

namespace gfx = plat::gfx;

// A texture the scene names: a device texture of 4 x 4 texels.
class DrawToolTexture final : public paReleasable, public PTexture {
public:
    // The count starts at 1 for the list in DrawToolTextures that keeps the object.
    explicit DrawToolTexture(std::string name) : m_name(std::move(name)) {}
    void addRef() override { ++m_refs; }
    // Reaching 0 frees nothing here. The list never releases its own reference, so callers that
    // balance addRef and release do not bring the count to 0; the destructor of DrawToolTextures
    // does the deleting.
    bool release() override { return --m_refs == 0; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    int m_refs = 1;
};

// Makes one texture for each distinct name and keeps it until the end of the run. The same list is
// searched by name while the scene loads and by device texture when the frame is printed.
class DrawToolTextures final : public PTextureSource {
public:
    explicit DrawToolTextures(gfx::Device* device) : m_device(device) {}
    ~DrawToolTextures() override
    {
        // Deletes whatever the count says, so anything holding one of these textures has to be
        // gone first; main destroys the databases before this runs.
        for (DrawToolTexture* texture : m_textures)
            delete texture;
    }
    // Asking twice for a name returns the same object with one more reference, and each call that
    // succeeds leaves the caller one reference to release. The result is null for a null name or
    // when the device texture cannot be made.
    paReleasable* findTexture(const char* name, uint32_t) override
    {
        if (!name)
            return nullptr;
        for (DrawToolTexture* texture : m_textures)
            if (texture->name() == name) {
                texture->addRef();
                return texture;
            }
        gfx::Texture* deviceTexture = nullptr;
        // One mip level is enough, as the texels are never filled in: only the texture's identity
        // matters to the dump.
        if (m_device->createTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &deviceTexture) !=
            gfx::Result::Ok)
            return nullptr;
        auto* texture = new DrawToolTexture(name);
        texture->setDeviceTexture(deviceTexture);
        // Gives up the reference that createTexture handed over; from here on the device texture
        // is reached through the texture object.
        deviceTexture->release();
        m_textures.push_back(texture);
        texture->addRef(); // one for the list, one for the caller
        return texture;
    }
    // Matches by address, so a texture that was not made here gives null. The returned text
    // belongs to the texture object and lasts as long as it does.
    const char* textureName(const paReleasable* texture) override
    {
        for (DrawToolTexture* t : m_textures)
            if (t == texture)
                return t->name().c_str();
        return nullptr;
    }
    // Turns a texture recorded in a draw back into its scene name. It finds nothing once
    // dropDeviceTextures has run, so the dump has to come before that.
    const char* nameOfDeviceTexture(const gfx::Texture* texture) const
    {
        for (DrawToolTexture* t : m_textures)
            if (t->getDeviceTexture() == texture)
                return t->name().c_str();
        return "(unnamed)";
    }
    // Lets go of the device textures but keeps the named objects. It is separate from the
    // destructor so that main can choose the moment, after the library has shut down and before
    // the device is released.
    void dropDeviceTextures()
    {
        for (DrawToolTexture* t : m_textures)
            t->setDeviceTexture(nullptr);
    }

private:
    gfx::Device* m_device;
    std::vector<DrawToolTexture*> m_textures;
};

// What the dump knows of a device shader: a printable name, and the description read from its
// code, whose constants tell which registers to print.
struct ProgramName {
    std::string name;
    gfx::fx::ShaderDesc desc;
};

// Device shaders by the program and code type they were made from.
void nameShaders(PDatabase* database, uint32_t interfaceId, std::map<const gfx::Shader*, ProgramName>* out)
{
    // A missing database adds nothing, so main can pass the result of a lookup straight in.
    if (!database)
        return;
    PDatabase::ObjectIterator it;
    for (PObject* object = it.begin(database, &PTypes::SHADERPROGRAM); object; object = it.next()) {
        auto* program = static_cast<PShaderProgram*>(object);
        for (uint32_t b = 0; b < program->getCodeCount(); ++b) {
            const PShaderProgramCode& block = program->getCodeBlock(int32_t(b));
            // A code block holds its device program per render interface, so the id picks the one
            // this renderer uses. Blocks with no program or no device shader for it are passed
            // over.
            auto* made = static_cast<PD3DProgram*>(block.findPlatformProgram(interfaceId));
            if (!made || !made->deviceShader())
                continue;
            // Keyed by the shader's address, which is what a recorded draw holds. If two blocks
            // share a shader, the later one gives the name.
            ProgramName& entry = (*out)[made->deviceShader()];
            entry.name = std::string(program->getId()) + " (" + (block.codeType ? block.codeType->name : "?") + ")";
            const std::vector<uint8_t>& code = made->deviceShader()->code();
            gfx::fx::readShaderBlob(code.data(), code.size(), &entry.desc);
        }
    }
}

// The names stand in the order of the enum's values, so value 4 prints D3DCOLOR. A new type has to
// be added at its own position; values past the table print "?".
const char* declTypeName(gfx::DeclType type)
{
    static const char* const names[] = {"FLOAT1",   "FLOAT2",    "FLOAT3",    "FLOAT4",   "D3DCOLOR", "UBYTE4",
                                        "SHORT2",   "SHORT4",    "UBYTE4N",   "SHORT2N",  "SHORT4N",  "USHORT2N",
                                        "USHORT4N", "UDEC3",     "DEC3N",     "FLOAT16_2", "FLOAT16_4", "UNUSED"};
    const uint32_t i = uint32_t(type);
    return i < sizeof names / sizeof names[0] ? names[i] : "?";
}

// Direct3D 9 numbers primitive types from 1, so slot 0 is a placeholder and value 4 prints
// TriangleList.
const char* primitiveName(gfx::Primitive primitive)
{
    static const char* const names[] = {"?", "PointList", "LineList", "LineStrip", "TriangleList", "TriangleStrip",
                                        "TriangleFan"};
    const uint32_t i = uint32_t(primitive);
    return i < sizeof names / sizeof names[0] ? names[i] : "?";
}

// Tells two gaps apart: "none" when the draw had no shader, "(unnamed)" when it had one that is
// not in the map.
void printProgram(const char* label, const gfx::Shader* shader, const std::map<const gfx::Shader*, ProgramName>& names)
{
    auto found = names.find(shader);
    if (!shader || found == names.end()) {
        std::printf("  %s program: %s\n", label, shader ? "(unnamed)" : "none");
        return;
    }
    std::printf("  %s program: %s", label, found->second.name.c_str());
    for (const gfx::fx::ConstantDesc& c : found->second.desc.constants) {
        // The letter is the register's prefix in shader assembly: s, c or i, with b for whatever
        // remains.
        const char set = c.set == gfx::fx::RegisterSet::Sampler ? 's' : c.set == gfx::fx::RegisterSet::Float4 ? 'c'
                         : c.set == gfx::fx::RegisterSet::Int4                                           ? 'i'
                                                                                                          : 'b';
        std::printf(" %s=%c%u", c.name.c_str(), set, unsigned(c.registerIndex));
        // A constant over several registers prints as a range with the last register included:
        // index 4 and count 3 give c4-c6.
        if (c.registerCount > 1)
            std::printf("-%c%u", set, unsigned(c.registerIndex + c.registerCount - 1));
    }
    std::printf("\n");
}

// Prints the values behind the Float4 constants that a shader declares, taken from the register
// file recorded with the draw.
void printRegisters(const char* label, const gfx::Shader* shader, const std::vector<float>& file,
                    const std::map<const gfx::Shader*, ProgramName>& names)
{
    auto found = names.find(shader);
    // This also covers a null shader, since nameShaders never enters one; printProgram has already
    // reported both cases.
    if (found == names.end())
        return;
    for (const gfx::fx::ConstantDesc& c : found->second.desc.constants) {
        if (c.set != gfx::fx::RegisterSet::Float4)
            continue;
        for (uint32_t r = c.registerIndex; r < uint32_t(c.registerIndex) + c.registerCount; ++r) {
            // The file is a flat run with four floats a register, and it may end before a declared
            // register. Register 2 starts at float 8 and needs at least 12 floats; with fewer it
            // prints as unwritten.
            const float* v = size_t(r + 1) * 4 <= file.size() ? &file[size_t(r) * 4] : nullptr;
            if (v)
                std::printf("  %s c%u: %.6g %.6g %.6g %.6g\n", label, r, double(v[0]), double(v[1]), double(v[2]),
                            double(v[3]));
            else
                std::printf("  %s c%u: unwritten\n", label, r);
        }
    }
}

// Prints the recorded draws in order. Geometry, shaders, textures and constants come from each
// draw's own record, while sampler states are asked of the device.
void dumpFrame(gfx::Device* device, const DrawToolTextures& textures,
               const std::map<const gfx::Shader*, ProgramName>& names)
{
    static const struct {
        gfx::SamplerState state;
        const char* name;
    } samplerStates[] = {
        {gfx::SamplerState::AddressU, "ADDRESSU"},   {gfx::SamplerState::AddressV, "ADDRESSV"},
        {gfx::SamplerState::AddressW, "ADDRESSW"},   {gfx::SamplerState::MagFilter, "MAGFILTER"},
        {gfx::SamplerState::MinFilter, "MINFILTER"}, {gfx::SamplerState::MipFilter, "MIPFILTER"},
    };
    const std::vector<gfx::DrawRecord>& draws = device->recorder().draws();
    std::printf("draws %zu\n", draws.size());
    for (size_t d = 0; d < draws.size(); ++d) {
        const gfx::DrawRecord& draw = draws[d];
        // Only an indexed draw has a base vertex and an index range; the other two kinds share the
        // shorter line.
        if (draw.kind == gfx::DrawRecord::Kind::Indexed)
            std::printf("draw %zu: DrawIndexedPrimitive %s primitives %u baseVertex %d minIndex %u vertices %u "
                        "startIndex %u\n",
                        d, primitiveName(draw.primitive), draw.primitiveCount, draw.baseVertex, draw.minIndex,
                        draw.vertexCount, draw.startIndex);
        else
            std::printf("draw %zu: %s %s primitives %u start %u\n", d,
                        draw.kind == gfx::DrawRecord::Kind::Primitive ? "DrawPrimitive" : "DrawPrimitiveUP",
                        primitiveName(draw.primitive), draw.primitiveCount, draw.startVertex);
        if (draw.declaration) {
            std::printf("  declaration:");
            for (const gfx::VertexElement& e : draw.declaration->elements())
                std::printf(" {stream %u offset %u %s %s%u}", e.stream, e.offset, declTypeName(e.type),
                            gfx::fx::usageName(e.usage), unsigned(e.usageIndex));
            std::printf("\n");
        }
        // Only streams with a buffer bound are listed, so a draw may print none.
        for (uint32_t s = 0; s < gfx::kStreamCount; ++s)
            if (draw.streams[s].buffer)
                std::printf("  stream %u: stride %u offset %u\n", s, draw.streams[s].stride, draw.streams[s].offset);
        printProgram("vertex", draw.vertexShader, names);
        printProgram("pixel", draw.pixelShader, names);
        for (uint32_t t = 0; t < gfx::kPixelSamplers; ++t) {
            if (!draw.textures[t])
                continue;
            std::printf("  sampler %u: %s", t, textures.nameOfDeviceTexture(draw.textures[t]));
            // Read after the frame has ended, so two draws that use the same sampler show the same
            // states even if they were changed in between.
            for (const auto& s : samplerStates)
                std::printf(" %s=%u", s.name, device->getSamplerState(t, s.state));
            std::printf("\n");
        }
        // These values belong to the draw itself, so a constant changed between two draws prints
        // differently for each.
        printRegisters("vertex", draw.vertexShader, draw.vertexConstants, names);
        printRegisters("pixel", draw.pixelShader, draw.pixelConstants, names);
    }
}

// The tool has no message handling of its own; the window exists to make the device on.
intptr_t drawToolWindowProc(plat::win::Window* w, plat::win::MessageKind k, uintptr_t wp, intptr_t lp)
{
    return plat::win::defWindowProc(w, k, wp, lp);
}

// The returned 1 serves both as main's direct exit status for early failures and as the value kept
// in status for later ones.
int drawToolFailed(const char* what, const char* detail, PResult result)
{
    std::fprintf(stderr, "scenedraw: %s %s: %s (%d)\n", what, detail, PResultText(result), result);
    return 1;
}

} // namespace

// Runs in one line from loading to drawing to printing. Before the device exists a failure returns
// at once; after that it is put in status, so the teardown below runs on every path.
int main(int argc, char** argv)
{
    const char* scene = nullptr;
    const char* cameraId = nullptr;
    bool dump = false;
    // The last branch takes unknown options, a second scene name and a --camera with nothing after
    // it. Clearing scene and pushing i to the end leads straight to the usage text.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--camera") == 0 && i + 1 < argc)
            cameraId = argv[++i];
        else if (std::strcmp(argv[i], "--dump") == 0)
            dump = true;
        else if (!scene && argv[i][0] != '-')
            scene = argv[i];
        else
            scene = nullptr, i = argc;
    }
    if (!scene || !cameraId) {
        std::fprintf(stderr, "usage: scenedraw SCENE --camera ID [--dump]\n");
        return 2;
    }
    PResult result = PSceneLibrary::initialise(PSceneLibrarySettings{});
    if (result != kPOk)
        return drawToolFailed("cannot start", "the scene library", result);
    plat::win::Window* window =
        plat::win::createWindow(plat::win::WindowDesc{"scenedraw", 0, 0, 1280, 720}, drawToolWindowProc);
    gfx::System system;
    // No window means no device, so the single check that follows covers both.
    gfx::Device* device =
        window ? gfx::createHeadlessDevice(&system, gfx::DeviceDesc{window, 0, 0, gfx::Format::Unknown}) : nullptr;
    if (!device)
        return drawToolFailed("cannot make", "the headless device", kPResourceUnavailable);
    // The block bounds the lifetime of the renderer and the textures, which both use the device
    // and must be gone before it is released.
    int status = 0;
    {
        DrawToolTextures textures(device);
        // Set before the scene is loaded, so that the textures it names are looked up in this
        // object.
        PSceneLibrary::setTextureManager(&textures);
        PD3DRenderInterface renderer;
        PD3DDeviceRecord record{window, device, 0};
        result = renderer.initialise(&record);
        // The create call reports through result, and the handle it returns is turned into a
        // pointer. If the renderer failed to start, neither call is made and its error is kept.
        PDatabase* database = result == kPOk ? PDatabase::find(PDatabase::create(scene, &result)) : nullptr;
        if (database) {
            PFileStream in(scene);
            result = in.getStatus();
            if (result == kPOk)
                result = database->load(in);
        }
        // Each pass that reports kPOk is followed by another. Any other value just ends the loop
        // and leaves result alone; finishLinks then settles whether the load succeeded.
        while (result == kPOk && PDatabase::resolveAllLinks(false) == kPOk) {
        }
        if (result == kPOk)
            result = PDatabase::finishLinks(database);
        // Looked up only after a good load, so a null camera with a good result means the id gave
        // no camera, which is reported apart from a load failure.
        PCameraNode* camera = result == kPOk ? asCameraNode(database->findObject(cameraId)) : nullptr;
        PNode* root = camera;
        // Walks up to the top of the tree, because the draw is given a root to start from as well
        // as the camera to view it with.
        while (root && root->getParent())
            root = root->getParent();
        if (result != kPOk) {
            status = drawToolFailed("cannot load", scene, result);
        } else if (!camera) {
            status = drawToolFailed("no camera", cameraId, kPNotFound);
        } else {
            // Matches the 1280 by 720 window created above.
            renderer.setViewport(0, 0, 1280, 720);
            renderer.beginScene(PRenderInterface::kClearColour);
            result = renderSceneFromCamera(&renderer, root, camera, ~0u, nullptr);
            // Ends the scene before the result is tested, so begin and end stay paired when the
            // draw fails.
            renderer.endScene();
            if (result != kPOk)
                status = drawToolFailed("cannot draw", scene, result);
            else if (dump) {
                std::map<const gfx::Shader*, ProgramName> names;
                nameShaders(database, renderer.getId(), &names);
                // Adds the programs of the library's internal database to the same map, so that
                // draws using them are named too.
                nameShaders(PDatabase::find(PDatabase::internalHandle()), renderer.getId(), &names);
                // Cuts the path after its last slash, so the output is the same wherever the scene
                // file is kept.
                const char* slash = std::strrchr(scene, '/');
                std::printf("scene %s camera %s\n", slash ? slash + 1 : scene, cameraId);
                dumpFrame(device, textures, names);
            }
        }
        // The databases go first, then the library, with the texture object still alive through
        // both. After that the library is told to forget it, and the device textures are dropped
        // before the device goes.
        PDatabase::destroyAll();
        PSceneLibrary::shutdown();
        PSceneLibrary::setTextureManager(nullptr);
        textures.dropDeviceTextures();
    }
    // Comes after the block, when the renderer and textures have been destroyed; the window is
    // destroyed last because the device was made on it.
    device->release();
    plat::win::destroyWindow(window);
    return status;
}
