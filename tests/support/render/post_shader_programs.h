/*
 * Builds scene database XML in a string, with one shared vertex program and then, for each
 * distinct pass name found in the contract table, a pixel program followed by a group whose single
 * pass refers to both. The helpers in detail turn HLSL text into the hex body of a code block and
 * contract parameters into definition elements. Each program is written ahead of the group that
 * names it. The counts and sizes in the attributes come from the same strings and loops as the
 * bodies, so the two have to change together.
 */
#pragma once
// The post-processing library's shader database as a file whose passes
// draw: one group per pass of the contract table, each with a vertex
// program reading the "Vertex" stream and a pixel program declaring the
// group's parameters (HLSL declarations the declaration compiler reads), so
// a run that loads it from "shaders/kupostprocessing.shader.pc.zada" makes
// device draws a FrameTrace sees, group by group.
#include "engine/sceneasset/post/paPostPass.h"
#include "tests/support/render/shader_contract.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace posttest {

namespace detail {

// The loop runs one step past the text to write a terminating zero, which is why callers give
// codeSize as size() + 1. Bytes are unpadded hex separated by spaces, so a newline becomes "a "
// and "AB" becomes "41 42 0 ".
inline std::string hexBlock(const std::string& text)
{
    std::string out;
    char byte[8];
    for (size_t i = 0; i <= text.size(); ++i) {
        // Going through unsigned char keeps a byte of 0x80 or above to two digits; a sign-extended
        // one would print as eight and overrun the buffer's room.
        std::snprintf(byte, sizeof byte, "%x ", i < text.size() ? unsigned(static_cast<unsigned char>(text[i])) : 0u);
        out += byte;
        if (i % 32 == 31)
            out += "\n";
    }
    return out + "\n";
}

// Each definition the parameter stands for: an array's elements one by one.
inline std::vector<std::string> definitionNames(const tvtest::render::ContractParameter& p)
{
    const size_t open = p.name.find('[');
    if (open == std::string::npos)
        return {p.name};
    // stoi stops at the closing bracket, so "data[3]" gives 3 and yields data[0], data[1] and
    // data[2]. A bracket with no number after it would throw.
    const int count = std::stoi(p.name.substr(open + 1));
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(p.name.substr(0, open) + "[" + std::to_string(i) + "]");
    return names;
}

inline std::string definition(const std::string& name, const std::string& kind)
{
    // Only texture and float4 have types of their own; any other kind is a constant whose format
    // is the kind itself, so float4x4 gives type "constant" and format "float4x4".
    const char* type = kind == "texture" ? "texture2d" : kind == "float4" ? "color" : "constant";
    const char* format = kind == "texture" ? "float4" : kind.c_str();
    return "<SHADERINPUTDEFINITION name=\"" + name + "\" type=\"" + type + "\" format=\"" + format + "\" />\n";
}

} // namespace detail

inline std::string drawingShaderDatabaseXml()
{
    static const std::string kVertex =
        "float4x4 worldViewProj;\nfloat4 main(float3 p : POSITION) : POSITION { return mul(float4(p, 1), worldViewProj); }\n";
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n<PSSGFILE version=\"2.3.0.0\">\n"
           "<PSSGDATABASE creator=\"post programs\" creationMachine=\"M\" creationDate=\"00:00:00 on 01/01/2026\" "
           "scale=\"1 1 1\" up=\"0 1 0\" >\n";
    out << "<SHADERPROGRAM codeCount=\"1\" id=\"postVs\" >\n<SHADERPROGRAMCODE codeSize=\"" << kVertex.size() + 1
        << "\" profileType=\"1\" profile=\"0\" parameterCount=\"1\" streamCount=\"1\" codeType=\"HLSLSource\" >\n"
           "<SHADERPROGRAMCODEBLOCK >\n"
        << detail::hexBlock(kVertex)
        << "</SHADERPROGRAMCODEBLOCK>\n<CGSTREAM cgStreamName=\"POSITION\" cgStreamRenderType=\"Vertex\"  />\n"
           "<SHADERINPUTDEFINITION name=\"worldViewProj\" type=\"modelviewproj\" format=\"float4x4\"  />\n"
           "</SHADERPROGRAMCODE>\n</SHADERPROGRAM>\n";
    std::set<std::string> written;
    for (const char* name : kPostPassNames) {
        const tvtest::render::ContractGroup* row = tvtest::render::shaderContract().find(name);
        // A name without a contract row is skipped before it reaches the set. A repeated name is
        // skipped because its group and program ids would appear twice.
        if (!row || !written.insert(name).second)
            continue;
        std::string source, definitions;
        int count = 0;
        for (const tvtest::render::ContractParameter& p : row->parameters) {
            // An array is declared once with its brackets, while the loop below defines it element
            // by element: "data[3]" adds one declaration but three to count.
            source += (p.kind == "texture" ? std::string("sampler2D") : p.kind) + " " + p.name + ";\n";
            for (const std::string& n : detail::definitionNames(p)) {
                definitions += detail::definition(n, p.kind);
                ++count;
            }
        }
        source += "float4 main() : COLOR { return 0; }\n";
        out << "<SHADERPROGRAM codeCount=\"1\" id=\"" << name << "_ps\" >\n<SHADERPROGRAMCODE codeSize=\""
            << source.size() + 1 << "\" profileType=\"2\" profile=\"0\" parameterCount=\"" << count
            << "\" streamCount=\"0\" codeType=\"HLSLSource\" >\n<SHADERPROGRAMCODEBLOCK >\n"
            << detail::hexBlock(source) << "</SHADERPROGRAMCODEBLOCK>\n"
            << definitions << "</SHADERPROGRAMCODE>\n</SHADERPROGRAM>\n";
        // The extra one is worldViewProj, which the shared vertex program reads and the group
        // defines ahead of the pixel parameters.
        out << "<SHADERGROUP parameterCount=\"" << count + 1
            << "\" parameterSavedCount=\"0\" parameterStreamCount=\"1\" instancesRequireSorting=\""
            << (row->translucent ? 1 : 0) << "\" defaultRenderSortPriority=\"0\" passCount=\"1\" id=\"" << name
            << "\" >\n<SHADERINPUTDEFINITION name=\"worldViewProj\" type=\"modelviewproj\" format=\"float4x4\"  />\n"
            << definitions << "<SHADERSTREAMDEFINITION renderTypeName=\"Vertex\" name=\"POSITION\"  />\n"
            << "<SHADERGROUPPASS vertexProgram=\"#postVs\" fragmentProgram=\"#" << name
            << "_ps\" passConfigMask=\"1\" renderTargetMask=\"0\" clearMask=\"0\"  />\n</SHADERGROUP>\n";
    }
    out << "</PSSGDATABASE>\n</PSSGFILE>\n";
    return out.str();
}

} // namespace posttest
