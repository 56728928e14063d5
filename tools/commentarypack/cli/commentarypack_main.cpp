// commentarypack <description.json> <output>: writes a commentary bank from
// its JSON description (tools/commentarypack/commentarypack.h).
#include "tools/commentarypack/commentarypack.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: commentarypack <description.json> <output>\n");
        return 2;
    }
    std::string error;
    if (!commentarypack::packBankFile(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "commentarypack: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
