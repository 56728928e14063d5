/*
 * Checks which crowd seats a camera sees and which seat represents a section, from the bare kernel
 * up to CCrowd and its Lua binding. A section's seats are split into jobs of at most 2048, kick
 * starts them for a camera record, and getSectionResult merges a section's jobs and blends the
 * representative towards the centroid. The reference is the same kernel run once over all seats on
 * the calling thread. Job managers are created before the objects that use them, and the pool is
 * checked afterwards to see that every job came back.
 */
#include "crowd_fixture.h"

#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/render/camera/CCamera.h"
#include "engine/sceneasset/crowd/CCrowd.h"
#include "engine/sceneasset/crowd/paCrowdVisibility.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>

namespace {

using namespace tvtest::crowd;

struct Seat {
    float x, y, z;
    uint8_t facing = 0;
};

// A section of the given seats, blocks of 32 bounding them.
std::unique_ptr<CCrowdSection> sectionOf(const std::vector<Seat>& seats, vec3 centroid = {},
                                         vec3 meanFacing = vec3(0.0f, 0.0f, 1.0f))
{
    auto s = std::make_unique<CCrowdSection>();
    s->seatCount = int32_t(seats.size());
    for (const Seat& seat : seats) {
        s->positions.push_back({seat.x, seat.y, seat.z, 0.0f});
        s->facings.push_back(seat.facing);
    }
    // Needs the count and positions filled in first, since the block spheres are built from them.
    // Centroid and mean facing come from the caller, so a test can place them apart from the
    // seats.
    computeSeatBlocks(*s);
    s->centroid = centroid;
    s->meanFacing = meanFacing;
    return s;
}

// Seats with positive z lie in front of this camera and those with negative z behind it, which the
// tests use to choose what is visible.
CCamera lookingAlongZ(vec3 position = vec3(0.0f, 0.0f, 0.0f))
{
    CCamera camera;
    camera.set(position, vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f));
    camera.fov = 60.0f;
    camera.nearPlane = 0.5f;
    camera.farPlane = 1000.0f;
    camera.aspect = 1.0f;
    return camera;
}

std::unique_ptr<CJobManager> makeJobs(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{1, 0}, {workers, 1}};
    return std::make_unique<CJobManager>(configs, 1024, 256);
}

// Takes the whole section in one call, without the split at 2048 seats and without the blend
// towards the centroid. Comparisons at blending distances must add blendSectionResult.
paCrowdVisibilityResult serial(const CCrowdSection& s, const paCrowdVisibilityCamera& camera)
{
    paCrowdVisibilityResult r;
    crowdVisibilityKernel(s.seatCount, s.facings.data(), s.positions.data(), s.blocks.data(), camera, &r);
    return r;
}

TEST(CrowdVisibility, SectionsSplitIntoJobsOf2048Seats)
{
    struct Case {
        int32_t seats;
        std::vector<int32_t> jobSeats;
    };
    // No seats means no job, and the last job takes the remainder: 5000 is 2048 + 2048 + 904.
    const Case cases[] = {{0, {}}, {1, {1}}, {2048, {2048}}, {2049, {2048, 1}}, {5000, {2048, 2048, 904}}};
    auto jobs = makeJobs(1);
    for (const Case& c : cases) {
        auto s = sectionOf(std::vector<Seat>(size_t(c.seats), Seat{0.0f, 0.0f, 10.0f}));
        paCrowdVisibility visibility(jobs.get(), {s.get()});
        ASSERT_EQ(visibility.jobCount(), int32_t(c.jobSeats.size())) << c.seats;
        for (int32_t j = 0; j < visibility.jobCount(); ++j) {
            const CJob* job = visibility.job(j);
            // The remainder rounds up to whole blocks: 904 seats need (904 + 31) / 32 = 29.
            const int32_t seats = c.jobSeats[size_t(j)], blocks = (seats + 31) / 32;
            EXPECT_EQ(job->getParam(0), seats);
            EXPECT_EQ(job->getParam(1), blocks);
            EXPECT_EQ(job->getParam(2), 32);
            ASSERT_EQ(job->inputCount, 4);
            EXPECT_EQ(job->inputs[0].size, seats);
            // Job j starts 2048 seats further on. As 2048 is 64 whole blocks, a split never cuts a
            // block, and the block pointer below advances by j * 64.
            EXPECT_EQ(job->inputs[0].data, s->facings.data() + j * 2048);
            // A position is four floats, 16 bytes, as is a block. Facings take one byte each, so
            // their size equals the seat count.
            EXPECT_EQ(job->inputs[1].size, 16 * seats);
            EXPECT_EQ(job->inputs[2].size, 16 * blocks);
            EXPECT_EQ(job->inputs[2].data, s->blocks.data() + j * 64);
            EXPECT_EQ(job->inputs[3].size, 160);
            EXPECT_EQ(job->outputs[0].size, 48);
        }
    }
}

