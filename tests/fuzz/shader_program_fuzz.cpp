// Fuzzes Direct3D 9 programs: the first byte chooses blob bytes (the code
// type "HLSLProgram") or HLSL text ("HLSLSource") and the program kind; the
// rest is the code, after up to four parameter names the block is given
// (lines before a NUL). Reflection, the maps and the device shader must
// fail cleanly on anything. Seeded from tests/fuzz/corpus/shader_program.
#include "engine/scene/d3d9/PD3DCodeHandler.h"
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "platform/gfx/device.h"
#include "platform/win/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

PD3DRenderInterface* s_programFuzzRenderer = nullptr;

void programFuzzViolation(void*, plat::gfx::Violation violation, const char* message)
{
    fprintf(stderr, "shader program: %s: %s\n", plat::gfx::violationName(violation), message);
    __builtin_trap();
}

intptr_t programFuzzWindowProc(plat::win::Window* w, plat::win::MessageKind k, uintptr_t wp, intptr_t lp)
{
    return plat::win::defWindowProc(w, k, wp, lp);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (PSceneLibrary::initialise(PSceneLibrarySettings{}) != kPOk)
        abort();
    static plat::gfx::System system;
    plat::win::Window* window =
        plat::win::createWindow(plat::win::WindowDesc{"fuzz", 0, 0, 320, 240}, programFuzzWindowProc);
    plat::gfx::Device* device =
        window ? plat::gfx::createHeadlessDevice(&system, plat::gfx::DeviceDesc{window, 0, 0, plat::gfx::Format::Unknown})
               : nullptr;
    if (!device)
        abort();
    device->tracker().setHandler(programFuzzViolation, nullptr);
    static PD3DDeviceRecord record{window, device, 0};
    s_programFuzzRenderer = new PD3DRenderInterface;
    if (s_programFuzzRenderer->initialise(&record) != kPOk)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 16))
        return 0;
    const bool blob = (data[0] & 1) != 0;
    const int32_t programType = (data[0] & 2) ? 1 : 2;
    size_t at = 1;
    std::vector<std::string> names;
    while (names.size() < 4 && at < size && data[at] != 0) {
        const uint8_t* end = static_cast<const uint8_t*>(memchr(data + at, '\n', size - at));
        const size_t length = end ? size_t(end - (data + at)) : size - at;
        names.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length + (end ? 1 : 0);
    }
    if (at < size && data[at] == 0)
        ++at;
    const std::string code(reinterpret_cast<const char*>(data + at), size - at);
    PResult result = kPOk;
    const uint32_t handle = PDatabase::create("programs", nullptr);
    PShaderProgram* program =
        createShaderProgram(PDatabase::find(handle), "fuzzed", code.c_str(), nullptr, 0, programType,
                            findCodeType(blob ? "HLSLProgram" : "HLSLSource"), &result,
                            blob ? uint32_t(code.size()) : 0);
    if (program) {
        PShaderProgramCode& block = program->getCodeBlock(0);
        reflectProgramCode(block);
        if (!names.empty() && block.setParameterCount(int32_t(names.size())) == kPOk)
            for (size_t i = 0; i < names.size(); ++i)
                block.setParameter(int32_t(i), names[i].c_str(), 0, 37);
        if (PD3DProgram* made = PD3DProgram::create(s_programFuzzRenderer, &block, &result)) {
            const float values[16] = {};
            for (uint32_t i = 0; i < made->parameterCount(); ++i) {
                made->setMatrix(i, values);
                made->setVectorArray(i, 1, 3, values);
            }
        }
    }
    PDatabase::destroy(handle);
    return 0;
}
