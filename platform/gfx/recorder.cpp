/*
 * Appends draws, state writes, markers and clears to separate logs, stamping each from one shared
 * counter so the logs can be merged back into call order. Count-only mode drops the entry but
 * still uses up its number. The write queries scan the state log, so they miss whatever came
 * before the last clear or during count-only mode.
 */
#include "platform/gfx/recorder.h"

#include <utility>

namespace plat::gfx {

// m_sequence keeps running, so entries logged after a clear still number higher than those a
// reader copied before it.
void Recorder::clear()
{
    m_draws.clear();
    m_states.clear();
    m_markers.clear();
    m_clears.clear();
    m_drawCount = 0;
    m_stateCount = 0;
}

void Recorder::addDraw(DrawRecord&& record)
{
    ++m_drawCount;
    record.sequence = m_sequence++;
    if (!m_countOnly)
        m_draws.push_back(std::move(record));
}

void Recorder::addState(const StateWrite& write)
{
    ++m_stateCount;
    if (!m_countOnly) {
        m_states.push_back(write);
        m_states.back().sequence = m_sequence;
    }
    ++m_sequence;
}

void Recorder::addMarker(MarkerEvent&& event)
{
    event.sequence = m_sequence++;
    if (!m_countOnly)
        m_markers.push_back(std::move(event));
}

void Recorder::addClear(const ClearRecord& record)
{
    if (!m_countOnly) {
        m_clears.push_back(record);
        m_clears.back().sequence = m_sequence;
    }
    ++m_sequence;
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