TEST(CrowdVisibility, KernelCases)
{
    const paCrowdVisibilityCamera camera = makeVisibilityCamera(lookingAlongZ());
    struct Case {
        const char* name;
        std::vector<Seat> seats;
        int32_t count;
        float distanceSquared;
        uint8_t facing;
    };
    // Squared distances decide: in "nearest wins" the seat at (1, 0, 20) has 1 + 400 = 401 against
    // 900 and 625. Both tied seats have 9 + 400 = 409, so a later seat must be strictly nearer to
    // replace an earlier one.
    const Case cases[] = {
        {"nothing visible", {{0, 0, -20, 5}, {500, 0, 10, 6}}, 0, 1e9f, 66},
        // On the view axis behind the camera clip x and y are 0: only the direction test rejects it.
        {"behind the camera", {{0, 0, -3, 5}, {0, 0, 30, 9}}, 1, 900.0f, 9},
        {"nearest wins", {{0, 0, 30, 1}, {1, 0, 20, 2}, {0, 0, 25, 3}}, 3, 401.0f, 2},
        {"ties keep the earlier seat", {{3, 0, 20, 7}, {-3, 0, 20, 8}}, 2, 409.0f, 7},
    };
    for (const Case& c : cases) {
        auto s = sectionOf(c.seats);
        const paCrowdVisibilityResult r = serial(*s, camera);
        EXPECT_EQ(r.count, c.count) << c.name;
        EXPECT_EQ(r.distanceSquared, c.distanceSquared) << c.name;
        EXPECT_EQ(r.facing, c.facing) << c.name;
        // With nothing visible the position holds FLT_MAX instead of a seat, so the count has to
        // be checked before the position is used.
        if (c.count == 0)
            EXPECT_EQ(r.position[0], FLT_MAX) << c.name;
    }
}

// The nearest seat 45 units away: the representative lies halfway to the
// centroid and faces halfway to the mean facing; from 50 units on it is them.
TEST(CrowdVisibility, DistantRepresentativeBlendsToTheCentroid)
{
    auto jobs = makeJobs(2);
    struct Case {
        float distance;
        float x;
        float facing;
    };
    // At 45 the blend is one half: x goes from 0 to 10 of 20, and the facing from 0 to 31.875 of
    // 63.75, the quarter turn that +z stands for.
    for (const Case& c : {Case{30, 0, 0}, Case{45, 10, 31.875f}, Case{55, 20, 63.75f}}) {
        // Seat and centroid share their z, so blending shows up in x alone.
        auto s = sectionOf({{0, 0, c.distance, 0}}, vec3(20.0f, 0.0f, c.distance), vec3(0.0f, 0.0f, 1.0f));
        paCrowdVisibility visibility(jobs.get(), {s.get()});
        visibility.kick(makeVisibilityCamera(lookingAlongZ()), 1);
        const paCrowdVisibilityResult r = visibility.getSectionResult(0);
        EXPECT_EQ(r.count, 1);
        EXPECT_NEAR(r.position[0], c.x, 1e-4f) << c.distance;
        EXPECT_NEAR(r.position[2], c.distance, 1e-4f);
        // The facing is a whole byte, so it can only come within one step of the fractional value.
        EXPECT_NEAR(float(r.facing), c.facing, 1.0f) << c.distance;
        // Measured to the blended point, the middle case would give 45 * 45 + 10 * 10 = 2125
        // instead of 2025.
        EXPECT_EQ(r.distanceSquared, c.distance * c.distance) << "the distance stays the seat's";
    }
}

