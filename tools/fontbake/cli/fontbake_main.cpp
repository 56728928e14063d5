// fontbake: bakes the engine's font assets (tools/fontbake/fontbake.h).
//   fontbake [--sdf] [--size <pixels>] <font.ttf> <output>   <output>.fnt and <output>.texture
//   fontbake --symbols <output>                              <output>.texture, the icon grid
// A texture is named "fonts/" and the output's file name and ".texture".
#include "tools/fontbake/fontbake.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int usage()
{
    std::fprintf(stderr, "usage: fontbake [--sdf] [--size <pixels>] <font.ttf> <output>\n"
                         "       fontbake --symbols <output>\n");
    return 2;
}

std::string textureName(const std::string& output)
{
    const size_t slash = output.find_last_of('/');
    return "fonts/" + (slash == std::string::npos ? output : output.substr(slash + 1)) + ".texture";
}
} // namespace

int main(int argc, char** argv)
{
    std::string error;
    if (argc == 3 && std::strcmp(argv[1], "--symbols") == 0) {
        if (!fontbake::writeFont(fontbake::extraSymbols(), argv[2], textureName(argv[2]), &error)) {
            std::fprintf(stderr, "fontbake: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    fontbake::Options options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        if (std::strcmp(argv[i], "--sdf") == 0)
            options.sdf = true;
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
            options.pixelSize = std::atoi(argv[++i]);
        else
            return usage();
    }
    if (argc - i != 2 || options.pixelSize < 4 || options.pixelSize > 256)
        return usage();
    options.fontFile = argv[i];
    fontbake::Baked baked;
    if (!fontbake::bake(options, &baked, &error) || !fontbake::writeFont(baked, argv[i + 1], textureName(argv[i + 1]), &error)) {
        std::fprintf(stderr, "fontbake: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
