#pragma once
// A database of plain nodes for tests that hand scripts CNode values: starts
// the scene library unless it runs already (and then shuts it down again),
// makes one database and adds nodes to it by id.
#include "engine/asset/scene/CNode.h"
#include "engine/core/math/paFrame.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/types/PElementTypes.h"

#include <lua.hpp>

namespace tvtest {

class SceneNodes {
public:
    explicit SceneNodes(const char* name = "testNodes")
    {
        if (!PSceneLibrary::isInitialised())
            m_started = PSceneLibrary::initialise(PSceneLibrarySettings{}) == kPOk;
        m_handle = PDatabase::create(name, nullptr);
    }
    ~SceneNodes()
    {
        destroy();
        if (m_started)
            PSceneLibrary::shutdown();
    }
    SceneNodes(const SceneNodes&) = delete;
    SceneNodes& operator=(const SceneNodes&) = delete;

    PDatabase* database() const { return PDatabase::find(m_handle); }
    // A new node under parent (a root without one), placed at the frame.
    PNode* add(const char* id, PNode* parent = nullptr, const frame& local = frame::fromQuatPos(quat::identity(), vec3()))
    {
        PNode* node = asNode(database()->createAndAdd(&PTypes::NODE, id, nullptr));
        if (!node)
            return nullptr;
        if (parent)
            parent->addChild(node);
        setLocal(node, local);
        return node;
    }
    static void setLocal(PNode* node, const frame& local)
    {
        float m[16];
        local.toMatrix(m);
        node->setLocalMatrix(m);
    }
    // The node as the Lua global `name`.
    static void publish(lua_State* L, const char* name, const PNode* node)
    {
        luaPushNode(L, node);
        lua_setglobal(L, name);
    }
    void destroy()
    {
        if (m_handle)
            PDatabase::destroy(m_handle);
        m_handle = 0;
    }

private:
    uint32_t m_handle = 0;
    bool m_started = false;
};

} // namespace tvtest
