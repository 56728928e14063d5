#pragma once
// The stadium crowd: seat sections of the seating model, their occupancy
// from the attendance, and the per-frame visibility work the impostor
// images are oriented by. The frame renderer kicks the visibility during a
// view's set-up and calls the render pass in its pass list.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sceneasset/crowd/ICrowdFrame.h"

#include <cstdint>
#include <memory>
#include <vector>

class CJobManager;
class paAssetNotifier;
class paCrowdVisibility;
struct CCamera;
struct CCrowdSection;

class CCrowd final : public ICrowdFrame {
public:
    static constexpr int32_t kHeadCountWhileLoading = 50000;
    using SeedSource = int32_t (*)();

    CCrowd(paAssetNotifier* notifier, CJobManager* jobs);
    ~CCrowd() override;
    CCrowd(const CCrowd&) = delete;
    CCrowd& operator=(const CCrowd&) = delete;

    // A seating whose model is still loading: attendance is stored, not applied.
    void beginSeating();
    // Its model has loaded: the sections in walk order become the crowd's,
    // the stored attendance applies and the visibility work is made.
    void installSeating(std::vector<std::unique_ptr<CCrowdSection>> sections);
    bool hasSeating() const { return m_seating; }
    bool isSeatingLoaded() const { return m_loaded; }
    // The notifier the seating and source models report their loading through.
    paAssetNotifier* notifier() const { return m_notifier; }

    // The percentage as last set (not clamped); 0 without a seating.
    int32_t attendance() const { return m_seating ? m_attendance : 0; }
    // Applies the attendance rule; dropped without a seating.
    void setAttendance(int32_t percentage);
    int32_t headCount() const { return m_seating ? m_headCount : 0; }

    int32_t sectionCount() const { return int32_t(m_sections.size()); }
    CCrowdSection& section(int32_t index) { return *m_sections[size_t(index)]; }
    paCrowdVisibility* visibility() { return m_visibility.get(); }
    // Every how many seats of all sections a flag stands (0: no seats).
    int32_t flagStep() const;

    bool boxFilter = true;
    bool debugColours = false;
    bool canRender = false;
    void setCamera(const CCamera* camera) { m_camera = camera; }
    // Each occupancy rewrite seeds its generator from this (the clock by default).
    void setSeedSource(SeedSource source) { m_seedSource = source; }

    void kickVisibility() override;
    void renderPass(CRenderInterface* renderInterface) override;
    // Lets go of the seating, its sections and their visibility work; the
    // frame operations do nothing afterwards.
    void dispose();

private:
    paAssetNotifier* m_notifier;
    CJobManager* m_jobs;
    const CCamera* m_camera = nullptr;
    std::vector<std::unique_ptr<CCrowdSection>> m_sections;
    std::unique_ptr<paCrowdVisibility> m_visibility;
    SeedSource m_seedSource;
    int32_t m_attendance = 100;
    int32_t m_headCount = kHeadCountWhileLoading;
    bool m_seating = false;
    bool m_loaded = false;
    bool m_atlasLogged = false;
};

PA_LUA_CLASS(CCrowd, g_CCrowdClassInfo);
extern int32_t g_CCrowdRegistration;
void luaRegisterCCrowd(paLuaTableScope& scope);
