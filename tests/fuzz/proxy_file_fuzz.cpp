// Fuzzes proxy-file playback: arbitrary bytes as a proxy file, played into
// each kind of slot (keyboard, mouse, pad) until the slot goes idle. Every
// read stays inside the frame record and the controller, and playback of a
// file of n bytes always ends.
#include "engine/core/files/paFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "game/app/input/CProxyControlManager.h"
#include "tests/fuzz/fuzz_home.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
paFileSystem* g_fileSystem = nullptr;
std::string g_file;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzhome::useTemporaryHome("proxy_fuzz");
    std::filesystem::create_directories(fuzzhome::folder() + "/proxyinput");
    g_file = fuzzhome::folder() + "/proxyinput/fuzz.bin";
    g_fileSystem = paWin32FileSystem::create();
    if (!g_fileSystem)
        abort();
    g_fileSystem->setRoot((fuzzhome::folder() + "/").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    FILE* out = fopen(g_file.c_str(), "wb");
    if (!out)
        abort();
    fwrite(data, 1, size, out);
    fclose(out);
    CProxyControlManager proxy(nullptr, g_fileSystem);
    proxy.init(-1.0f);
    // The proxy answers for its slots in every mode: there is no real manager.
    proxy.setProxyOnlyInput(true);
    for (int32_t type = 0; type < 3; ++type) {
        if (!proxy.playProxyInput(type, 0, "fuzz.bin"))
            abort();
        // Each update reads at most one record of at least 16 bytes, or stops;
        // the elapsed time passes any finite record time by the second update.
        int32_t updates = 0;
        while (proxy.getMode(type, 0) == CProxyControlManager::kPlaying) {
            proxy.update(3.0e38f);
            CInputController* controller = proxy.getController(type, 0);
            for (int32_t c = -1; c <= 128; ++c)
                (void)controller->getChannel(c);
            if (++updates > int32_t(size / 16) + 5)
                __builtin_trap();
        }
    }
    return 0;
}
