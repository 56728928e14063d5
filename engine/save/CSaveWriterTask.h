#pragma once
// The task over a save writer's operation (paSaveTask.h): scripts and the
// party poll it each frame until it is complete.
#include "engine/save/paSaveTask.h"

class CSaveWriter;
class CSaveFileOperation;

class CSaveWriterTask : public paSaveTask {
public:
    explicit CSaveWriterTask(CSaveWriter& source);
    // Over the operation itself; none (a disposed writer's) reports the
    // failure at once.
    explicit CSaveWriterTask(CSaveFileOperation* operation);
};

PA_LUA_CLASS(CSaveWriterTask, g_CSaveWriterTaskClassInfo);
extern int32_t g_CSaveWriterTaskRegistration;
void luaRegisterCSaveWriterTask(paLuaTableScope& scope);
