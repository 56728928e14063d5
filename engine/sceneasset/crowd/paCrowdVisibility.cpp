/*
 * Finds each section's nearest visible seat with jobs and adapts it for viewing from afar.
 * rebuildJobs cuts the sections into jobs that hold raw pointers to the seat arrays, the shared
 * camera record and one output slot each. kick refreshes that record and queues the jobs, which
 * run crowdVisibilityKernel; getSectionResult waits for a section's jobs, reduces their outputs to
 * the nearest seat and passes it through blendSectionResult. Results are thus to be read after a
 * kick, and they belong to the camera given to the latest one.
 */
#include "engine/sceneasset/crowd/paCrowdVisibility.h"

#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paElementary.h"
#include "engine/render/camera/CCamera.h"
#include "engine/sceneasset/crowd/paCrowdSeats.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

void emptyResult(paCrowdVisibilityResult* r)
{
    // This distance is also the starting value of the nearest-seat searches, so an output without
    // a seat never wins the reduction in getSectionResult.
    r->position[0] = r->position[1] = r->position[2] = FLT_MAX;
    r->zero = 0.0f;
    r->distanceSquared = 1e9f;
    r->facing = 66;
    r->count = 0;
}

void visibilityEntry(CJob* job, CJobBuffer* inputs, int32_t, CJobBuffer* outputs, int32_t)
{
    // The parameter and the input order must match what rebuildJobs sets: facings, positions,
    // blocks, camera.
    crowdVisibilityKernel(int32_t(job->getParam(0)), static_cast<const uint8_t*>(inputs[0].data),
                          static_cast<const paSeatPoint*>(inputs[1].data),
                          static_cast<const paSeatPoint*>(inputs[2].data),
                          *static_cast<const paCrowdVisibilityCamera*>(inputs[3].data),
                          static_cast<paCrowdVisibilityResult*>(outputs[0].data));
}

// Native-only: its inputs are the seating's own arrays, sized by the rebuild.
paJobType s_visibilityJob(&visibilityEntry, "paCrowdVisibility_job_");

} // namespace

paCrowdVisibilityCamera makeVisibilityCamera(const CCamera& camera)
{
    // Zero-initialised so that the two padding floats hold defined values.
    paCrowdVisibilityCamera record{};
    camera.getViewProjectionMatrix(record.viewProjection);
    camera.getProjectionMatrix(record.projection);
    record.position[0] = camera.pos.x;
    record.position[1] = camera.pos.y;
    record.position[2] = camera.pos.z;
    record.direction[0] = camera.dir.x;
    record.direction[1] = camera.dir.y;
    record.direction[2] = camera.dir.z;
    return record;
}

