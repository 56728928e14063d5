#pragma once
// SceneKit: small scenes for render-stage tests, made in memory through the
// scene library instead of scene files. One database holds everything:
//
//   tvtest::render::SceneKit kit;                        // starts the library unless it runs
//   PShaderGroup* glass = kit.group({"glass", true});   // name, translucent, pass masks, sort
//   PShaderGroup* rain = kit.contractGroup("kuweathershaders_rain2"); // names from the contract table
//   SceneKit::setDefault(rain, "rain2_interval", four);  // a group's default value
//   PShaderInstance* m = kit.material(glass);
//   PVisibleRenderNode* n = kit.renderNode(kit.root(), -5.0f);     // a unit box at z = -5
//   PRenderStreamInstance* i = kit.renderInstance(n, m, stageMask);
//   PCameraNode* camera = kit.camera();                 // at the origin, looking down -z
//   kit.settle();                                       // world matrices and cache slots
//   SceneKit groups(SceneKit::Adopt{handle});            // the same over a database made elsewhere
//
// Groups carry one program pair made from HLSL declarations (the vertex
// program reads a float3 "Vertex" stream; the pixel program declares every
// parameter), so the Direct3D 9 back end draws them; their parameter
// definitions come from those declarations. Render instances get a
// four-vertex strip of their own, enough for a device draw. Without
// programs (GroupDesc::programs false) parameters are defined directly with
// their type codes, for back ends that record only.
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "tests/support/render/shader_contract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tvtest::render {

struct GroupDesc {
    std::string name;
    bool translucent = false;
    // One pass per entry, each with its pass-config mask (the pass-flag
    // bits the context's pass mask selects).
    std::vector<uint32_t> passMasks{1};
    uint32_t sortPriority = PShaderGroup::kDefaultSortPriority;
    std::vector<ContractParameter> parameters;
    bool programs = true;
};

class SceneKit {
public:
    explicit SceneKit(const char* name = "sceneKit")
    {
        if (!PSceneLibrary::isInitialised())
            m_started = PSceneLibrary::initialise(PSceneLibrarySettings{}) == kPOk;
        m_handle = PDatabase::create(name, nullptr);
        m_root = asNode(database()->createAndAdd(&PTypes::ROOTNODE, "root", nullptr));
        database()->addRootNode(m_root);
    }
    // A kit over a database made elsewhere (an empty database asset that a
    // library under test looks its groups up in), which it does not destroy.
    struct Adopt {
        uint32_t handle;
    };
    explicit SceneKit(Adopt adopted) : m_handle(adopted.handle), m_adopted(true)
    {
        m_root = asNode(database()->createAndAdd(&PTypes::NODE, "root", nullptr));
        database()->addRootNode(m_root);
    }
    ~SceneKit()
    {
        if (m_handle && !m_adopted)
            PDatabase::destroy(m_handle);
        if (m_started)
            PSceneLibrary::shutdown();
    }
    SceneKit(const SceneKit&) = delete;
    SceneKit& operator=(const SceneKit&) = delete;

    PDatabase* database() const { return PDatabase::find(m_handle); }
    PNode* root() const { return m_root; }

