/*
 * Builds the list of display sizes by asking an enumerator for mode after mode, keeping those in
 * range and leaving out repeats. The shared list is filled from the platform's enumeration on its
 * first use. Lookups clamp the index, so a caller gets a usable size even from an empty list.
 */
#include "engine/render/display/paDisplayModeList.h"

#include "platform/sys/crash.h"
#include "platform/win/display.h"

paDisplayModeList::paDisplayModeList(Enumerator enumerate) : m_sizes(-1)
{
    plat::win::DisplayModeInfo mode;
    for (int index = 0; enumerate(index, &mode); ++index) {
        if (mode.height < 600 || mode.height > 4096 || mode.width > 3000 || contains(mode.width, mode.height))
            continue;
        // A null from pushBack leaves this size out and the walk goes on.
        if (paDisplaySize* size = m_sizes.pushBack())
            *size = {mode.width, mode.height};
    }
}

const paDisplayModeList& paDisplayModeList::primary()
{
    static const paDisplayModeList list(plat::win::enumDisplayMode);
    return list;
}

paDisplaySize paDisplayModeList::get(int32_t index) const
{
    const int32_t count = m_sizes.getCount();
    if (count == 0) {
        plat::debugOutput("EnumDisplaySettings failed!\n");
        return {1280, 720};
    }
    // Below 0 is clamped too: an index from outside must never read before the list.
    return m_sizes[index < 0 ? 0 : index >= count ? count - 1 : index];
}

bool paDisplayModeList::contains(int32_t width, int32_t height) const
{
    for (const paDisplaySize& size : m_sizes) {
        if (size.width == width && size.height == height)
            return true;
    }
    return false;
}
