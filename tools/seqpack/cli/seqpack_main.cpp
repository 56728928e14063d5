// seqpack <description> <output>: writes a sequencer file from its readable
// description (tools/seqpack/seqpack.h).
#include "tools/seqpack/seqpack.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: seqpack <description> <output>\n");
        return 2;
    }
    std::string error;
    if (!seqpack::packSequencerFile(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "seqpack: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