    // The usual group: a name, translucency and its passes' masks.
    PShaderGroup* group(const std::string& name, bool translucent = false, std::vector<uint32_t> passMasks = {1})
    {
        GroupDesc desc;
        desc.name = name;
        desc.translucent = translucent;
        desc.passMasks = std::move(passMasks);
        return group(desc);
    }
    PShaderGroup* group(const GroupDesc& desc)
    {
        PResult result = kPOk;
        auto* made = asShaderGroup(database()->createAndAdd(&PTypes::SHADERGROUP, desc.name.c_str(), &result));
        EXPECT_NE(made, nullptr) << desc.name << " " << result;
        if (!made)
            return nullptr;
        EXPECT_EQ(made->setPassCount(int32_t(desc.passMasks.size())), kPOk);
        for (size_t p = 0; p < desc.passMasks.size(); ++p)
            made->getPass(int32_t(p)).passConfigMask = desc.passMasks[p];
        made->refreshPassConfigUnion();
        made->setInstancesRequireSorting(desc.translucent ? 1 : 0);
        made->setDefaultRenderSortPriority(desc.sortPriority);
        if (desc.programs) {
            EXPECT_EQ(made->setStreamDefinitionCount(1), kPOk);
            EXPECT_EQ(made->setStreamDefinition(0, "Vertex", PRenderType::find("Vertex")), kPOk);
            PShaderProgram* vertex = program((desc.name + "_vs").c_str(), kVertexSource, 1);
            PShaderProgram* pixel = program((desc.name + "_ps").c_str(), pixelSource(desc.parameters).c_str(), 2);
            for (size_t p = 0; p < desc.passMasks.size(); ++p) {
                EXPECT_EQ(made->getPass(int32_t(p)).setVertexProgram(vertex, plainCloneContext()), kPOk);
                EXPECT_EQ(made->getPass(int32_t(p)).setFragmentProgram(pixel, plainCloneContext()), kPOk);
            }
            EXPECT_EQ(made->collectProgramDefinitions(), kPOk);
            // Collecting hashes the programs into the sort priority.
            made->setDefaultRenderSortPriority(desc.sortPriority);
        } else {
            EXPECT_EQ(made->setParameterCount(int32_t(desc.parameters.size())), kPOk);
            for (size_t i = 0; i < desc.parameters.size(); ++i) {
                const ContractParameter& p = desc.parameters[i];
                const int32_t type = p.kind == "texture" ? 3 : 0;
                const int32_t format = p.kind == "texture" ? 0 : int32_t(PDataType::findByName(p.kind.c_str()));
                EXPECT_EQ(made->setParameterDefinition(int32_t(i), p.name.c_str(), type, format), kPOk) << p.name;
            }
        }
        return made;
    }
    // The contract table's group of that name (a failure when it lists none).
    PShaderGroup* contractGroup(const char* name, bool programs = true)
    {
        const ContractGroup* row = shaderContract().find(name);
        EXPECT_NE(row, nullptr) << name << " is not in the shader contract table " << shaderContract().error;
        if (!row)
            return nullptr;
        GroupDesc desc;
        desc.name = row->name;
        desc.translucent = row->translucent;
        desc.parameters = row->parameters;
        desc.programs = programs;
        return group(desc);
    }

    // The group's default for the named parameter (four floats; a float
    // takes the first). False when the group has no such parameter or the
    // value does not fit its kind.
    static bool setDefault(PShaderGroup* of, const char* parameter, const float value[4])
    {
        const int32_t index = of->getParameterList().findIndexByName(parameter, 0);
        return index >= 0 && of->getDefaultValues().setVectorChecked(index, value) == kPOk;
    }

    // A shader instance of the group (an id made up when none is given).
    PShaderInstance* material(PShaderGroup* of, const char* id = nullptr)
    {
        const std::string name = id ? std::string(id) : "material" + std::to_string(m_serial++);
        PResult result = kPOk;
        auto* made = asShaderInstance(database()->createAndAdd(&PTypes::SHADERINSTANCE, name.c_str(), &result));
        EXPECT_NE(made, nullptr) << name << " " << result;
        if (made && of)
            EXPECT_EQ(made->setShaderGroup(of, plainCloneContext()), kPOk);
        return made;
    }

