#include "engine/asset/scene/CModel.h"

#include "engine/scene/nodes/PNode.h"

#include <cstring>

namespace {

void setEnabledRecursive(PNode* node, bool enabled)
{
    node->setEnabled(enabled);
    for (PNode* child = node->firstChild(); child; child = child->nextSibling())
        setEnabledRecursive(child, enabled);
}

} // namespace

paLuaClassInfo g_CModelClassInfo;

CModel::~CModel()
{
    luaForgetAssetPointer(&g_CModelClassInfo, this);
}

void CModel::setMatrix(const float m[16]) { std::memcpy(m_matrix, m, sizeof m_matrix); }

void CModel::setVisible(bool visible)
{
    m_visible = visible;
    if (m_root)
        setEnabledRecursive(m_root, visible);
}
