/*
 * Makes the Lua side forget a model's address upon its destruction.
 */
#include "engine/scene/CModel.h"

paLuaClassInfo g_CModelClassInfo;

CModel::~CModel()
{
    luaForgetAssetPointer(&g_CModelClassInfo, this);
}
