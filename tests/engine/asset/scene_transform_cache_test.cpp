// The transform cache's least form: world matrices through parents.
#include "engine/core/math/paFrame.h"
#include "engine/scene/objects/PTransformCache.h"

#include <gtest/gtest.h>

namespace {

void expectNear(const vec3& a, const vec3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(TransformCache, WorldMatricesComeThroughTheParents)
{
    PTransformCache cache(3);
    float m[16];
    frame::fromQuatPos(quat::fromAxisRot(vec3{0, 1, 0}, 1.5707963f), vec3{10, 0, 0}).toMatrix(m);
    cache.setLocalMatrix(0, m);
    EXPECT_EQ(cache.flags(0) & PTransformCache::kLocalChanged, PTransformCache::kLocalChanged);
    frame::fromQuatPos(quat::identity(), vec3{0, 0, 2}).toMatrix(m);
    cache.setLocalMatrix(1, m);
    cache.setLocalMatrix(2, m);
    cache.setParentSlot(1, 0);
    cache.setParentSlot(2, 1);
    EXPECT_TRUE(cache.update(2));
    // update leaves the flags for updateAll to clear.
    EXPECT_EQ(cache.flags(0), PTransformCache::kLocalChanged | PTransformCache::kWorldChanged);
    // Two steps of 2 along z, turned +90 degrees about y (z becomes x), then moved by 10 along x.
    expectNear(frame::fromMatrix(cache.worldMatrix(2)).t, vec3{14, 0, 0});
    expectNear(frame::fromMatrix(cache.worldMatrix(1)).t, vec3{12, 0, 0});
}

} // namespace
