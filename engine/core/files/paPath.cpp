/*
 * Joins path texts and takes them apart; both splits only look for their separator and leave the
 * cutting to splitAt.
 */
#include "engine/core/files/paPath.h"

#include <cstring>

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

void splitAt(paPathText& head, paPathText& tail, const char* p, const char* at)
{
    if (!at) {
        head.assign(p);
        tail.clear();
        return;
    }
    // The separator itself is dropped: "a/b/c" gives "a" and "b/c" from the front, "a/b" and "c"
    // from the back. Since head is written before tail is read, p must not lie in head's storage.
    head.clear();
    head.appendChars(p, int32_t(at - p));
    tail.assign(at + 1);
}

} // namespace

void pathJoin(paPathText& out, const char* a, const char* b)
{
    out.assign(a);
    out.appendPath(b, '/');
}

void pathSplit(paPathText& head, paPathText& tail, const char* p)
{
    const char* at = p;
    while (*at && !isSeparator(*at))
        ++at;
    splitAt(head, tail, p, *at ? at : nullptr);
}

void pathSplitReverse(paPathText& head, paPathText& tail, const char* p)
{
    const char* at = nullptr;
    for (const char* c = p; *c; ++c) {
        if (isSeparator(*c))
            at = c;
    }
    splitAt(head, tail, p, at);
}

void pathExtension(paPathText& out, const char* p)
{
    const char* dot = strrchr(p, '.');
    out.assign(dot ? dot + 1 : p);
}
