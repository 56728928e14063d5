/*
 * Defines the class info object that the probe widget's Lua binding names.
 */
#include "tests/engine/ui/probe_widget.h"

paLuaClassInfo g_ProbeWidgetClassInfo;
