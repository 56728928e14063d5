/*
 * Runs the reflex plane fit as a kernel job: the argument buffers are checked, the incoming plane
 * data is copied to the output, and fitReflexPlanes works on that copy with the animation list and
 * the settings map. The three steps are bound into one job type, which reflexPlaneJobType hands
 * out.
 */
#include "game/fielding/reflex/paReflexJobs.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/reflex/CReflexPlaneJobData.h"

namespace {

bool planeJobShape(const paKernelArgs& a)
{
    if (!a.counts(3, 1))
        return false;
    const CJobBuffer& list = a.in(0);
    constexpr int32_t kSize = int32_t(sizeof(CReflexAnimationJobData));
    // An empty list may have a null pointer, because the kernel then passes a count of 0. The
    // remainder test keeps the kernel's division exact, so no partial animation is dropped.
    if ((list.size != 0 && !list.data) || list.size < 0 || list.size % kSize != 0)
        return a.fault()->set("%s: the animation list has %d bytes, not a whole number of %d-byte animations",
                              a.jobName(), list.size, kSize);
    return a.record(a.in(1), int32_t(sizeof(CReflexPlaneSettingsMap)), "the plane settings") &&
           a.record(a.in(2), CReflexPlaneJobData::kFetchSize, "the plane data") &&
           a.record(a.out(0), CReflexPlaneJobData::kFetchSize, "the plane data output") &&
           a.copyStep(a.in(2), a.out(0), "the plane data");
}

// The plane data is rebuilt whole, so only the settings map is read as it stands.
bool planeJobContents(const paKernelArgs& a)
{
    if (!static_cast<const CReflexPlaneSettingsMap*>(a.in(1).data)->isSound())
        return a.fault()->set("%s: the plane settings do not hold a settings map", a.jobName());
    return true;
}

void planeJobKernel(const paKernelArgs& a)
{
    // Must come before the fit, which writes to the same output; a later copy would overwrite the
    // fitted planes.
    paKernelArgs::copyOver(a.in(2), a.out(0));
    const CJobBuffer& list = a.in(0);
    fitReflexPlanes(static_cast<const CReflexAnimationJobData*>(list.data),
                    list.size / int32_t(sizeof(CReflexAnimationJobData)),
                    *static_cast<const CReflexPlaneSettingsMap*>(a.in(1).data), int32_t(a.param(0)),
                    static_cast<CReflexPlaneJobData*>(a.out(0).data));
}

paJobType g_reflexPlaneJobType = paKernelJobType<planeJobShape, planeJobContents, planeJobKernel>(kReflexPlaneJobName);

} // namespace

const paJobType& reflexPlaneJobType()
{
    return g_reflexPlaneJobType;
}
