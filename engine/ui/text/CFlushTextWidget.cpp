/*
 * Flushes the current text sink at this widget's turn in the update order, and registers the class
 * for scripts.
 */
#include "engine/ui/text/CFlushTextWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/ui/paUiTextSink.h"

void CFlushTextWidget::update(CEngineServices* engine, float)
{
    paUiTextSink::current().flush(fontRendererOf(engine));
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFlushTextWidgetClassInfo;

void luaRegisterCFlushTextWidget(paLuaTableScope& scope)
{
    // CWidget is registered first because the class below names it as its base.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaBeginClass<CFlushTextWidget, CWidget>(scope, "CFlushTextWidget").handleConstructor<>();
}
