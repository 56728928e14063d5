/*
 * Pairs one heap-allocated culling tree with the culling stage that fills it, so that both are set
 * and dropped together.
 */
#include "engine/sceneasset/stages/paStageTree.h"

#include "engine/sceneasset/stages/CCullingStage.h"

paStageTree::paStageTree() = default;

paStageTree::~paStageTree() { release(); }

void paStageTree::registerWith(CCullingStage* culling, uint64_t requiredMask, int32_t passFilter)
{
    release();
    if (!culling)
        return;
    m_tree = std::make_unique<CullingBTree>();
    m_tree->requiredMask = requiredMask;
    m_tree->passFilter = passFilter;
    m_culling.reset(culling);
    culling->registerBTree(m_tree.get());
}

void paStageTree::release()
{
    // The watched pointer reads null once the culling stage is gone, which leaves only the tree to
    // free.
    if (CCullingStage* culling = m_culling.get())
        culling->deregisterBTree(m_tree.get());
    m_culling.reset(nullptr);
    m_tree.reset();
}
