#pragma once
// A generated seating model in a scene database: render nodes of seat
// quads, each over one interleaved block (positions, optional normals,
// "ST") and an index source, registered with an asset manager as the
// database asset of "seating" so that the crowd loads it as a game loads a
// seating file: through findOrInstanceModel into a game scene.
#include "crowd_fixture.h"

#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "tests/support/recording_render_interface.h"
#include "tests/support/render/game_scene_kit.h"
#include "tests/support/render/scene_kit.h"

#include <memory>
#include <string>
#include <vector>

namespace tvtest::crowd {

// The seat shader's parameters, as a stadium's seat shader declares them.
inline std::vector<tvtest::render::ContractParameter> seatShaderParameters()
{
    std::vector<tvtest::render::ContractParameter> out;
    for (const char* name : {"spriteReduction", "spriteSize", "atlasSetup", "halfCellOffset", "cellResInfo"})
        out.push_back({name, "float4"});
    out.push_back({"Atlas", "texture"});
    out.push_back({"Aabb", "texture"});
    return out;
}

class SeatingModelFixture {
public:
    static constexpr const char* kName = "seating";

    SeatingModelFixture()
        : m_started(!PSceneLibrary::isInitialised() && PSceneLibrary::initialise(PSceneLibrarySettings{}) == kPOk)
    {
        manager = new paAssetManager("Game", &renderer, nullptr, nullptr, nullptr, &notifier, nullptr);
        world = std::make_unique<tvtest::render::GameSceneKit>(manager);
        m_handle = PDatabase::create(kName, nullptr);
        auto* asset = new CDatabase();
        asset->adoptDatabase(m_handle);
        manager->addReadyAsset((std::string(kName) + "#Database").c_str(), asset);
        kit = std::make_unique<tvtest::render::SceneKit>(tvtest::render::SceneKit::Adopt{m_handle});
        tvtest::render::GroupDesc seat;
        seat.name = "crowdseat";
        seat.programs = false;
        seat.parameters = seatShaderParameters();
        m_group = kit->group(seat);
        // The model is the database's first root node (the kit's own root
        // over an adopted database is a plain node).
        root = asNode(kit->database()->createAndAdd(&PTypes::ROOTNODE, "seatingRoot", nullptr));
        EXPECT_EQ(kit->database()->addRootNode(root), kPOk);
    }
    ~SeatingModelFixture()
    {
        kit.reset();
        // The scene's skin-node listener goes before the forced unload, which
        // may leave the scene database (with the copied skin node) to the
        // library's shutdown.
        world->scene()->unloadScene();
        world.reset(); // unloads every asset of the manager, the database with them
        delete manager;
        if (m_started)
            PSceneLibrary::shutdown();
    }
    SeatingModelFixture(const SeatingModelFixture&) = delete;
    SeatingModelFixture& operator=(const SeatingModelFixture&) = delete;

    // A render node (a skin node when asked) under parent (not null) drawing the
    // memory's seats; its bytes are the memory's, interleaved.
    PVisibleRenderNode* addSection(PNode* parent, const SeatMemory& memory, const char* id, bool skin = false)
    {
        PDatabase* db = kit->database();
        PVisibleRenderNode* node =
            skin ? asVisibleRenderNode(db->createAndAdd(&PTypes::SKINNODE, id, nullptr)) : kit->renderNode(parent, 0.0f, 60.0f, id);
        if (skin) {
            parent->addChild(node);
            const float lo[3] = {-60, -60, -60}, hi[3] = {60, 60, 60};
            node->setBounds(lo, hi);
        }
        const paSeatGeometry& g = memory.geometry;
        const int32_t positionSize = g.positionType == paSeatPositionType::kHalf4 ? 8 : 12;
        const int32_t normalSize = memory.normals.empty() ? 0 : int32_t(memory.normals.size()) / g.vertexCount;
        std::vector<PStreamTypeIdLayout> layout;
        layout.push_back({PDataType::findByName(positionSize == 8 ? "half4" : "float3"),
                          PRenderType::find(skin ? "SkinnableVertex" : "Vertex")});
        if (normalSize)
            layout.push_back({PDataType::findByName(normalName(g.normalType)), PRenderType::find("Normal")});
        layout.push_back({PDataType::findByName("half2"), PRenderType::find("ST")});
        const std::string base = id;
        auto* source = static_cast<PRenderDataSource*>(
            db->createAndAdd(&PTypes::RENDERDATASOURCE, (base + "Source").c_str(), nullptr));
        auto* indices = static_cast<PRenderIndexSource*>(
            db->createAndAdd(&PTypes::RENDERINDEXSOURCE, (base + "Indices").c_str(), nullptr));
        EXPECT_EQ(source->createStreamsInOneBlock(uint32_t(layout.size()), layout.data(), uint32_t(g.vertexCount)), kPOk);
        PDataBlock* block = source->getStream(0)->getDataBlock();
        auto* bytes = static_cast<uint8_t*>(block->getLocalData());
        for (int32_t v = 0; v < g.vertexCount; ++v) {
            std::memcpy(bytes + block->getStream(0).offset + v * block->getStream(0).stride,
                        &memory.positions[size_t(v * positionSize)], size_t(positionSize));
            if (normalSize)
                std::memcpy(bytes + block->getStream(1).offset + v * block->getStream(1).stride,
                            &memory.normals[size_t(v * normalSize)], size_t(normalSize));
        }
        const char* indexType = g.indexSize == 1 ? "uchar" : g.indexSize == 2 ? "ushort" : "uint";
        EXPECT_EQ(indices->setup(PDataType::get(PDataType::findByName(indexType)), uint32_t(g.indexCount), g.primitive),
                  kPOk);
        std::memcpy(indices->getLocalBuffer(), memory.indices.data(), memory.indices.size());
        EXPECT_EQ(source->setIndexSource(indices), kPOk);
        PRenderStreamInstance* instance = db->createRenderStreamInstance((base + "Instance").c_str());
        EXPECT_EQ(instance->addStream(source), kPOk);
        EXPECT_EQ(instance->setIndexHolder(source), kPOk);
        EXPECT_EQ(instance->setShaderInstance(kit->material(m_group, (base + "Seat").c_str()), false), kPOk);
        EXPECT_EQ(node->addRenderInstance(instance), kPOk);
        return node;
    }

    static const char* normalName(paSeatNormalType type)
    {
        switch (type) {
        case paSeatNormalType::kFloat3: return "float3";
        case paSeatNormalType::kShort4: return "short4";
        case paSeatNormalType::kUchar4: return "uchar4";
        default: return "11_11_10";
        }
    }

    // Lets the manager run the model's steps until it has loaded.
    void settle(CModel* model) { manager->waitForAsset(model, nullptr, nullptr); }

    tvtest::RecordingRenderInterface renderer;
    paAssetNotifier notifier{"crowd"};
    paAssetManager* manager = nullptr;
    std::unique_ptr<tvtest::render::GameSceneKit> world;
    std::unique_ptr<tvtest::render::SceneKit> kit;
    PNode* root = nullptr; // the seating model's root

private:
    bool m_started;
    uint32_t m_handle = 0;
    PShaderGroup* m_group = nullptr;
};

} // namespace tvtest::crowd
