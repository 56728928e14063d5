#include "game/fielding/knowledge/paKnowledgeKernel.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/ids/CIdList.h"
#include "game/fielding/knowledge/CKnowledgeBuffer.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"

bool knowledgeRuleFlag(const CRuleDict& rules, const char* name)
{
    bool value = false;
    rules.tryGetBool(name, &value);
    return value;
}

uint8_t knowledgeRuleId(const CRuleDict& rules, const char* name)
{
    uint8_t id = CRuleDict::kNoId;
    rules.getId(name, &id);
    return id;
}

float knowledgeRuleNumber(const CRuleDict& rules, const char* name, float fallback)
{
    float value = fallback;
    rules.getFloat(name, &value);
    return value;
}

int32_t knowledgeRuleInt(const CRuleDict& rules, const char* name, int32_t fallback)
{
    int32_t value = fallback;
    rules.getInt(name, &value);
    return value;
}

int32_t knowledgeFieldingSideIndex(const CRuleDict& rules)
{
    const int32_t side = knowledgeRuleInt(rules, "fieldingSide", 0);
    return side == 1 || side == 2 ? side - 1 : -1;
}

bool knowledgeBufferRoom(const paKernelArgs& args, const CJobBuffer& b, const char* what)
{
    return args.headerRoom(b, CKnowledgeBuffer::kHeaderSize, what);
}

bool knowledgeBufferArg(const paKernelArgs& args, const CJobBuffer& b, const char* what)
{
    const CKnowledgeBuffer& buffer = *static_cast<const CKnowledgeBuffer*>(b.data);
    if (buffer.capacity < 0 || buffer.capacity > CKnowledgeBuffer::kMaxCapacity || buffer.used < 0 ||
        buffer.used > buffer.capacity)
        return args.fault()->set("%s: %s has a bad header (used %d, capacity %d)", args.jobName(), what, buffer.used,
                                 buffer.capacity);
    return args.statedSize(b, CKnowledgeBuffer::totalSize(buffer.capacity), what);
}

bool knowledgeIdListArg(const paKernelArgs& a, const CJobBuffer& b, const char* what)
{
    const CIdList& list = *static_cast<const CIdList*>(b.data);
    if (list.count < 0 || list.count > kIdCount)
        return a.fault()->set("%s: %s holds %d ids", a.jobName(), what, list.count);
    return true;
}

uint8_t knowledgeListedId(const CJobBuffer& b, int64_t i)
{
    const CIdList& list = *static_cast<const CIdList*>(b.data);
    return i >= 0 && i < list.count ? list.ids[i] : kNoId;
}

bool knowledgeSideListsArg(const paKernelArgs& a, const CJobBuffer& b, const char* what)
{
    if (!a.sidePair(b, CIdList::kFetchSize, what))
        return false;
    for (int32_t side = 0; side < 2; ++side) {
        const auto& list = knowledgeSideElement<const CIdList>(b, side);
        if (list.count < 0 || list.count > kIdCount)
            return a.fault()->set("%s: side %d's list holds %d ids", a.jobName(), side + 1, list.count);
    }
    return true;
}
