#pragma once
// FrameTrace: what a frame drew, decoded from the recording (headless)
// device's log at the level of the render interface. While a trace lives it
// observes the render interface's draws (PDrawObserver), so each device draw
// is tied to the shader group, pass and render instance that made it; the
// device's own log gives the targets, viewport, scissor and the render
// states in force.
//
//   tvtest::render::FrameTrace trace(backEnd, device); // starts the log afresh
//   trace.name(texture, "sceneColour");                // names targets by texture
//   ... draw ...
//   for (const FrameTrace::Draw& d : trace.draws())
//       d.group, d.pass, d.instance, d.colour[0].name / width / height / format, d.depth,
//       d.viewport, d.scissor, d.state(gfx::RenderState::AlphaBlendEnable), d.marker
//   trace.clears()      every clear with its targets, colour, depth and stencil
//   trace.markers()     the device's marker events
//   trace.groups()      the group of each draw, in order ("" outside any group)
//   isSubsequence(trace.groups(), {"a", "b"})  // tests assert orders, not whole traces
//
// Constant writes are kept in each draw's record (d.record->pixelConstants).
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "platform/gfx/device.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tvtest::render {

struct TraceTarget {
    std::string name; // "" when unnamed; "-" for no target
    uint32_t width = 0, height = 0;
    plat::gfx::Format format = plat::gfx::Format::Unknown;
    const plat::gfx::Surface* surface = nullptr;
    bool bound() const { return surface != nullptr; }
};

class FrameTrace final : public PDrawObserver {
public:
    struct Draw {
        std::string group; // "" for a draw outside any shader group
        int32_t pass = -1;
        const PRenderInstance* instance = nullptr;
        const PShaderInstance* material = nullptr;
        TraceTarget colour[plat::gfx::kTargetCount];
        TraceTarget depth;
        plat::gfx::Viewport viewport{};
        plat::gfx::Rect scissor{};
        uint32_t states[uint32_t(plat::gfx::RenderState::Count)] = {};
        std::string marker;
        const plat::gfx::DrawRecord* record = nullptr;

        uint32_t state(plat::gfx::RenderState s) const { return states[uint32_t(s)]; }
    };
    struct Clear {
        uint32_t flags = 0;
        uint32_t colour = 0; // A8R8G8B8
        float depth = 0;
        uint32_t stencil = 0;
        TraceTarget colourTargets[plat::gfx::kTargetCount];
        TraceTarget depthTarget;
        plat::gfx::Viewport viewport{};
        size_t drawsBefore = 0; // the draws of the trace that came first
    };

    FrameTrace(PRenderInterface* renderInterface, plat::gfx::Device* device)
        : m_renderInterface(renderInterface), m_device(device)
    {
        m_renderInterface->setDrawObserver(this);
        restart();
    }
    ~FrameTrace() { m_renderInterface->setDrawObserver(nullptr); }
    FrameTrace(const FrameTrace&) = delete;
    FrameTrace& operator=(const FrameTrace&) = delete;

    // Forgets what was recorded; the states in force now are the baseline.
    void restart()
    {
        m_device->recorder().clear();
        m_attributions.clear();
        for (uint32_t i = 0; i < uint32_t(plat::gfx::RenderState::Count); ++i)
            m_baseline[i] = m_device->getRenderState(plat::gfx::RenderState(i));
    }

    void name(const PTexture* texture, const std::string& label)
    {
        if (texture && texture->getDeviceTexture())
            m_names[texture->getDeviceTexture()] = label;
    }
    void name(const plat::gfx::Texture* texture, const std::string& label) { m_names[texture] = label; }
    void nameSurface(const plat::gfx::Surface* surface, const std::string& label) { m_surfaceNames[surface] = label; }

