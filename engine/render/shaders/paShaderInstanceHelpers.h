#pragma once
// Small shader-instance helpers the renderers use throughout: making a
// shader instance in a database, the walk over visible render instances,
// and packing per-node records into job buffers.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PDatabase;
class PNode;
class PRenderInstance;
class PRenderInterface;
class PShaderInstance;

// A new SHADERINSTANCE with the id, entered in the database (callers make
// the id unique first). Null with the creation's status, or the entering
// status (18 for a taken id; the object is destroyed); 0 on success.
PShaderInstance* findShaderInstanceByName(PDatabase* database, const char* id, PResult* status);

// A one-pass copy of the library's built-in group `builtIn`
// (PDefaultShaderGroup) in the database, with a new shader instance of the
// id bound to it and the group's platform shader made. Null when any step
// fails (the id taken included).
PShaderInstance* makeDefaultShaderInstance(PRenderInterface* renderInterface, PDatabase* database, int32_t builtIn,
                                           const char* id);

// callback(user, data, instance) for every render instance of every visible
// render node under and including root: nodes in pre-order, instances in
// list order. Nothing for a null root. callback must not change the tree.
void traverseNodes(PNode* root, void (*callback)(void* user, void* data, PRenderInstance* instance), void* user,
                   void* data);

// For i from first to end - 1, the recordSize bytes of records at the
// transform slot of nodes[i], packed one after another into destination.
void gatherNodeRecords(int32_t first, int32_t end, PNode* const* nodes, const void* records, void* destination,
                       int32_t recordSize);
