#pragma once
// The least form of a player's model instance in "actorModelPool": only its
// visibility, which the pool operations set. No model is drawn yet; the
// flag records what was asked.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CActorModel {
    bool visible = true;
    uint8_t reserved[7] = {};

    void setVisible(bool show) { visible = show; }
};

static_assert(sizeof(CActorModel) == 8, "CActorModel is 8 bytes");

PA_LUA_VALUE_CLASS(CActorModel, g_CActorModelClassInfo);
// Binds CActorModel.
extern int32_t g_CActorModelRegistration;
void luaRegisterCActorModel(paLuaTableScope& scope);
