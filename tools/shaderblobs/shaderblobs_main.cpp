// shaderblobs: compiles the built-in programs listed in a manifest with the
// declaration-level compiler and, where glslang and SPIRV-Cross are
// installed, the code stage (their GLSL), and writes a C++ source holding
// their blobs.
//   shaderblobs <manifest> <source folder> <output.cpp> [--table NAME]
// With --table the source defines `NAME` and `NAMECount` (blob_table.h)
// instead of the engine's built-in table.
// A manifest line is: name profile source [macro ...]; '#' starts a comment.
#include "platform/fs/file.h"
#include "platform/gfx/fx/shader_compiler.h"
#include "platform/gfx/fx/glsl_stage.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// False means the file could not be opened, and the string is then unchanged. An empty file is
// read as empty text.
bool readText(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    *out = text.str();
    return true;
}

struct BlobEntry {
    std::string name;
    std::vector<uint8_t> blob;
};

} // namespace

// Returns 2 for wrong arguments and 1 for a failure. The first bad manifest line ends the run, and
// the output is written only after the last program has compiled, so a failed compile leaves the
// old source in place.
int main(int argc, char** argv)
{
    // The count is tested first, so argv[4] is read only when it is there.
    const bool table = argc == 6 && std::string(argv[4]) == "--table";
    if (argc != 4 && !table) {
        std::fprintf(stderr, "usage: shaderblobs <manifest> <source folder> <output.cpp> [--table NAME]\n");
        return 2;
    }
    std::string manifest;
    if (!readText(argv[1], &manifest)) {
        std::fprintf(stderr, "shaderblobs: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<BlobEntry> entries;
    std::istringstream lines(manifest);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so that messages give the line as an
        // editor shows it.
        ++lineNumber;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string name, profile, source;
        if (!(words >> name))
            continue;
        if (!(words >> profile >> source)) {
            std::fprintf(stderr, "%s:%d: expected name, profile and source\n", argv[1], lineNumber);
            return 1;
        }
        // The texts are gathered in full before the macros are made: the views below point into
        // these strings, and a growing vector could move them.
        std::vector<std::string> macroText;
        for (std::string word; words >> word;)
            macroText.push_back(word);
        std::vector<plat::gfx::fx::Macro> macros;
        for (const std::string& m : macroText) {
            const size_t equals = m.find('=');
            const std::string_view text(m);
            // "A" becomes A with value 1, "A=2" has value 2 and "A=" an empty one. The split is at
            // the first '=', so "A=b=c" gives b=c.
            macros.push_back(equals == std::string::npos
                                 ? plat::gfx::fx::Macro{text, "1"}
                                 : plat::gfx::fx::Macro{text.substr(0, equals), text.substr(equals + 1)});
        }
        std::string code;
        const std::string path = std::string(argv[2]) + "/" + source;
        if (!readText(path, &code)) {
            std::fprintf(stderr, "shaderblobs: cannot read %s\n", path.c_str());
            return 1;
        }
        BlobEntry entry{name, {}};
        std::string error;
        const plat::gfx::fx::CompileRequest request{code, macros.data(), macros.size(), "main", profile};
        plat::gfx::fx::ShaderDesc desc;
        if (!plat::gfx::fx::compileShaderDesc(request, &desc, &error)) {
            std::fprintf(stderr, "%s (%s): %s\n", path.c_str(), name.c_str(), error.c_str());
            return 1;
        }
        // Works on the same desc that compileShaderDesc has just filled, so it must come second
        // and before the blob is written. Without the stage built in, the blob holds the
        // declaration-level result alone.
        if (plat::gfx::fx::glslStageBuiltIn() && !plat::gfx::fx::compileGlsl(request, path, &desc, &error)) {
            std::fprintf(stderr, "%s (%s): %s\n", path.c_str(), name.c_str(), error.c_str());
            return 1;
        }
        if (!plat::gfx::fx::writeShaderBlob(desc, &entry.blob)) {
            std::fprintf(stderr, "%s (%s): the blob cannot hold the program\n", path.c_str(), name.c_str());
            return 1;
        }
        entries.push_back(std::move(entry));
    }
    std::ostringstream out;
    if (table)
        out << "// Made by tools/shaderblobs from " << argv[1] << "; not edited by hand.\n"
            << "#include \"tools/shaderblobs/blob_table.h\"\n\nnamespace {\n";
    else
        out << "// Made by tools/shaderblobs from engine/scene/d3d9/shaders; not edited by hand.\n"
            << "#include \"engine/scene/d3d9/PD3DBuiltins.h\"\n\nnamespace {\n";
    // The arrays are numbered instead of named after the program, so a manifest name need not be a
    // valid C++ identifier.
    for (size_t i = 0; i < entries.size(); ++i) {
        out << "const uint8_t s_d3dBuiltinBlob" << i << "[] = {";
        for (size_t b = 0; b < entries[i].blob.size(); ++b)
            out << (b % 16 == 0 ? "\n    " : " ") << unsigned(entries[i].blob[b]) << ",";
        out << "\n};\n";
    }
    const std::string tableName = table ? argv[5] : "kPD3DBuiltinBlobs";
    // A const at namespace scope is private to its source file in C++. The extern declarations
    // ahead of the definitions make the table and its count visible to other sources.
    if (table)
        out << "} // namespace\n\nextern const tools::shaderblobs::BlobTableEntry " << tableName
            << "[];\nextern const uint32_t " << tableName << "Count;\nconst tools::shaderblobs::BlobTableEntry "
            << tableName << "[] = {\n";
    else
        out << "} // namespace\n\nconst PD3DBuiltinBlob kPD3DBuiltinBlobs[] = {\n";
    // Rows keep the manifest's order, and the numbers match the arrays written above. Names go
    // between quotes as they are, so they must not hold a quote or a backslash.
    for (size_t i = 0; i < entries.size(); ++i)
        out << "    {\"" << entries[i].name << "\", s_d3dBuiltinBlob" << i << ", sizeof s_d3dBuiltinBlob" << i
            << "},\n";
    out << "};\nconst uint32_t " << (table ? tableName + "Count" : std::string("kPD3DBuiltinBlobCount")) << " = "
        << entries.size() << ";\n";
    const std::string text = out.str();
    if (!plat::writeWholeFile(argv[3], text.data(), text.size())) {
        std::fprintf(stderr, "shaderblobs: cannot write %s: %s\n", argv[3], plat::lastFileErrorText());
        return 1;
    }
    return 0;
}
