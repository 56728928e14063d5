#pragma once
// The base of every render interface's render context: what one render
// traversal or immediate draw runs in. A platform shader's passes take part
// only when their config mask shares a bit with the context's pass mask.
#include <cstdint>

class PCameraNode;
class PRenderInterface;

struct PRenderContext {
    PRenderInterface* renderer = nullptr;
    PCameraNode* camera = nullptr;
    uint32_t passMask = 0;
    uint32_t appliedStateGroups = 0; // the state groups of the last pass begun
};