    // A plain node under parent at the local matrix (identity when none).
    PNode* node(PNode* parent, const float* local = nullptr, const char* id = nullptr)
    {
        PNode* made = asNode(database()->createAndAdd(&PTypes::NODE, makeId("node", id).c_str(), nullptr));
        place(parent, made, local);
        return made;
    }
    // A render node under parent at z with a box of half-extent `half`.
    PVisibleRenderNode* renderNode(PNode* parent, float z, float half = 0.5f, const char* id = nullptr)
    {
        float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, z, 1};
        return renderNodeAt(parent, local, half, id);
    }
    PVisibleRenderNode* renderNodeAt(PNode* parent, const float local[16], float half = 0.5f, const char* id = nullptr)
    {
        auto* made = asVisibleRenderNode(
            database()->createAndAdd(&PTypes::RENDERNODE, makeId("renderNode", id).c_str(), nullptr));
        EXPECT_NE(made, nullptr);
        if (!made)
            return nullptr;
        place(parent, made, local);
        const float lo[3] = {-half, -half, -half}, hi[3] = {half, half, half};
        made->setBounds(lo, hi);
        return made;
    }
    // A render instance on the node drawn with the material, carrying the
    // stage mask, over a strip of its own; of a kind of RENDERSTREAMINSTANCE
    // when one is given.
    PRenderStreamInstance* renderInstance(PVisibleRenderNode* on, PShaderInstance* with, uint64_t stageMask = 0,
                                          const char* id = nullptr, const PElementType* kind = nullptr)
    {
        const std::string name = makeId("instance", id);
        PRenderDataSource* source = asSource(name + "Source");
        PRenderStreamInstance* made =
            kind ? asRenderStreamInstance(database()->createAndAdd(kind, name.c_str(), nullptr))
                 : database()->createRenderStreamInstance(name.c_str());
        EXPECT_NE(made, nullptr) << name;
        if (!made || !source)
            return nullptr;
        EXPECT_EQ(made->addStream(source), kPOk);
        EXPECT_EQ(made->setIndexHolder(source), kPOk);
        EXPECT_EQ(made->setShaderInstance(with, false), kPOk);
        if (with && with->getShaderGroup() && with->getShaderGroup()->getStreamDefinitionCount() > 0)
            EXPECT_EQ(made->bindStreamsToShader(true), kPOk);
        EXPECT_EQ(made->prepare(), kPOk);
        made->setLayerMask(stageMask);
        if (on)
            EXPECT_EQ(on->addRenderInstance(made), kPOk);
        return made;
    }

    // A camera under the root at the origin looking down -z (near 0.1,
    // far 1000).
    PCameraNode* camera(const char* id = nullptr)
    {
        auto* made = asCameraNode(database()->createAndAdd(&PTypes::CAMERANODE, makeId("camera", id).c_str(), nullptr));
        EXPECT_NE(made, nullptr);
        if (!made)
            return nullptr;
        m_root->addChild(made);
        made->setClipPlanes(0.1f, 1000.0f);
        m_cameras.push_back(made);
        return made;
    }

    // World matrices, transform-cache slots and camera views up to date.
    void settle()
    {
        database()->getTransformCache()->updateAll();
        for (PCameraNode* c : m_cameras)
            c->updateViewMatrices();
    }

private:
    static constexpr const char* kVertexSource =
        "float4x4 worldViewProj;\nfloat4 main(float3 p : POSITION) : POSITION { return mul(float4(p, 1), worldViewProj); }\n";

    static std::string pixelSource(const std::vector<ContractParameter>& parameters)
    {
        std::string text;
        for (const ContractParameter& p : parameters)
            text += (p.kind == "texture" ? std::string("sampler2D") : p.kind) + " " + p.name + ";\n";
        return text + "float4 main() : COLOR { return 0; }\n";
    }
    PShaderProgram* program(const char* id, const char* source, int32_t type)
    {
        PResult result = kPOk;
        PShaderProgram* made =
            createShaderProgram(database(), id, source, nullptr, 0, type, findCodeType("HLSLSource"), &result, 0);
        EXPECT_NE(made, nullptr) << id << " " << result;
        return made;
    }
    PRenderDataSource* asSource(const std::string& name)
    {
        auto* source = static_cast<PRenderDataSource*>(
            database()->createAndAdd(&PTypes::RENDERDATASOURCE, name.c_str(), nullptr));
        auto* indices = static_cast<PRenderIndexSource*>(
            database()->createAndAdd(&PTypes::RENDERINDEXSOURCE, (name + "Indices").c_str(), nullptr));
        EXPECT_TRUE(source && indices) << name;
        if (!source || !indices)
            return nullptr;
        const PStreamTypeIdLayout layout{PDataType::findByName("float3"), PRenderType::find("Vertex")};
        EXPECT_EQ(source->createStreamsInOneBlock(1, &layout, 4), kPOk);
        EXPECT_EQ(indices->setup(PDataType::get(PDataType::findByName("ushort")), 4, PPrimitive::kTriangleStrip), kPOk);
        auto* index = static_cast<uint16_t*>(indices->getLocalBuffer());
        for (uint16_t i = 0; index && i < 4; ++i)
            index[i] = i;
        EXPECT_EQ(source->setIndexSource(indices), kPOk);
        return source;
    }
    void place(PNode* parent, PNode* made, const float* local)
    {
        if (!made)
            return;
        (parent ? parent : m_root)->addChild(made);
        if (local)
            made->setLocalMatrix(local);
    }
    std::string makeId(const char* kind, const char* id) { return id ? id : kind + std::to_string(m_serial++); }

    uint32_t m_handle = 0;
    PNode* m_root = nullptr;
    std::vector<PCameraNode*> m_cameras;
    int32_t m_serial = 0;
    bool m_started = false;
    bool m_adopted = false;
};

} // namespace tvtest::render
