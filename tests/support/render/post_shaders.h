/*
 * Writes a scene database as XML text in which each distinct pass name, unless the caller leaves
 * it out, gets a group with one pass and the same list of parameter definitions. The list defaults
 * to a table built on first use and kept for the rest of the run, and a caller may pass a shorter
 * or different one. No program or stream is written, so the passes carry only their masks.
 */
#pragma once
// The post-processing library's shader database as tests and benchmarks
// write it: one group per distinct pass name, each with one pass and the
// parameters the passes write (no programs: the passes reach the library's
// bookkeeping and the pool, and draw nothing on the device).
#include "engine/sceneasset/post/paPostPass.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace posttest {

// Holds borrowed pointers, so the strings must outlive every use of the Param. The text goes into
// XML attributes unescaped and must not contain quotes, ampersands or angle brackets.
struct Param {
    const char* name;
    const char* type;
    const char* format;
};

// Every parameter some pass writes, with its kind.
inline const std::vector<Param>& allParams()
{
    // The lambda runs once, on the first call; later calls return the same vector. It holds 64
    // entries: 40 from the table, 8 hotspot points and 16 array elements.
    static const std::vector<Param> params = [] {
        std::vector<Param> list = {
            {"PostFX_ViewProjInv", "constant", "float4x4"}, {"PostFX_ViewProj", "constant", "float4x4"},
            {"PostFX_ZClipParams", "color", "float4"},      {"blurredTexture", "texture2d", "float4"},
            {"colourTexture", "texture2d", "float4"},       {"depthTexture", "texture2d", "float4"},
            {"tc0ScaleOffset", "color", "float4"},          {"tcGaussianOffset", "color", "float4"},
            {"compositeAmount", "constant", "float"},       {"ThresholdProduct", "color", "float4"},
            {"ThresholdCutoff", "constant", "float"},       {"saturation", "constant", "float"},
            {"rcpFrame", "color", "float4"},                {"rcpFrameOpt", "color", "float4"},
            {"tileClass", "texture2d", "float4"},           {"pointTexture", "texture2d", "float4"},
            {"pointTexture2", "texture2d", "float4"},       {"noise", "texture2d", "float4"},
            {"lut", "texture2d", "float4"},                 {"lumRange", "color", "float4"},
            {"ToneMapParams1", "color", "float4"},          {"ToneMapParams2", "color", "float4"},
            {"VignetteParams", "color", "float4"},          {"screenshotTileCorners", "color", "float4"},
            {"ssao_params1", "color", "float4"},            {"ssao_params2", "color", "float4"},
            {"ssaoUpscaleParams", "color", "float4"},       {"ssaoUpscaleParams2", "color", "float4"},
            {"noiseUVScale", "color", "float4"},            {"ssdo_direction", "color", "float4"},
            {"classify_zplane", "color", "float4"},         {"occlusionUvScale", "color", "float4"},
            {"alpha", "constant", "float"},                 {"zbiasDepth", "constant", "float"},
            {"hotspotDepth", "constant", "float"},          {"castColour", "color", "float4"},
            {"castColour2", "color", "float4"},             {"fogDirection", "color", "float4"},
            {"fogRange", "color", "float4"},                {"fogIntensityParam", "color", "float4"},
        };
        static const char* const kPoints[8] = {"hotspotPoint1", "hotspotPoint2", "hotspotPoint3", "hotspotPoint4",
                                               "hotspotPoint5", "hotspotPoint6", "hotspotPoint7", "hotspotPoint8"};
        for (const char* p : kPoints)
            list.push_back({p, "color", "float4"});
        // Static because the list keeps pointers into these strings after the lambda has returned;
        // a local vector would leave them dangling.
        static std::vector<std::string> records;
        for (int i = 0; i < 16; ++i)
            records.push_back("occlusionData2[" + std::to_string(i) + "]");
        // The pointers are taken in a second loop, once records has stopped growing. A push_back
        // that reallocates moves the strings, and characters stored inside a string object would
        // move with it, leaving earlier pointers stale.
        for (const std::string& r : records)
            list.push_back({r.c_str(), "color", "float4"});
        return list;
    }();
    return params;
}

// A scene database text with one group per distinct pass name (those in
// `missing` left out), each with one pass and the given parameters.
inline std::string shaderDatabaseXml(const std::set<std::string>& missing = {},
                                     const std::vector<Param>& params = allParams())
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n<PSSGFILE version=\"2.3.0.0\">\n"
           "<PSSGDATABASE creator=\"post fixture\" creationMachine=\"M\" creationDate=\"00:00:00 on 01/01/2026\" "
           "scale=\"1 1 1\" up=\"0 1 0\" >\n";
    std::set<std::string> written;
    for (const char* name : kPostPassNames) {
        // The set compares names by content, not by pointer, so a pass name listed twice yields
        // one group. A name in missing gets no group at all, however often it is listed.
        if (missing.count(name) || !written.insert(name).second)
            continue;
        // parameterCount is the size of the list that the loop below writes out, so the two agree
        // for any list: 64 with the default, 0 and no definitions with an empty one. An array has
        // to be given element by element, as allParams does, since nothing here expands a name
        // such as "data[3]".
        out << "<SHADERGROUP instancesRequireSorting=\"0\" parameterCount=\"" << params.size()
            << "\" parameterSavedCount=\"0\" parameterStreamCount=\"0\" defaultRenderSortPriority=\"0\" "
               "passCount=\"1\" id=\""
            << name << "\" >\n";
        for (const Param& p : params)
            out << "<SHADERINPUTDEFINITION name=\"" << p.name << "\" type=\"" << p.type << "\" format=\"" << p.format
                << "\" />\n";
        out << "<SHADERGROUPPASS passConfigMask=\"1\" renderTargetMask=\"0\" clearMask=\"0\" />\n</SHADERGROUP>\n";
    }
    out << "</PSSGDATABASE>\n</PSSGFILE>\n";
    // The result holds copies of all the names, so it stays valid after the caller's params and
    // missing are gone.
    return out.str();
}

} // namespace posttest
