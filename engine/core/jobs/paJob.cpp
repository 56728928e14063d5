#include "engine/core/jobs/paJob.h"

#include "engine/core/paFatal.h"
#include "platform/sys/atomic.h"
#include "platform/sys/thread.h"

#include <cstring>

void CJob::reset()
{
    entry = nullptr;
    name = nullptr;
    memset(params, 0, sizeof params);
    memset(inputs, 0, sizeof inputs);
    memset(outputs, 0, sizeof outputs);
    paramCount = 0;
    inputCount = 0;
    inputBlocks = 0;
    outputCount = 0;
    plat::interlockedExchange(&state, kReset);
}

void CJob::setType(const paJobType* type)
{
    entry = type->entry;
    name = type->name;
    paramCount = 0;
}

void CJob::setTypeWithParams(const paJobType* type, const paJobWord* words, int32_t n)
{
    if (n < 0 || n > kMaxParams)
        paFatal("job \"%s\": %d parameter words (at most %d)", type->name, n, kMaxParams);
    setType(type);
    for (int32_t i = 0; i < n; ++i)
        params[i] = words[i];
    paramCount = uint8_t(n);
}

void CJob::setTypeWithParam(const paJobType* type, paJobWord param)
{
    setTypeWithParams(type, &param, 1);
}

void CJob::setTypeWith3Params(const paJobType* type, paJobWord a, paJobWord b, paJobWord c)
{
    const paJobWord words[3] = {a, b, c};
    setTypeWithParams(type, words, 3);
}

void CJob::addParam(paJobWord param)
{
    if (paramCount >= kMaxParams)
        paFatal("job \"%s\": a fifth parameter word", name ? name : "");
    params[paramCount++] = param;
}

void CJob::setParam(int32_t index, paJobWord param)
{
    if (index < 0 || index >= kMaxParams)
        paFatal("job \"%s\": parameter word %d out of range", name ? name : "", index);
    params[index] = param;
}

paJobWord CJob::getParam(int32_t index) const
{
    if (index < 0 || index >= kMaxParams)
        paFatal("job \"%s\": parameter word %d out of range", name ? name : "", index);
    return params[index];
}

int32_t CJob::countInputBlocks(int32_t size)
{
    const int64_t padded = (int64_t(size) + 15) & ~int64_t(15);
    return int32_t((padded + kInputBlockSize - 1) / kInputBlockSize);
}

int32_t CJob::addInput(void* data, int32_t size)
{
    if (size < 0 || inputCount >= kMaxInputs)
        return -1;
    const int32_t blocks = countInputBlocks(size);
    if (blocks + inputBlocks > kMaxInputBlocks)
        return -1;
    inputBlocks = uint8_t(inputBlocks + blocks);
    inputs[inputCount] = CJobBuffer{size, data};
    return inputCount++;
}

int32_t CJob::reserveInput(int32_t size)
{
    return addInput(nullptr, size);
}

void* CJob::setInput(int32_t index, void* data)
{
    if (index < 0 || index >= kMaxInputs)
        paFatal("job \"%s\": input %d out of range", name ? name : "", index);
    inputs[index].data = data;
    return data;
}

int32_t CJob::addOutput(void* data, int32_t size)
{
    if (outputCount >= kMaxOutputs)
        return -1;
    outputs[outputCount] = CJobBuffer{size, data};
    return outputCount++;
}

int32_t CJob::reserveOutput(int32_t size)
{
    return addOutput(nullptr, size);
}

void CJob::waitJob() const
{
    while (getState() == kInFlight)
        plat::yieldThread();
}

int32_t CJob::getState() const
{
    return plat::atomicLoad(&state);
}
