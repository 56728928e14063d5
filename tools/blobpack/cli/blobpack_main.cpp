// blobpack: packs a folder into a blob set, or into loose blob files.
//
//   blobpack [--volumes N] [--chunk BYTES] [--raw-ext .EXT]... INPUT FORMAT
//   blobpack --loose [--chunk BYTES] [--raw-ext .EXT]... INPUT ROOT
//   blobpack --strings SOURCE NAME ROOT
//   blobpack --strings-image SOURCE OUTPUT
//   blobpack --mempack [--prefix PATH/] INPUT OUTPUT
//   blobpack --anim SOURCE OUTPUT
//   blobpack --lookup SOURCE OUTPUT
//   blobpack --collision SOURCE OUTPUT
//
// FORMAT holds one integer conversion, e.g. out/data-%i.blobset; the volumes
// are written as the engine opens them (data-0.blobset.pc, ...). With --loose
// every blob becomes ROOT/data/blobs/<name>.pc. With --strings the string
// table's readable SOURCE (tools/blobpack/stringtable.h) becomes the loose
// blob ROOT/data/blobs/NAME.pc; with --strings-image its image becomes the
// plain file OUTPUT (to be packed into a set). With --mempack the files become one memory
// pack, their paths behind the prefix. With --anim the readable description
// of an animation set, units or motion set (tools/blobpack/animblob.h)
// becomes the blob's plain file OUTPUT (to be packed into a set); with
// --lookup the readable description of a shot or value lookup
// (tools/blobpack/lookupblob.h) likewise, and with --collision that of
// collision meshes (tools/blobpack/collisionblob.h).
#include "platform/fs/file.h"
#include "tools/blobpack/animblob.h"
#include "tools/blobpack/blobpack.h"
#include "tools/blobpack/collisionblob.h"
#include "tools/blobpack/lookupblob.h"
#include "tools/blobpack/mempack.h"
#include "tools/blobpack/stringtable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage()
{
    fprintf(stderr, "usage: blobpack [--volumes N] [--chunk BYTES] [--raw-ext .EXT]... INPUT FORMAT\n"
                    "       blobpack --loose [--chunk BYTES] [--raw-ext .EXT]... INPUT ROOT\n"
                    "       blobpack --strings SOURCE NAME ROOT\n"
                    "       blobpack --strings-image SOURCE OUTPUT\n"
                    "       blobpack --mempack [--prefix PATH/] INPUT OUTPUT\n"
                    "       blobpack --anim SOURCE OUTPUT\n"
                    "       blobpack --lookup SOURCE OUTPUT\n"
                    "       blobpack --collision SOURCE OUTPUT\n");
    return 2;
}

// The blob a readable description becomes (parse then write), or false
// with the reason.
template <typename Description, typename Parse, typename Write>
bool writeDescribedBlob(const std::string& source, const std::string& output, Parse parse, Write write,
                        std::string* error)
{
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        *error = "cannot read " + source;
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Description description;
    if (!parse(text, &description, error)) {
        *error = source + ": " + *error;
        return false;
    }
    const std::vector<uint8_t> blob = write(description);
    if (!plat::writeWholeFile(output.c_str(), blob.data(), blob.size())) {
        *error = "cannot write " + output + ": " + plat::lastFileErrorText();
        return false;
    }
    return true;
}

bool parseNumber(const char* text, long min, long max, long* value)
{
    char* end = nullptr;
    const long v = strtol(text, &end, 0);
    if (!end || *end || v < min || v > max)
        return false;
    *value = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    blobpack::Options options;
    std::vector<std::string> rawExtensions;
    std::vector<std::string> positional;
    bool loose = false;
    bool strings = false;
    bool stringsImage = false;
    bool mempack = false;
    bool anim = false;
    bool lookup = false;
    bool collision = false;
    std::string prefix;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        long value;
        if (strcmp(arg, "--loose") == 0) {
            loose = true;
        } else if (strcmp(arg, "--strings-image") == 0) {
            stringsImage = true;
        } else if (strcmp(arg, "--strings") == 0) {
            strings = true;
        } else if (strcmp(arg, "--mempack") == 0) {
            mempack = true;
        } else if (strcmp(arg, "--anim") == 0) {
            anim = true;
        } else if (strcmp(arg, "--lookup") == 0) {
            lookup = true;
        } else if (strcmp(arg, "--collision") == 0) {
            collision = true;
        } else if (strcmp(arg, "--prefix") == 0 && i + 1 < argc) {
            prefix = argv[++i];
        } else if (strcmp(arg, "--volumes") == 0 && i + 1 < argc) {
            if (!parseNumber(argv[++i], 1, 3, &value))
                return usage();
            options.volumeCount = int(value);
        } else if (strcmp(arg, "--chunk") == 0 && i + 1 < argc) {
            if (!parseNumber(argv[++i], 1, 0x7FFFC, &value))
                return usage();
            options.chunkSize = uint32_t(value);
        } else if (strcmp(arg, "--raw-ext") == 0 && i + 1 < argc) {
            rawExtensions.push_back(argv[++i]);
        } else if (arg[0] == '-') {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    std::string error;
    if (anim || lookup || collision) {
        if (positional.size() != 2 || int(anim) + int(lookup) + int(collision) != 1 || loose || strings ||
            stringsImage || mempack)
            return usage();
        const bool written =
            anim     ? writeDescribedBlob<animblob::Description>(positional[0], positional[1],
                                                                 animblob::parseDescription,
                                                                 animblob::writeDescription, &error)
            : lookup ? writeDescribedBlob<lookupblob::Description>(positional[0], positional[1],
                                                                   lookupblob::parseDescription,
                                                                   lookupblob::writeDescription, &error)
                     : writeDescribedBlob<collisionblob::Description>(positional[0], positional[1],
                                                                      collisionblob::parseDescription,
                                                                      collisionblob::writeDescription, &error);
        if (!written) {
            fprintf(stderr, "blobpack: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (stringsImage) {
        if (positional.size() != 2 || loose || strings || mempack)
            return usage();
        if (!blobpack::writeStringTableImage(positional[0], positional[1], &error)) {
            fprintf(stderr, "blobpack: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (strings) {
        if (positional.size() != 3 || loose)
            return usage();
        if (!blobpack::writeStringTable(positional[0], positional[1], positional[2], options, &error)) {
            fprintf(stderr, "blobpack: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (positional.size() != 2)
        return usage();
    if (mempack) {
        if (!blobpack::writeMemPack(positional[0], prefix, positional[1], &error)) {
            fprintf(stderr, "blobpack: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    std::vector<blobpack::Blob> blobs;
    if (!blobpack::readFolder(positional[0], rawExtensions, &blobs, &error)) {
        fprintf(stderr, "blobpack: %s\n", error.c_str());
        return 1;
    }
    if (loose) {
        for (const blobpack::Blob& blob : blobs)
            if (!blobpack::writeLooseBlob(positional[1], blob, options, &error)) {
                fprintf(stderr, "blobpack: %s\n", error.c_str());
                return 1;
            }
    } else if (!blobpack::writeBlobSet(positional[1], blobs, options, &error)) {
        fprintf(stderr, "blobpack: %s\n", error.c_str());
        return 1;
    }
    printf("blobpack: %zu blobs\n", blobs.size());
    return 0;
}
