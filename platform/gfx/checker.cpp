/*
 * Keeps account of graphics objects and reports misuse of them. adopt numbers an object and puts
 * it on the live list; retire drops its storage and moves it to a bounded queue, where it stays in
 * memory so that checkAlive can still recognise a late use. Reports go to the installed handler or
 * to standard error. releaseAll reports what is still alive and empties both lists; the destructor
 * runs it too. m_mutex guards the lists, the serial counter and the retire listener.
 */
#include "platform/gfx/checker.h"

#include "platform/gfx/resources.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace plat::gfx {

// The switch has no default, so a compiler can warn when a new violation has no name here; "?" is
// left for values outside the enumeration.
const char* violationName(Violation violation)
{
    switch (violation) {
    case Violation::DoubleLock: return "DoubleLock";
    case Violation::UnlockNotLocked: return "UnlockNotLocked";
    case Violation::LockNotAllowed: return "LockNotAllowed";
    case Violation::DrawOutsideScene: return "DrawOutsideScene";
    case Violation::DrawWithoutDeclaration: return "DrawWithoutDeclaration";
    case Violation::DrawWithoutShaders: return "DrawWithoutShaders";
    case Violation::IndexOutsideBuffer: return "IndexOutsideBuffer";
    case Violation::IndexOutsideStream: return "IndexOutsideStream";
    case Violation::SampledWhileTarget: return "SampledWhileTarget";
    case Violation::UseAfterRelease: return "UseAfterRelease";
    case Violation::LiveObjectAtRelease: return "LiveObjectAtRelease";
    case Violation::NestedScene: return "NestedScene";
    case Violation::EndSceneWithoutBegin: return "EndSceneWithoutBegin";
    case Violation::EndEventWithoutBegin: return "EndEventWithoutBegin";
    case Violation::InvalidArgument: return "InvalidArgument";
    case Violation::LockedWhileDrawn: return "LockedWhileDrawn";
    case Violation::LiveDefaultPoolAtReset: return "LiveDefaultPoolAtReset";
    }
    return "?";
}

namespace {

const char* objectKindName(Object::Kind kind)
{
    switch (kind) {
    case Object::Kind::VertexBuffer: return "VertexBuffer";
    case Object::Kind::IndexBuffer: return "IndexBuffer";
    case Object::Kind::Declaration: return "VertexDeclaration";
    case Object::Kind::VertexShader: return "VertexShader";
    case Object::Kind::PixelShader: return "PixelShader";
    case Object::Kind::Surface: return "Surface";
    case Object::Kind::Texture: return "Texture";
    }
    return "?";
}

// One line of the live-object reports: kind, serial and count.
std::string describeObject(const Object* object)
{
    char line[96];
    snprintf(line, sizeof(line), "%s #%u refs %u", objectKindName(object->kind()), object->serial(),
             object->refCount());
    return line;
}

} // namespace

Tracker::~Tracker() { releaseAll(); }

void Tracker::setHandler(ViolationHandler handler, void* user)
{
    // With a null handler, reports go to standard error again.
    m_handler = handler;
    m_user = user;
}

// Formats like printf and cuts the text at 511 characters. The message is a local buffer, so a
// handler that wants to keep it must copy it. The violation is counted whether or not a handler is
// set.
void Tracker::report(Violation violation, const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    ++m_violations;
    if (m_handler)
        m_handler(m_user, violation, message);
    else
        fprintf(stderr, "gfx: %s: %s\n", violationName(violation), message);
}

// True means the call may go on, and a null object passes as well. It reads the object, so it
// works only while a released one still waits in the retired queue.
bool Tracker::checkAlive(const Object* object, const char* call)
{
    if (!object || !object->isReleased())
        return true;
    report(Violation::UseAfterRelease, "%s: %s #%u used after its release", call, objectKindName(object->kind()),
           object->serial());
    return false;
}

void Tracker::adopt(Object* object)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Serials follow the order of adoption and are not reused, so a report line stays unambiguous
    // even when an address is used again.
    object->m_serial = m_nextSerial++;
    m_live.push_back(object);
}

void Tracker::setRetireListener(RetireListener listener, void* user)
{
    // Both are changed under the lock, so retire cannot pair one listener with another's user
    // pointer.
    std::lock_guard<std::mutex> hold(m_mutex);
    m_retireListener = listener;
    m_retireUser = user;
}

void Tracker::retire(Object* object)
{
    object->releaseStorage();
    Object* freed = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        auto at = std::find(m_live.begin(), m_live.end(), object);
        if (at != m_live.end())
            m_live.erase(at);
        m_retired.push_back(object);
        // The listener runs with m_mutex held, and the mutex is not recursive: it must not call
        // back into tracker methods that lock, such as liveCount.
        if (m_retireListener)
            m_retireListener(m_retireUser, object->serial());
        // The queue holds at most kRetiredKept objects; one more pushes out the oldest, which is
        // deleted after the lock is dropped so that its destructor does not run under it.
        if (m_retired.size() > kRetiredKept) {
            freed = m_retired.front();
            m_retired.pop_front();
        }
    }
    delete freed;
}

std::vector<std::string> Tracker::liveObjects() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    std::vector<std::string> lines;
    for (const Object* object : m_live)
        lines.push_back(describeObject(object));
    return lines;
}

// Like liveObjects, limited to the default pool. except is compared by address and left out; null
// leaves nothing out.
std::vector<std::string> Tracker::liveDefaultPoolObjects(const Object* except) const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    std::vector<std::string> lines;
    for (const Object* object : m_live) {
        if (object != except && object->inDefaultPool())
            lines.push_back(describeObject(object));
    }
    return lines;
}

size_t Tracker::liveCount() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_live.size();
}

void Tracker::releaseAll()
{
    // liveObjects returns finished strings and has released the lock by now, so the handler called
    // by report may use the tracker.
    for (const std::string& line : liveObjects())
        report(Violation::LiveObjectAtRelease, "%s still alive at the device's release", line.c_str());
    std::vector<Object*> live;
    std::deque<Object*> retired;
    {
        // Both lists are emptied under the lock and deleted from outside it. A second call finds
        // them empty and reports nothing, so the destructor may follow an explicit call.
        std::lock_guard<std::mutex> hold(m_mutex);
        live.swap(m_live);
        retired.swap(m_retired);
    }
    // Surfaces of textures go with their texture.
    for (Object* object : live)
        if (!(object->kind() == Object::Kind::Surface && static_cast<Surface*>(object)->container()))
            delete object;
    for (Object* object : retired)
        if (!(object->kind() == Object::Kind::Surface && static_cast<Surface*>(object)->container()))
            delete object;
}

} // namespace plat::gfx
