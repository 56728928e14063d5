// texpack: writes the engine's texture assets (tools/texpack/texpack.h).
//   texpack --pack <folder> <name prefix> <output>   a ".texpack"
//   texpack --texture <image> <name> <output>        a ".texture"
//   texpack --dump <asset>                           lists what it holds
// Each asset is written as <output> (its header part) and <output>.partb
// (its body part).
#include "tools/texpack/texpack.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {
int usage()
{
    std::fprintf(stderr, "usage: texpack --pack <folder> <name prefix> <output>\n"
                         "       texpack --texture <image> <name> <output>\n"
                         "       texpack --dump <asset>\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::string error;
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) {
        texpack::Parts parts;
        std::string text;
        if (!texpack::readParts(argv[2], &parts, &error) || !texpack::dump(parts, &text, &error)) {
            std::fprintf(stderr, "texpack: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (argc != 5)
        return usage();
    texpack::Parts parts;
    if (std::strcmp(argv[1], "--pack") == 0) {
        std::vector<texpack::Entry> entries;
        if (!texpack::readFolder(argv[2], argv[3], &entries, &error) || !texpack::packAsset(entries, &parts, &error)) {
            std::fprintf(stderr, "texpack: %s\n", error.c_str());
            return 1;
        }
    } else if (std::strcmp(argv[1], "--texture") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        texpack::Entry entry{argv[3], std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "texpack: %s: cannot read\n", argv[2]);
            return 1;
        }
        parts = texpack::textureAsset(entry);
    } else {
        return usage();
    }
    if (!texpack::writeParts(argv[4], parts, &error)) {
        std::fprintf(stderr, "texpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
