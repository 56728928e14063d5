#include "platform/gfx/recorder.h"

#include <utility>

namespace plat::gfx {

void Recorder::clear()
{
    m_draws.clear();
    m_states.clear();
    m_markers.clear();
    m_drawCount = 0;
    m_stateCount = 0;
}

void Recorder::addDraw(DrawRecord&& record)
{
    ++m_drawCount;
    if (!m_countOnly)
        m_draws.push_back(std::move(record));
}

void Recorder::addState(const StateWrite& write)
{
    ++m_stateCount;
    if (!m_countOnly)
        m_states.push_back(write);
}

void Recorder::addMarker(MarkerEvent&& event)
{
    if (!m_countOnly)
        m_markers.push_back(std::move(event));
}

std::vector<uint32_t> Recorder::renderWrites(RenderState state) const
{
    std::vector<uint32_t> values;
    for (const StateWrite& write : m_states)
        if (write.kind == StateWrite::Kind::Render && write.state == uint32_t(state))
            values.push_back(write.value);
    return values;
}

std::vector<uint32_t> Recorder::samplerWrites(uint32_t sampler, SamplerState state) const
{
    std::vector<uint32_t> values;
    for (const StateWrite& write : m_states)
        if (write.kind == StateWrite::Kind::Sampler && write.sampler == sampler && write.state == uint32_t(state))
            values.push_back(write.value);
    return values;
}

} // namespace plat::gfx
