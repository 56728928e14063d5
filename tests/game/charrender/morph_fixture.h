#pragma once
// Head meshes for the morph tests: render nodes of a scene kit, each drawing
// one render data source with a position, a normal and (optionally) a
// tangent stream, as floats or half floats, each stream in a block of its
// own. Vertex v starts at position (v, 0, 0), normal (1, 0, 0) and tangent
// (0, 0, 1).
#include "engine/core/math/paVector.h"
#include "engine/core/math/scalar/paHalf.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "game/charrender/morph/paMorphMesh.h"
#include "tests/support/render/scene_kit.h"
#include "tools/charpack/morphpack_writer.h"

#include <string>
#include <vector>

namespace tvtest {

struct MorphMeshDesc {
    std::string name;
    uint32_t vertices = 4;
    bool half = false;
    bool tangents = true;
    bool secondSource = false; // its instance draws a second data source too
};

class MorphScene {
public:
    explicit MorphScene(const char* name = "morphScene") : kit(name) {}

    PVisibleRenderNode* addMesh(const MorphMeshDesc& desc, PNode* parent = nullptr)
    {
        PDatabase* db = kit.database();
        PVisibleRenderNode* node = kit.renderNode(parent ? parent : kit.root(), 0.0f, 1.0f);
        EXPECT_EQ(node->setNickname(desc.name.c_str()), kPOk);
        const uint32_t type = PDataType::findByName(desc.half ? "half4" : "float3");
        const char* kinds[3] = {"SkinnableVertex", "SkinnableNormal", "SkinnableTangent"};
        const uint32_t streamCount = desc.tangents ? 3 : 2;
        auto* source = static_cast<PRenderDataSource*>(
            db->createUnique(&PTypes::RENDERDATASOURCE, (desc.name + "Source").c_str(), nullptr));
        EXPECT_EQ(source->createStreams(streamCount, false), kPOk);
        for (uint32_t s = 0; s < streamCount; ++s) {
            PDataBlock* block = source->getStream(s)->getDataBlock();
            EXPECT_EQ(block->initSingleStream(desc.vertices, PDataType::get(type), PRenderType::find(kinds[s])), kPOk);
            const paMorphElements e = morphElements(source->getStream(s));
            EXPECT_NE(e.data, nullptr);
            for (uint32_t v = 0; v < desc.vertices; ++v)
                e.write(v, s == 0 ? vec3(float(v), 0, 0) : s == 1 ? vec3(1, 0, 0) : vec3(0, 0, 1));
        }
        PRenderStreamInstance* instance =
            asRenderStreamInstance(db->createUnique(&PTypes::RENDERSTREAMINSTANCE, "instance", nullptr));
        EXPECT_EQ(instance->addStream(source), kPOk);
        if (desc.secondSource) {
            auto* extra = static_cast<PRenderDataSource*>(db->createUnique(&PTypes::RENDERDATASOURCE, "extra", nullptr));
            EXPECT_EQ(extra->createStreams(1, false), kPOk);
            EXPECT_EQ(extra->getStream(0)->getDataBlock()->initSingleStream(
                          desc.vertices, PDataType::get(type), PRenderType::find("ST")),
                      kPOk);
            EXPECT_EQ(instance->addStream(extra), kPOk);
        }
        EXPECT_EQ(node->addRenderInstance(instance), kPOk);
        return node;
    }

    static paMorphStreams streams(PNode* node)
    {
        paMorphStreams s;
        EXPECT_TRUE(findMorphStreams(node, &s));
        return s;
    }
    static vec3 at(PRenderStream* stream, uint32_t v) { return morphElements(stream).read(v); }

    render::SceneKit kit;
};

// A target's data: one mesh with the deltas and rotations given.
inline std::vector<uint8_t> morphData(const std::string& mesh, const std::vector<charpack::MorphDelta>& deltas,
                                      const std::vector<charpack::MorphRotation>& rotations)
{
    charpack::MorphMesh m{mesh, 0, uint16_t(deltas.size()), 0, uint16_t(rotations.size())};
    return charpack::writeMorphData(
        {charpack::meshTableBlock({m}), charpack::deltaBlock(deltas), charpack::rotationBlock(rotations)});
}

// A quarter turn about z: (1, 0, 0) to (0, 1, 0).
inline charpack::MorphRotation quarterTurnZ(uint16_t vertex)
{
    return {vertex, 0.0f, 0.0f, 0.70710678f, 0.70710678f};
}

} // namespace tvtest
