/*
 * Defines the class info object that the probe menu's Lua binding names.
 */
#include "tests/engine/ui/probe_menu.h"

paLuaClassInfo g_ProbeMenuClassInfo;
