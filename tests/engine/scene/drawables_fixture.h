#pragma once
// The drawables tests' fixture: the shader fixture's library and database,
// data sources with streams of given render types, shader groups with
// stream definitions, and a render traversal that records what render nodes
// submit and what instances add.
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/drawables/PSegmentSet.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "tests/engine/scene/shader_fixture.h"

#include <initializer_list>
#include <utility>
#include <vector>

// Records each submitted list and each added instance. visit walks a
// subtree in pre-order as the render traversal's culling visit does, but
// culls nothing itself: a node whose stamp is not this traversal's takes
// it with its visited flag cleared, then is asked for its traversal
// context, so that render nodes decide for themselves.
class RecordingTraversal final : public PRenderTraversal {
public:
    explicit RecordingTraversal(PCameraNode* camera) : PRenderTraversal(camera, 0) {}

    void submitRenderInstances(PRenderInstance* list) override
    {
        submitted.push_back(list);
        for (PRenderInstance* at = list; at; at = at->getNextInNode())
            at->addToTraversal(this);
    }
    bool addRenderable(PRenderInstance* instance, bool transparent) override
    {
        added.emplace_back(instance, transparent);
        return true;
    }
    void visit(PNode* start)
    {
        std::vector<PNode*> stack{start};
        while (!stack.empty()) {
            PNode* node = stack.back();
            stack.pop_back();
            if (node->getTraversalStamp() != getTraversalId()) {
                node->setTraversalStamp(getTraversalId());
                node->setVisible(false);
            }
            node->getTraversalContext(nullptr, this);
            std::vector<PNode*> children;
            for (PNode* child = node->firstChild(); child; child = child->nextSibling())
                children.push_back(child);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }

    std::vector<PRenderInstance*> submitted;
    std::vector<std::pair<PRenderInstance*, bool>> added;
};

class DrawablesTest : public ShaderSceneTest {
protected:
    static constexpr uint32_t kFloat3 = 2;

    template <class T>
    T* add(const PElementType& type, const char* id, PDatabase* db = nullptr)
    {
        PResult result = kPOk;
        PObject* object = (db ? db : m_db)->createAndAdd(&type, id, &result);
        EXPECT_NE(object, nullptr) << id << " " << result;
        return static_cast<T*>(object);
    }
    // A data source with one block of float3 streams of the render types
    // (at most three), vertices elements each.
    PRenderDataSource* makeSource(const char* id, std::initializer_list<const char*> types, uint32_t vertices,
                                  PDatabase* db = nullptr)
    {
        auto* source = add<PRenderDataSource>(PTypes::RENDERDATASOURCE, id, db);
        std::vector<PStreamTypeIdLayout> pairs;
        for (const char* type : types)
            pairs.push_back(PStreamTypeIdLayout{kFloat3, PRenderType::find(type)});
        EXPECT_EQ(source->createStreamsInOneBlock(uint32_t(pairs.size()), pairs.data(), vertices), kPOk);
        return source;
    }
    // A group of one pass reading streams of the render types.
    PShaderGroup* makeStreamGroup(const char* id, std::initializer_list<const char*> types)
    {
        PShaderGroup* group = makeGroup(id, 0, 1);
        EXPECT_EQ(group->setStreamDefinitionCount(int32_t(types.size())), kPOk);
        int32_t i = 0;
        for (const char* type : types) {
            EXPECT_EQ(group->setStreamDefinition(i, type, PRenderType::find(type)), kPOk);
            ++i;
        }
        return group;
    }
    PRenderStreamInstance* makeStreamInstance(const char* id)
    {
        PResult result = kPOk;
        PRenderStreamInstance* instance = m_db->createRenderStreamInstance(id, &result);
        EXPECT_NE(instance, nullptr) << result;
        return instance;
    }
    static PRenderType* renderType(const char* name) { return PRenderType::find(name); }
};