    std::vector<Draw> draws() const
    {
        const plat::gfx::Recorder& r = m_device->recorder();
        std::vector<Draw> out;
        out.reserve(r.draws().size());
        uint32_t states[uint32_t(plat::gfx::RenderState::Count)];
        std::copy(std::begin(m_baseline), std::end(m_baseline), states);
        size_t nextState = 0;
        for (size_t k = 0; k < r.draws().size(); ++k) {
            const plat::gfx::DrawRecord& record = r.draws()[k];
            for (; nextState < r.states().size() && r.states()[nextState].sequence < record.sequence; ++nextState) {
                const plat::gfx::StateWrite& w = r.states()[nextState];
                if (w.kind == plat::gfx::StateWrite::Kind::Render && w.state < uint32_t(plat::gfx::RenderState::Count))
                    states[w.state] = w.value;
            }
            Draw d;
            auto found = m_attributions.find(k);
            if (found != m_attributions.end()) {
                const Attribution& a = found->second;
                d.material = a.material;
                d.pass = a.pass;
                d.instance = a.instance;
                const PShaderGroup* g = a.material ? a.material->getShaderGroup() : nullptr;
                d.group = g && g->getId() ? g->getId() : "";
            }
            for (uint32_t t = 0; t < plat::gfx::kTargetCount; ++t)
                d.colour[t] = target(record.targets[t]);
            d.depth = target(record.depth);
            d.viewport = record.viewport;
            d.scissor = record.scissor;
            std::copy(std::begin(states), std::end(states), d.states);
            d.marker = std::string(record.markerPath.begin(), record.markerPath.end());
            d.record = &record;
            out.push_back(std::move(d));
        }
        return out;
    }

    std::vector<Clear> clears() const
    {
        const plat::gfx::Recorder& r = m_device->recorder();
        std::vector<Clear> out;
        size_t draw = 0;
        for (const plat::gfx::ClearRecord& c : r.clears()) {
            while (draw < r.draws().size() && r.draws()[draw].sequence < c.sequence)
                ++draw;
            Clear made;
            made.flags = c.flags;
            made.colour = c.colour;
            made.depth = c.depth;
            made.stencil = c.stencil;
            for (uint32_t t = 0; t < plat::gfx::kTargetCount; ++t)
                made.colourTargets[t] = target(c.targets[t]);
            made.depthTarget = target(c.depth24);
            made.viewport = c.viewport;
            made.drawsBefore = draw;
            out.push_back(made);
        }
        return out;
    }
    const std::vector<plat::gfx::MarkerEvent>& markers() const { return m_device->recorder().markers(); }

    std::vector<std::string> groups() const
    {
        std::vector<std::string> out;
        for (const Draw& d : draws())
            out.push_back(d.group);
        return out;
    }
    // The draws that wrote the named colour target 0.
    std::vector<Draw> drawsInto(const std::string& targetName) const
    {
        std::vector<Draw> out;
        for (Draw& d : draws())
            if (d.colour[0].name == targetName)
                out.push_back(std::move(d));
        return out;
    }

    // PDrawObserver
    void drawBegins(const PShaderInstance* material, int32_t pass, const PRenderInstance* instance) override
    {
        m_pending = Attribution{material, pass, instance};
        m_pendingFirst = m_device->recorder().drawCount();
    }
    void drawEnds() override
    {
        for (uint64_t k = m_pendingFirst; k < m_device->recorder().drawCount(); ++k)
            m_attributions[k] = m_pending;
    }

private:
    struct Attribution {
        const PShaderInstance* material = nullptr;
        int32_t pass = -1;
        const PRenderInstance* instance = nullptr;
    };

    TraceTarget target(const plat::gfx::Surface* surface) const
    {
        TraceTarget t;
        t.surface = surface;
        if (!surface) {
            t.name = "-";
            return t;
        }
        t.width = surface->desc().width;
        t.height = surface->desc().height;
        t.format = surface->desc().format;
        auto named = m_surfaceNames.find(surface);
        if (named != m_surfaceNames.end()) {
            t.name = named->second;
        } else if (surface->container()) {
            auto byTexture = m_names.find(surface->container());
            if (byTexture != m_names.end())
                t.name = byTexture->second;
        }
        return t;
    }

    PRenderInterface* m_renderInterface;
    plat::gfx::Device* m_device;
    uint32_t m_baseline[uint32_t(plat::gfx::RenderState::Count)] = {};
    std::map<uint64_t, Attribution> m_attributions;
    Attribution m_pending;
    uint64_t m_pendingFirst = 0;
    std::map<const plat::gfx::Texture*, std::string> m_names;
    std::map<const plat::gfx::Surface*, std::string> m_surfaceNames;
};

// Whether `part` occurs in `whole` in order (not necessarily adjacent).
template <class T>
bool isSubsequence(const std::vector<T>& whole, const std::vector<T>& part)
{
    size_t at = 0;
    for (const T& item : whole)
        if (at < part.size() && item == part[at])
            ++at;
    return at == part.size();
}

} // namespace tvtest::render
