#include "engine/animation/network/detail/paSkeletonNodes.h"

// The scene library's batch lookup by name is not part of this build yet:
// until it is, no name resolves, and instances keep identity defaults and
// write no transforms.
void resolveSkeletonNodes(PNode* root, const char* const* names, PNode** out, int32_t count)
{
    (void)root;
    (void)names;
    for (int32_t i = 0; i < count; ++i)
        out[i] = nullptr;
}
