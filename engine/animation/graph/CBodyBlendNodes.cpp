/*
 * Implements the weight and priority cross-fade once for two, three and four inputs. Weights drive
 * the flow: collect uses them to switch inputs off, and writeState leaves out the state of an
 * input whose weight byte is 0. readState takes the same bytes in the same order, so both ends
 * need the same inputs wired. It blends this node's weights and priorities after the inputs have
 * read theirs.
 */
#include "engine/animation/graph/CBodyBlendNodes.h"

#include <cstring>

namespace {

// The header, then the weights and the priorities, in whole 16-byte rows.
constexpr int32_t crossFadeBlockBytes(int32_t inputs) { return 16 + ((8 * inputs + 15) & ~15); }

bool readStateI8(paByteStream& stream, int8_t* out)
{
    uint8_t b;
    if (!readStateU8(stream, &b))
        return false;
    *out = int8_t(b);
    return true;
}

int8_t priorityByte(int32_t priority)
{
    // Clamping keeps a large value from changing sign in the cast: 200 is sent as 127.
    return int8_t(priority < -128 ? -128 : priority > 127 ? 127 : priority);
}

} // namespace

template <int32_t N>
void* paCrossFadeNode<N>::buildParameterBlock(const CAnimationProvider*, paAnimationScratch* scratch,
                                              int32_t* size) const
{
    // Two inputs give a 32-byte block. Three need 24 bytes of parameters, rounded to 32, so three
    // and four both give 48.
    paParameterBlockHeader* block = allocParameterBlock(scratch, crossFadeBlockBytes(N), 0);
    if (!block) {
        *size = -1;
        return nullptr;
    }
    uint8_t* p = blockParameters(block);
    std::memcpy(p, m_weights, sizeof(m_weights));
    std::memcpy(p + sizeof(m_weights), m_priorities, sizeof(m_priorities));
    *size = crossFadeBlockBytes(N);
    return block;
}

template <int32_t N>
void paCrossFadeNode<N>::collect(paAnimationNodeList& list, int32_t flags)
{
    list.append(this, isCollectActive(flags));
    // An input at weight 0 is still visited, but it and the nodes below it are passed an inactive
    // flag.
    for (int32_t i = 0; i < N; ++i)
        if (m_inputs[i])
            m_inputs[i]->collect(list, withCollectActive(flags, isCollectActive(flags) && m_weights[i] > 0.0f));
}

template <int32_t N>
void paCrossFadeNode<N>::writeState(paByteStream& stream) const
{
    for (int32_t i = 0; i < N; ++i) {
        // The byte decides, not the float, because the reader sees only the byte: 0.003 is sent as
        // 0, and no input state may follow it.
        const uint8_t w = weightByte(m_weights[i]);
        writeStateU8(stream, w);
        writeStateU8(stream, uint8_t(priorityByte(m_priorities[i])));
        if (w != 0 && m_inputs[i])
            m_inputs[i]->writeState(stream);
    }
}

template <int32_t N>
void paCrossFadeNode<N>::readState(paByteStream& stream, CAnimationStateBlend& blend,
                                   const CAnimationProvider* provider)
{
    float factor = blend.factor;
    uint8_t discontinuity = blend.discontinuity;
    uint8_t weights[N] = {};
    int8_t priorities[N] = {};
    bool complete = true;
    for (int32_t i = 0; i < N; ++i) {
        // Each input reads with its own copy, so a discontinuity in one does not reach the next.
        // The caller gets the lowest factor and the combined flag, while the weights below are
        // blended under the caller's original values.
        CAnimationStateBlend copy = blend;
        if (!readStateU8(stream, &weights[i]) || !readStateI8(stream, &priorities[i])) {
            complete = false;
            break;
        }
        if (m_inputs[i]) {
            if (weights[i] == 0)
                m_inputs[i]->markStateAbsent();
            else
                m_inputs[i]->readState(stream, copy, provider);
        }
        factor = copy.factor < factor ? copy.factor : factor;
        discontinuity |= copy.discontinuity;
    }
    // A short stream is a discontinuity: the node keeps its own state.
    if (complete && !blend.discontinuity && blend.factor != 0.0f) {
        const float a = blend.factor;
        for (int32_t i = 0; i < N; ++i) {
            const float v = float(weights[i]) / 255.0f;
            const int32_t n = priorities[i];
            const int32_t s = m_priorities[i];
            if (a == 1.0f) {
                m_weights[i] = v;
                m_priorities[i] = n;
            } else if (s == kAbsentPriority && n != kAbsentPriority) {
                // An input that was absent fades in from nothing: an incoming weight of 0.8 at
                // factor 0.25 starts at 0.2, and the priority is taken whole.
                m_weights[i] = v * a;
                m_priorities[i] = n;
            } else if (n == kAbsentPriority && s != kAbsentPriority) {
                // An input the sender marks absent fades out: 0.8 at factor 0.25 becomes 0.6. Its
                // priority drops by 32 on each such read, sinking it below the others.
                m_weights[i] = m_weights[i] * (1.0f - a);
                m_priorities[i] = s - 32;
            } else {
                m_weights[i] = blendReplicatedValue(blend, m_weights[i], v);
                if (s != kAbsentPriority)
                    m_priorities[i] = n;
            }
        }
    }
    if (!complete)
        discontinuity = 1;
    // Written back last, because blendReplicatedValue above still reads the caller's values.
    blend.factor = factor;
    blend.discontinuity = discontinuity;
}

template <int32_t N>
void paCrossFadeNode<N>::markStateAbsent()
{
    // The weights stay as they are; the next accepted read with a present priority replaces them.
    for (int32_t i = 0; i < N; ++i)
        m_priorities[i] = kAbsentPriority;
    for (CAnimationNode* input : m_inputs)
        if (input)
            input->markStateAbsent();
}

template <int32_t N>
void paCrossFadeNode<N>::propagateDepth(int32_t depth)
{
    for (CAnimationNode* input : m_inputs)
        if (input)
            input->propagateDepth(depth + 1);
}

// The header declares these instantiations extern, and the method bodies exist only here, so
// another input count needs a line in both places.
template class paCrossFadeNode<2>;
template class paCrossFadeNode<3>;
template class paCrossFadeNode<4>;
