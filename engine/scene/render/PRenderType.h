#pragma once
// A render-stream semantic ("Vertex", "Normal", "ST" ...): shaders match
// their inputs to a data block's streams by it. The process keeps one list
// of registered types, newest first; the library registers the built-in
// ones at start-up and takes them off at shutdown.
#include "engine/scene/types/PResult.h"

#include <cstdint>

struct PRenderType {
    const char* name; // not owned
    PRenderType* next;
    // Nonzero: a render instance counting its elements skips such streams.
    uint8_t flags;

    // 17 without a name, 18 when a registered type has the name; else the
    // type goes to the head of the list.
    static PResult registerType(PRenderType* type);
    static PResult unregisterType(PRenderType* type);
    // The registered type of exactly that name; null for none.
    static PRenderType* find(const char* name);
    // The same without regard to case.
    static PRenderType* findIgnoringCase(const char* name);

    // The 22 built-in types, in their order; undone on failure.
    static PResult registerBuiltIns();
    static void unregisterBuiltIns();
    // The default of every stream; built in.
    static PRenderType* nullType();
    // Exists but is never registered.
    static PRenderType* vertexIndexWithRestart();
};
