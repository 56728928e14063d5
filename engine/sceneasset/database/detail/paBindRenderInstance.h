#pragma once
// Binding one render instance of a database for a render interface: its
// shader group's platform data, its sources' data, and the passes the
// instance is used in.
class PObject;
class PRenderInterface;

void bindRenderInstance(PRenderInterface* renderInterface, PObject* instance);
