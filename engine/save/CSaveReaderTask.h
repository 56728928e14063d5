#pragma once
// The task over a save reader's operation (paSaveTask.h): scripts and the
// party poll it each frame until it is complete.
#include "engine/save/paSaveTask.h"

class CSaveReader;
class CSaveFileOperation;

class CSaveReaderTask : public paSaveTask {
public:
    explicit CSaveReaderTask(CSaveReader& source);
    // Over the operation itself; none (a disposed reader's) reports the
    // failure at once.
    explicit CSaveReaderTask(CSaveFileOperation* operation);
};

PA_LUA_CLASS(CSaveReaderTask, g_CSaveReaderTaskClassInfo);
extern int32_t g_CSaveReaderTaskRegistration;
void luaRegisterCSaveReaderTask(paLuaTableScope& scope);
