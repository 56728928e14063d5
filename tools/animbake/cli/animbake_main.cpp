// animbake: the cricketers' rig and clips from their readable descriptions.
//
//   animbake RIG CLIPS MOTIONS OUT_RIG OUT_SET
//
// RIG and CLIPS are the descriptions of tools/animbake/animbake.h, MOTIONS
// the motion-set description the clips' root motions follow; OUT_RIG gets
// the rig file, OUT_SET the animation set.
#include "platform/fs/file.h"
#include "tools/animbake/animbake.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool readText(const char* path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool write(const char* path, const std::vector<uint8_t>& bytes)
{
    if (plat::writeWholeFile(path, bytes.data(), bytes.size()))
        return true;
    fprintf(stderr, "animbake: cannot write %s: %s\n", path, plat::lastFileErrorText());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: animbake RIG CLIPS MOTIONS OUT_RIG OUT_SET\n");
        return 2;
    }
    std::string texts[3];
    for (int i = 0; i < 3; ++i) {
        if (!readText(argv[1 + i], &texts[i])) {
            fprintf(stderr, "animbake: cannot read %s\n", argv[1 + i]);
            return 1;
        }
    }
    animbake::Baked baked;
    std::string error;
    if (!animbake::bake(texts[0], texts[1], texts[2], &baked, &error)) {
        fprintf(stderr, "animbake: %s\n", error.c_str());
        return 1;
    }
    return write(argv[4], baked.rig) && write(argv[5], baked.setBlob) ? 0 : 1;
}
