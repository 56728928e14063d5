#pragma once
// For every seat section, the nearest seat the camera sees, found by jobs of
// up to 2048 seats on the job workers: blocks of 32 seats are rejected by
// their spheres against the view frustum, the rest tested one by one. The
// impostor images are oriented by it.
#include <cstddef>
#include <cstdint>
#include <vector>

class CJob;
class CJobManager;
struct CCamera;
struct CCrowdSection;
struct paSeatPoint;

// Input of every job: matrices as four rows, points as row vectors.
struct paCrowdVisibilityCamera {
    float viewProjection[16];
    float projection[16];
    float position[3];
    float zero0;
    float direction[3];
    float zero1;
};
static_assert(sizeof(paCrowdVisibilityCamera) == 160);
static_assert(offsetof(paCrowdVisibilityCamera, projection) == 64);
static_assert(offsetof(paCrowdVisibilityCamera, position) == 128);
static_assert(offsetof(paCrowdVisibilityCamera, direction) == 144);

struct paCrowdVisibilityResult {
    float position[3]; // the largest float each when no seat is visible
    float zero;
    float distanceSquared; // 1e9 when no seat is visible
    uint8_t facing;        // 66 when no seat is visible
    uint8_t unused0[11];
    int32_t count;
    uint8_t unused1[12];
};
static_assert(sizeof(paCrowdVisibilityResult) == 48);
static_assert(offsetof(paCrowdVisibilityResult, distanceSquared) == 16);
static_assert(offsetof(paCrowdVisibilityResult, facing) == 20);
static_assert(offsetof(paCrowdVisibilityResult, count) == 32);

paCrowdVisibilityCamera makeVisibilityCamera(const CCamera& camera);

// One job's work over seats records (the kernel, callable without the jobs).
void crowdVisibilityKernel(int32_t seats, const uint8_t* facings, const paSeatPoint* positions,
                           const paSeatPoint* blocks, const paCrowdVisibilityCamera& camera,
                           paCrowdVisibilityResult* result);

// A section's nearest visible seat as the impostors use it: from 40 units
// away on it slides towards the section's centroid and mean facing, and is
// them from 50 units on.
paCrowdVisibilityResult blendSectionResult(const paCrowdVisibilityResult& nearest, const CCrowdSection& section,
                                           const float cameraPosition[3]);

class paCrowdVisibility {
public:
    static constexpr int32_t kSeatsPerJob = 2048;

    // The sections are the seating's, in section order, and outlive this.
    paCrowdVisibility(CJobManager* jobs, std::vector<CCrowdSection*> sections);
    // Waits for every job and gives it back.
    ~paCrowdVisibility();
    paCrowdVisibility(const paCrowdVisibility&) = delete;
    paCrowdVisibility& operator=(const paCrowdVisibility&) = delete;

    // Remakes the jobs when a section's seat count changed since the last build.
    void rebuildJobs();
    // Rebuilds, sets the camera record and pushes every job on the queue.
    // Jobs of the previous kick are waited for first: no job reads the
    // record while it is rewritten.
    void kick(const paCrowdVisibilityCamera& camera, int32_t queueIndex);
    // The section's nearest visible seat over its jobs (waiting for them),
    // slid towards the section's centroid and mean facing from 40 units on.
    paCrowdVisibilityResult getSectionResult(int32_t section);

    int32_t jobCount() const { return int32_t(m_jobs.size()); }
    const CJob* job(int32_t index) const { return m_jobs[size_t(index)].job; }
    int32_t jobSection(int32_t index) const { return m_jobs[size_t(index)].section; }

private:
    struct Job {
        CJob* job;
        int32_t section;
    };
    void waitAll();

    CJobManager* m_manager;
    std::vector<Job> m_jobs;
    std::vector<paCrowdVisibilityResult> m_outputs;
    paCrowdVisibilityCamera m_camera{};
    std::vector<CCrowdSection*> m_sections;
    std::vector<int32_t> m_builtCounts;
    std::vector<paCrowdVisibilityResult> m_reduced;
    bool m_kicked = false;
};
