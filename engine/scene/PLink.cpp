/*
 * Turns a textual link into a pointer by calling through one shared function table, which an
 * installed service replaces as a whole. Until then a built-in fallback settles what it can at
 * once and queues nothing.
 */
#include "engine/scene/PLink.h"

#include "engine/scene/PDatabase.h"
#include "engine/scene/PElementTypes.h"

namespace {

// Without the resolver: a text clears a link or names an object already in
// the holder's database.
PResult requestLinkAtOnce(PObject* holder, PLink& link, const char* text)
{
    if (!text || !text[0]) {
        link.setTarget(nullptr);
        return kPOk;
    }
    if (text[0] == '#' && holder->getDatabase()) {
        if (PObject* target = holder->getDatabase()->findObject(text + 1)) {
            if (!target->isKindOf(link.targetType()))
                return kPWrongType;
            link.setTarget(target);
            return kPOk;
        }
    }
    // An id that the database lacks ends here too; only a found object can give kPWrongType.
    return kPUnsupported;
}

// The last three entries start null, so they need a test before a call.
PLinkService s_linkService = {&requestLinkAtOnce, nullptr, nullptr, nullptr};

} // namespace

const PElementType* PLink::targetType() const
{
    return &PTypes::XXX;
}

void setLinkService(const PLinkService& service)
{
    s_linkService = service;
    if (!s_linkService.request)
        s_linkService.request = &requestLinkAtOnce;
}

const PLinkService& linkService()
{
    return s_linkService;
}