// Works in two stages: a block whose sphere lies outside a frustum plane is skipped whole, and the
// seats of the others are tested singly. All arrays start at the job's own first seat, so
// blocks[0] must cover positions[0] to positions[31].
void crowdVisibilityKernel(int32_t seats, const uint8_t* facings, const paSeatPoint* positions,
                           const paSeatPoint* blocks, const paCrowdVisibilityCamera& camera,
                           paCrowdVisibilityResult* result)
{
    emptyResult(result);
    float best = 1e9f;
    const float* m = camera.viewProjection;
    float planes[6][4];
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = 0; sign < 2; ++sign) {
            float* p = planes[axis * 2 + sign];
            const float s = sign == 0 ? 1.0f : -1.0f;
            // Points are row vectors, so a clip coordinate is a column of the matrix. Column 3
            // plus or minus column axis gives the plane w + x > 0, w - x > 0 and likewise for y
            // and z.
            for (int r = 0; r < 4; ++r)
                p[r] = m[r * 4 + 3] + s * m[r * 4 + axis];
            // Unit normals make the plane value a true distance, which can then be compared with a
            // sphere's radius.
            const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            if (length > 0.0f)
                for (int c = 0; c < 4; ++c)
                    p[c] /= length;
        }
    }
    const float* pr = camera.projection;
    float up[3], down[3];
    for (int c = 0; c < 3; ++c) {
        up[c] = pr[4 + c] + 10.0f * pr[8 + c] + pr[12 + c];
        down[c] = -pr[4 + c] + 10.0f * pr[8 + c] + pr[12 + c];
    }
    // Half the clip-space distance between the view points (0, 1, 10) and (0, -1, 10), that is,
    // the clip size of one unit of height. If row 1 of the projection starts with 0, 2, 0, the
    // margin is 2. It widens only the per-seat test, not the sphere test.
    const float margin = 0.5f * std::sqrt((up[0] - down[0]) * (up[0] - down[0]) + (up[1] - down[1]) * (up[1] - down[1]) +
                                          (up[2] - down[2]) * (up[2] - down[2]));
    const float* eye = camera.position;
    const float* dir = camera.direction;
    int32_t count = 0;
    const int32_t blockCount = (seats + 31) / 32;
    for (int32_t b = 0; b < blockCount; ++b) {
        const paSeatPoint& sphere = blocks[b];
        bool inside = true;
        for (const float* p : planes)
            if (!(p[0] * sphere.x + p[1] * sphere.y + p[2] * sphere.z + p[3] > -sphere.w)) {
                inside = false;
                break;
            }
        if (!inside)
            continue;
        const int32_t end = std::min(b * 32 + 32, seats);
        for (int32_t s = b * 32; s < end; ++s) {
            const paSeatPoint& q = positions[s];
            const float ox = q.x - eye[0], oy = q.y - eye[1], oz = q.z - eye[2];
            // Seats behind the eye must go here, because the test below uses the absolute value of
            // cw and could let them through.
            if (!(dir[0] * ox + dir[1] * oy + dir[2] * oz > 0.0f))
                continue;
            const float cx = q.x * m[0] + q.y * m[4] + q.z * m[8] + m[12];
            const float cy = q.x * m[1] + q.y * m[5] + q.z * m[9] + m[13];
            const float cw = q.x * m[3] + q.y * m[7] + q.z * m[11] + m[15];
            if (!(std::fabs(cx) < std::fabs(cw) + margin && std::fabs(cy) < std::fabs(cw) + margin))
                continue;
            ++count;
            const float d = ox * ox + oy * oy + oz * oz;
            // The strict comparison keeps the earlier seat when two are equally far.
            if (d < best) {
                best = d;
                result->position[0] = q.x;
                result->position[1] = q.y;
                result->position[2] = q.z;
                result->facing = facings[s];
            }
        }
    }
    result->distanceSquared = best;
    result->count = count;
}

paCrowdVisibility::paCrowdVisibility(CJobManager* jobs, std::vector<CCrowdSection*> sections)
    : m_manager(jobs), m_sections(std::move(sections))
{
    // Counts of zero make the first rebuildJobs see every section with seats as changed; if none
    // has seats, no job is made.
    m_builtCounts.assign(m_sections.size(), 0);
    m_reduced.resize(m_sections.size());
    for (paCrowdVisibilityResult& r : m_reduced)
        emptyResult(&r);
    rebuildJobs();
}

paCrowdVisibility::~paCrowdVisibility()
{
    for (const Job& j : m_jobs)
        m_manager->deleteJob(j.job);
}

void paCrowdVisibility::waitAll()
{
    for (const Job& j : m_jobs)
        m_manager->waitHelping(j.job);
}

void paCrowdVisibility::rebuildJobs()
{
    bool changed = false;
    // Only the seat count is compared. The jobs keep pointers into the sections' arrays, so those
    // arrays must stay where they are as long as the count is unchanged.
    for (size_t i = 0; i < m_sections.size(); ++i)
        changed |= m_builtCounts[i] != m_sections[i]->seatCount;
    if (!changed)
        return;
    // The old jobs go before m_outputs is reassigned, because they hold addresses inside it.
    for (const Job& j : m_jobs)
        m_manager->deleteJob(j.job);
    m_jobs.clear();
    size_t needed = 0;
    for (const CCrowdSection* s : m_sections)
        needed += size_t((std::max(s->seatCount, 0) + kSeatsPerJob - 1) / kSeatsPerJob);
    // Sized once for all jobs: each job keeps the address of its slot, and growing the vector
    // later would move the slots.
    m_outputs.assign(needed, paCrowdVisibilityResult{});
    m_jobs.reserve(needed);
    for (size_t i = 0; i < m_sections.size(); ++i) {
        CCrowdSection* section = m_sections[i];
        m_builtCounts[i] = section->seatCount;
        // A section of 5000 seats gives jobs of 2048, 2048 and 904 seats. The last starts at seat
        // 4096, block 128, and has 29 blocks. Seats per job must stay a multiple of 32, or first /
        // 32 would point to a block that begins before the job's first seat.
        for (int32_t first = 0; first < section->seatCount; first += kSeatsPerJob) {
            const int32_t seats = std::min(kSeatsPerJob, section->seatCount - first);
            const int32_t blocks = (seats + 31) / 32;
            CJob* job = m_manager->createJob();
            job->setTypeWith3Params(&s_visibilityJob, seats, blocks, 32);
            job->addInput(section->facings.data() + first, seats);
            job->addInput(section->positions.data() + first, 16 * seats);
            job->addInput(section->blocks.data() + first / 32, 16 * blocks);
            // Every job reads this one member, so its address must not change during their
            // lifetime.
            job->addInput(&m_camera, int32_t(sizeof m_camera));
            // The slot index is the job's index in m_jobs, taken before the push; getSectionResult
            // relies on this pairing.
            job->addOutput(&m_outputs[m_jobs.size()], int32_t(sizeof(paCrowdVisibilityResult)));
            m_jobs.push_back({job, int32_t(i)});
        }
    }
}

