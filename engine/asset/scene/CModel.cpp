#include "engine/asset/scene/CModel.h"

#include <cstring>

paLuaClassInfo g_CModelClassInfo;

CModel::~CModel()
{
    luaForgetAssetPointer(&g_CModelClassInfo, this);
}

void CModel::setMatrix(const float m[16]) { std::memcpy(m_matrix, m, sizeof m_matrix); }
