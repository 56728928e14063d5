#pragma once
// The on-screen keyboard task. This platform has no on-screen keyboard to
// show, so the task is complete from the start: successful, with an empty
// text, and typed text reaches scripts through CLuaKeyboard instead.
#include "engine/core/tasks/CTask.h"

#include <cstdint>

struct CSystemEventManager;

class CUIKeyboard : public CTask {
public:
    // The title, description, initial text and length limit are what a
    // shown keyboard would use; there is none to show.
    CUIKeyboard(CSystemEventManager* events, const char* title, const char* description, const char* initial,
                int32_t maxLength);

    void update(float seconds) override;
    ETaskStatus getStatus() override { return kTaskSuccess; }
    CPANetErrorInfo getLastError() override { return CPANetErrorInfo{0, 0}; }
    bool cancel() override { return true; }

    const char* getResult() const { return ""; }

    uint8_t isPassword = 0;
    uint8_t isNumeric = 0;
};

PA_LUA_CLASS(CUIKeyboard, g_CUIKeyboardClassInfo);
extern int32_t g_CUIKeyboardRegistration;
void luaRegisterCUIKeyboard(paLuaTableScope& scope);