// Equal distances in two chunks keep the earlier chunk's seat; counts add.
TEST(CrowdVisibility, ChunkedSectionMatchesOneJob)
{
    // The filler seats lie behind the camera. Seat 5 falls in the first job and seats 2050 and
    // 2099 in the second, so the counts to add are 1 and 2.
    std::vector<Seat> seats(2100, Seat{0.0f, 0.0f, -10.0f, 1});
    seats[5] = {4.0f, 0.0f, 20.0f, 11};
    seats[2050] = {-4.0f, 0.0f, 20.0f, 22};
    seats[2099] = {0.0f, 0.0f, 35.0f, 33};
    auto s = sectionOf(seats, vec3(0.0f, 0.0f, 20.0f));
    auto jobs = makeJobs(4);
    paCrowdVisibility visibility(jobs.get(), {s.get()});
    ASSERT_EQ(visibility.jobCount(), 2);
    const paCrowdVisibilityCamera camera = makeVisibilityCamera(lookingAlongZ());
    visibility.kick(camera, 1);
    const paCrowdVisibilityResult r = visibility.getSectionResult(0);
    const paCrowdVisibilityResult one = serial(*s, camera);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(one.count, 3);
    // Seats 5 and 2050 tie at 16 + 400 = 416, so the merge needs a strict comparison in job order,
    // whichever job finishes first.
    EXPECT_EQ(r.facing, 11);
    EXPECT_EQ(one.facing, 11);
    EXPECT_EQ(r.distanceSquared, one.distanceSquared);
    // The seat is about 20.4 units away, too near for blending, so the position is the seat's own.
    EXPECT_EQ(r.position[0], 4.0f);
}

struct Scene {
    std::vector<std::unique_ptr<CCrowdSection>> sections;
    std::vector<CCamera> cameras;
};

Scene randomScene(uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    Scene scene;
    const int32_t sectionCount = int32_t(random() % 8) + 1;
    for (int32_t i = 0; i < sectionCount; ++i) {
        // Between 0 and 5000 seats, so a section may have no job at all or up to three.
        const int32_t seats = int32_t(random() % 5001);
        std::vector<Seat> list;
        // Seats cluster like stands: a random centre, spread a few units.
        const float cx = coordinate(random), cz = coordinate(random);
        std::uniform_real_distribution<float> spread(-15.0f, 15.0f);
        for (int32_t k = 0; k < seats; ++k)
            list.push_back({cx + spread(random), std::fabs(spread(random)), cz + spread(random), uint8_t(random())});
        scene.sections.push_back(sectionOf(list, vec3(cx, 5.0f, cz),
                                           vec3(float(random() % 3) - 1.0f, 0.0f, 1.0f)));
    }
    for (int32_t i = 0; i < 6; ++i) {
        CCamera camera = lookingAlongZ();
        // C++ leaves the order of these calls open, so one seed may give different scenes with
        // different compilers. Tests should compare two computations on a scene and not expect
        // fixed values from it.
        vec3 dir(coordinate(random), coordinate(random) * 0.3f, coordinate(random));
        camera.set(vec3(coordinate(random) * 0.5f, 10.0f, coordinate(random) * 0.5f), dir, vec3(0.0f, 1.0f, 0.0f));
        camera.fov = 30.0f + float(random() % 60);
        scene.cameras.push_back(camera);
    }
    return scene;
}

// Compares exactly, the position byte by byte, because both sides run the same kernel on the same
// data. A tolerance could hide a wrong merge.
bool sameResult(const paCrowdVisibilityResult& a, const paCrowdVisibilityResult& b)
{
    return a.count == b.count && a.facing == b.facing && a.distanceSquared == b.distanceSquared &&
           std::memcmp(a.position, b.position, sizeof a.position) == 0;
}

// Results through the workers equal a serial run of the kernel, on one
// worker and on four; kicks that leave sections unread are safe and push
// no job twice.
TEST(CrowdVisibility, JobsMatchSerial)
{
    for (const int32_t workers : {1, 4}) {
        auto jobs = makeJobs(workers);
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            Scene scene = randomScene(seed);
            std::vector<CCrowdSection*> view;
            for (auto& s : scene.sections)
                view.push_back(s.get());
            paCrowdVisibility visibility(jobs.get(), view);
            std::mt19937 pick(seed);
            for (const CCamera& camera : scene.cameras) {
                const paCrowdVisibilityCamera record = makeVisibilityCamera(camera);
                visibility.kick(record, 1);
                // About every third camera is kicked again before any result is read, while the
                // first kick's jobs may still be queued or running.
                if (pick() % 3 == 0)
                    visibility.kick(record, 1); // a second kick with nothing read
                for (size_t i = 0; i < view.size(); ++i) {
                    if (pick() % 2)
                        continue; // unread sections are the case a careless kick races on
                    // The serial kernel returns the raw nearest seat, so the blend that
                    // getSectionResult includes is applied here by hand.
                    const paCrowdVisibilityResult expected =
                        blendSectionResult(serial(*view[i], record), *view[i], record.position);
                    const paCrowdVisibilityResult got = visibility.getSectionResult(int32_t(i));
                    EXPECT_TRUE(sameResult(got, expected))
                        << "workers " << workers << " seed " << seed << " section " << i << ": count " << got.count
                        << " vs " << expected.count;
                }
            }
        }
        // Each seed's visibility object has been destroyed by now, so jobs from unread sections
        // must have been finished and returned too.
        EXPECT_EQ(jobs->getFreeJobCount(), jobs->getPoolSize()) << "every job given back";
    }
}