void paCrowdVisibility::kick(const paCrowdVisibilityCamera& camera, int32_t queueIndex)
{
    rebuildJobs();
    CJobQueue* queue = m_manager->getDefaultJobQueue(queueIndex);
    if (m_kicked)
        waitAll();
    m_camera = camera;
    for (const Job& j : m_jobs)
        queue->pushJob(j.job, 0);
    m_kicked = true;
}

paCrowdVisibilityResult paCrowdVisibility::getSectionResult(int32_t section)
{
    paCrowdVisibilityResult& reduced = m_reduced[size_t(section)];
    emptyResult(&reduced);
    for (size_t j = 0; j < m_jobs.size(); ++j) {
        if (m_jobs[j].section != section)
            continue;
        // The output slot may be read only once its job has finished.
        m_manager->waitHelping(m_jobs[j].job);
        const paCrowdVisibilityResult& out = m_outputs[j];
        reduced.count += out.count;
        if (out.distanceSquared < reduced.distanceSquared) {
            std::memcpy(reduced.position, out.position, sizeof reduced.position);
            reduced.distanceSquared = out.distanceSquared;
            reduced.facing = out.facing;
        }
    }
    // m_reduced keeps the unblended nearest seat; only the returned copy is blended.
    return blendSectionResult(reduced, *m_sections[size_t(section)], m_camera.position);
}

paCrowdVisibilityResult blendSectionResult(const paCrowdVisibilityResult& nearest, const CCrowdSection& s,
                                           const float cameraPosition[3])
{
    paCrowdVisibilityResult r = nearest;
    // Without a visible seat the position is FLT_MAX, so the result is returned before it enters
    // any arithmetic.
    if (r.count <= 0)
        return r;
    const float dx = r.position[0] - cameraPosition[0];
    const float dy = r.position[1] - cameraPosition[1];
    const float dz = r.position[2] - cameraPosition[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // 1600 is 40 squared, which spares the root for near seats. At distance 45 the blend is 0.5,
    // from 50 on it is 1.
    if (d2 > 1600.0f) {
        const float blend = std::min(1.0f, (std::sqrt(d2) - 40.0f) * 0.1f);
        const vec3 seat = decodeSeatFacing(r.facing);
        vec3 mean = s.meanFacing;
        const float length = std::sqrt(mean.x * mean.x + mean.z * mean.z);
        if (length > 0.0f)
            mean = vec3(mean.x / length, 0.0f, mean.z / length);
        const float dot = seat.x * mean.x + seat.z * mean.z;
        float w1 = 1.0f - blend, w2 = blend;
        // Spherical interpolation: with directions 90 degrees apart and blend 0.5, both weights
        // are about 0.707. Nearly equal directions keep the linear weights, since the sine would
        // approach zero as a divisor. The clamp stops rounding from taking the arccosine's
        // argument below -1.
        if (dot < 0.999f) {
            const float angle = paAcos(std::max(dot, -1.0f));
            const float sine = paSin(angle);
            w1 = paSin((1.0f - blend) * angle) / sine;
            w2 = paSin(blend * angle) / sine;
        }
        r.facing = encodeSeatFacing(w1 * seat.x + w2 * mean.x, w1 * seat.z + w2 * mean.z);
        // Only position and facing move; distanceSquared and count still describe the real nearest
        // seat.
        r.position[0] += (s.centroid.x - r.position[0]) * blend;
        r.position[1] += (s.centroid.y - r.position[1]) * blend;
        r.position[2] += (s.centroid.z - r.position[2]) * blend;
    }
    return r;
}
