#include "game/fielding/gather/CGatherService.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paElementary.h"
#include "game/players/field/CBoundaryConfig.h"

#include <cstdio>

namespace {

struct GroundedPoints {
    vec2 points[CGatherService::kMaxGroundedPoints];
    int32_t count = 0;
};

void collectGrounded(void* context, const vec3& p)
{
    auto* list = static_cast<GroundedPoints*>(context);
    if (p.y < CGatherService::kGroundedHeight && list->count < CGatherService::kMaxGroundedPoints)
        list->points[list->count++] = vec2(p.x, p.z);
}

} // namespace

void buildGatherFootprint(const vec2* points, int32_t n, CGatherGroundedFootprint* out)
{
    out->count = 0;
    if (n <= 0)
        return;
    vec2 centre(0.0f, 0.0f);
    for (int32_t i = 0; i < n; ++i)
        centre = centre + points[i];
    centre = vec2(centre.x / float(n), centre.y / float(n));
    float radius = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float d = distance2(points[i], centre);
        radius = d > radius ? d : radius;
    }
    for (int32_t k = 0; k < CGatherGroundedFootprint::kCapacity; ++k) {
        const vec2 probe = centre + rotateByAngle2(vec2(radius, 0.0f), float(10 * k));
        int32_t best = 0;
        float bestDistance = distance2(points[0], probe);
        for (int32_t i = 1; i < n; ++i) {
            const float d = distance2(points[i], probe);
            if (d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        out->points[out->count++] = points[best];
    }
}

CGatherService::CGatherService(CJobManager* jobs) : m_jobManager(jobs) {}

CGatherService::~CGatherService()
{
    endCreateAnimUnitData();
}

void CGatherService::initialise()
{
    if (m_building)
        paFatal("CGatherService: initialise while the unit jobs run");
    m_units.clear();
    m_animations.clear();
    m_scales.releaseAll();
    m_joints.clear();
}

bool CGatherService::hasUnitRoom(uint32_t name) const
{
    return m_units.find(name) || m_units.getCount() < kGatherMaxUnits;
}

CGatherAnimationUnitJobData* CGatherService::createAnimationUnit(uint32_t name)
{
    if (m_building)
        paFatal("CGatherService: a unit created while the unit jobs run");
    bool found = false;
    CGatherUnitSlot& slot = m_units.slotAt(m_units.insert(name, &found)); // a 12th name stops here
    slot.unit = CGatherAnimationUnitJobData();
    return &slot.unit;
}

CGatherAnimationUnitJobData* CGatherService::findUnit(uint32_t name) const
{
    CGatherUnitSlot* slot = m_units.find(name);
    return slot ? &slot->unit : nullptr;
}

int32_t CGatherService::createAnimation()
{
    if (m_building)
        paFatal("CGatherService: an animation created while the unit jobs run");
    CGatherAnimationJobData* a = m_animations.pushBack();
    *a = CGatherAnimationJobData();
    return m_animations.getCount() - 1;
}

CGatherAnimationJobData* CGatherService::getAnimation(int32_t index) const
{
    return index >= 0 && index < m_animations.getCount() ? &m_animations[index] : nullptr;
}

bool CGatherService::checkBegin(const float* scales, int32_t scaleCount, char* message, int32_t messageSize) const
{
    if (m_building) {
        snprintf(message, size_t(messageSize), "the gather unit jobs of an earlier build still run");
        return false;
    }
    if (!checkGatherLibrary(m_animations.getData(), m_animations.getCount(), m_units, message, messageSize))
        return false;
    if (m_scales.getCount() + m_scales.countNew(scales, scaleCount) > kMaxScales) {
        snprintf(message, size_t(messageSize), "more than %d gather scales", kMaxScales);
        return false;
    }
    return true;
}

void CGatherService::beginCreateAnimUnitData(const float* scales, int32_t scaleCount, paJobWord jobParameter,
                                             const uint32_t* jointNames, const int32_t* jointValues,
                                             int32_t jointCount)
{
    char message[200];
    if (!checkBegin(scales, scaleCount, message, int32_t(sizeof(message))))
        paFatal("CGatherService: %s", message);
    for (int32_t i = 0; i < scaleCount; ++i) {
        bool made = false;
        CGatherUnitJobData* data = m_scales.acquire(scales[i], &made);
        if (made)
            data->scale = scales[i];
    }
    // A second build starts every record afresh (keeping its scale), so that
    // the attempts are not appended after the first build's.
    for (const auto& slot : m_scales)
        slot.record->attemptCount = 0;
    m_building = true;
    const int32_t listBytes = m_animations.getCount() * int32_t(sizeof(CGatherAnimationJobData));
    for (const auto& slot : m_scales) {
        CJob* job = m_jobManager->createJob();
        job->setTypeWithParam(&gatherUnitJobType(), jobParameter);
        job->addInput(m_animations.getData(), listBytes);
        job->addInput(&m_units, int32_t(sizeof(m_units)));
        job->addInput(slot.record, CGatherUnitJobData::kFetchSize);
        job->addOutput(slot.record, CGatherUnitJobData::kFetchSize);
        m_jobManager->getDefaultJobQueue(1)->pushJob(job, 0);
        m_jobs[m_jobCount++] = job;
    }
    for (int32_t i = 0; i < jointCount; ++i) {
        bool found = false;
        JointSlot& slot = m_joints.slotAt(m_joints.insertIntKey(jointNames[i], &found));
        slot.value = jointValues[i];
    }
    m_footprints.resizeIntKeys(m_footprints.getCount() + m_animations.getCount() + 1);
    m_nextAnimation = 0;
}

bool CGatherService::updateCreateAnimUnitData(const CGatherJointSampler& sampler)
{
    const int32_t count = m_animations.getCount();
    if (m_nextAnimation >= count)
        return true;
    const CGatherAnimationJobData& a = m_animations[m_nextAnimation];
    paGrowArray<uint32_t> joints(-1, m_joints.getCount());
    for (const JointSlot& slot : m_joints)
        *joints.pushBack() = slot.name;
    auto* grounded = new GroundedPoints(); // 16 KB: off the stack
    sampler.sampleJoints(a.animName, a.eventFrame, a.endFrame, joints.getData(), joints.getCount(), &collectGrounded, grounded);
    bool found = false;
    FootprintSlot& slot = m_footprints.slotAt(m_footprints.insertIntKey(a.animName, &found));
    buildGatherFootprint(grounded->points, grounded->count, &slot.footprint);
    delete grounded;
    ++m_nextAnimation;
    return m_nextAnimation == count;
}

void CGatherService::endCreateAnimUnitData()
{
    for (int32_t i = 0; i < m_jobCount; ++i)
        m_jobManager->deleteJob(m_jobs[i]); // waits for the job first
    m_jobCount = 0;
    m_building = false;
}

CGatherUnitJobData* CGatherService::getAnimUnitData(float scale) const
{
    return m_scales.find(scale);
}

const CGatherGroundedFootprint* CGatherService::getFootprint(uint32_t animName) const
{
    FootprintSlot* slot = m_footprints.find(animName);
    return slot ? &slot->footprint : nullptr;
}

bool CGatherService::willGatherOutOfBounds(const vec2& position, const vec2& direction, const uint32_t* names,
                                           int32_t nameCount, const CBoundaryConfig& boundary) const
{
    const float heading = paAtan2(-direction.x, direction.y) * kRadiansToDegrees;
    for (int32_t n = 0; n < nameCount; ++n) {
        const CGatherGroundedFootprint* f = getFootprint(names[n]);
        if (!f)
            continue;
        for (int32_t i = 0; i < f->count; ++i) {
            const vec2 p = position + rotateByAngle2(f->points[i], heading);
            if (!boundary.boundaryLine.containsPoint(p))
                return true;
        }
    }
    return false;
}