int32_t fixedSeed() { return 99; }

// The crowd kicks only with a seating and a camera, and a disposed crowd
// kicks nothing.
TEST(CrowdVisibility, CrowdKicksWithCameraAndSeating)
{
    auto jobs = makeJobs(2);
    CCrowd crowd(nullptr, jobs.get());
    crowd.setSeedSource(&fixedSeed);
    crowd.kickVisibility(); // nothing yet
    SeatRing ring;
    ring.seats = 300;
    SeatMemory memory(ring);
    std::vector<std::unique_ptr<CCrowdSection>> sections;
    sections.push_back(buildSection(memory));
    crowd.installSeating(std::move(sections));
    // Installing a seating creates the visibility object; dispose removes it again below.
    ASSERT_NE(crowd.visibility(), nullptr);
    crowd.kickVisibility(); // no camera: nothing
    const CCamera camera = lookingAlongZ(vec3(0.0f, 5.0f, 0.0f));
    crowd.setCamera(&camera);
    crowd.kickVisibility();
    const paCrowdVisibilityResult r = crowd.visibility()->getSectionResult(0);
    EXPECT_GT(r.count, 0);
    // 1e9 is the distance reported when no seat is visible, so a smaller value shows that a real
    // seat was found.
    EXPECT_LT(r.distanceSquared, 1e9f);
    crowd.dispose();
    EXPECT_EQ(crowd.visibility(), nullptr);
    crowd.kickVisibility();
    // The crowd still exists at this point, so dispose itself has to return the jobs, not the
    // destructor.
    EXPECT_EQ(jobs->getFreeJobCount(), jobs->getPoolSize());
}

// Scripts make the crowd, read and write its properties, and get Lua errors
// for wrong arguments; a disposed crowd still answers.
TEST(CrowdAttendance, ScriptsUseTheCrowd)
{
    auto jobs = makeJobs(1);
    paAssetNotifier notifier("crowd");
    lua_State* L = sceneLuaState();
    // Lua receives plain pointers to objects this function owns, so the globals must be dropped
    // before it returns.
    luaPushObjectPointer(L, &g_CJobManagerClassInfo, jobs.get());
    lua_setglobal(L, "crowdJobs");
    luaPushObjectPointer(L, &g_CAssetNotifierClassInfo, &notifier);
    lua_setglobal(L, "crowdNotifier");
    // runLua returns an empty string on success and the error text otherwise, so the calls below
    // that must fail expect a non-empty string.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        crowd = native.CCrowd(crowdNotifier, crowdJobs)
        assert(crowd.AttendancePercentage == 0, "no seating reads 0")
        crowd.AttendancePercentage = 70
        assert(crowd.AttendancePercentage == 0, "dropped without a seating")
        assert(crowd.headCount == 0)
        assert(crowd.BoxFilter == true and crowd.debugColours == false)
        crowd.BoxFilter = false
        crowd.debugColours = true
        assert(crowd.BoxFilter == false and crowd.debugColours == true)
        crowd:setCanRender(true)
        crowd:setCamera(native.CCamera())
        local calls = 0
        crowd:iterateSections(function() calls = calls + 1 end)
        assert(calls == 0)
        crowd:dispose()
        crowd:dispose()
    )lua"), "");
    EXPECT_NE(tvtest::runLua(L, "crowd:iterateSections(5)"), "");
    EXPECT_NE(tvtest::runLua(L, "crowd:setCamera(5)"), "");
    EXPECT_NE(tvtest::runLua(L, "crowd.AttendancePercentage = 'many'"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CCrowd(5, 6)"), "");
    // Collects the crowd while the job manager and notifier still exist. The second pass frees
    // what the first one only finalised.
    ASSERT_EQ(tvtest::runLua(L, "crowd = nil crowdJobs = nil crowdNotifier = nil collectgarbage() collectgarbage()"), "");
}

} // namespace
