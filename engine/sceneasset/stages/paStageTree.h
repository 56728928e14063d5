#pragma once
// A render stage's own sorted tree in one culling stage: the culling stage
// fills it with the visible instances carrying the stage's mask bit, the
// stage draws it. The tree leaves the culling stage before it is freed, and
// a second registration first takes the earlier tree out, so a culling
// stage never fills a tree that went.
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>
#include <memory>

class CCullingStage;
struct CullingBTree;

class paStageTree {
public:
    paStageTree();
    ~paStageTree();
    paStageTree(const paStageTree&) = delete;
    paStageTree& operator=(const paStageTree&) = delete;

    // A new tree of the mask and pass filter, registered with culling (a
    // null culling stage only frees the present one).
    void registerWith(CCullingStage* culling, uint64_t requiredMask, int32_t passFilter);
    // Out of its culling stage (when that still lives) and freed.
    void release();
    // Null until registered.
    CullingBTree* tree() const { return m_tree.get(); }
    CCullingStage* culling() const { return m_culling.get(); }

private:
    std::unique_ptr<CullingBTree> m_tree;
    paLuaWatched<CCullingStage> m_culling;
};
