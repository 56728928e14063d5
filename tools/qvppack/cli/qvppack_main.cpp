// qvppack points|svr|internationals INPUT OUTPUT: packs a career tuning
// file from its text (tools/qvppack/qvppack.h).
#include "tools/qvppack/qvppack.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// Exit status is 2 for a bad command line and 1 for a file or packing failure. The output is
// opened only after packing succeeds, so bad text leaves an existing output file as it was.
int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: qvppack points|svr|internationals INPUT OUTPUT\n");
        return 2;
    }
    qvppack::Kind kind;
    if (strcmp(argv[1], "points") == 0)
        kind = qvppack::Kind::Points;
    else if (strcmp(argv[1], "svr") == 0)
        kind = qvppack::Kind::Svr;
    else if (strcmp(argv[1], "internationals") == 0)
        kind = qvppack::Kind::Internationals;
    else {
        fprintf(stderr, "qvppack: unknown kind \"%s\"\n", argv[1]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        fprintf(stderr, "qvppack: cannot read %s\n", argv[2]);
        return 1;
    }
    std::stringstream text;
    // An empty input leaves the text empty: the table kinds then fail on their value count, while
    // internationals packs to a single zero byte.
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!qvppack::pack(kind, text.str(), &bytes, &error)) {
        fprintf(stderr, "qvppack: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open is caught here too, since writing to a stream that did not open leaves it bad.
    if (!out.good()) {
        fprintf(stderr, "qvppack: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
