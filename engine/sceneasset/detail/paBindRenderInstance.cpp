/*
 * Does nothing: neither the render interface nor the object is touched.
 */
#include "engine/sceneasset/detail/paBindRenderInstance.h"

void bindRenderInstance(PRenderInterface*, PObject*) {}
