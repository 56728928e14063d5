/*
 * Waits for the lead user's online sign-in, reads the title text into a buffer and turns it into
 * the whitelist. update is a small state machine: without a job it checks the sign-in and starts
 * one, with a job it drives it until complete. Success parses the text and ends the work for good,
 * while failure only drops the job, so that the next update starts another.
 */
#include "game/online/cloud/CloudStorageTitleData.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "game/online/cloud/CCloudStorageData.h"

#include <cstring>

namespace {

CTask* startCloudRead(CCloudStorageService*, CDataBuffer* buffer, void*)
{
    return new CCloudStorageReadUserDataJob(buffer);
}

// One line of the text from at: its characters without carriage returns
// (at most kMaxLineLength + 1 kept, so that an overlong line shows as one)
// and where the next line begins. False at the end of the text.
struct TitleLine {
    // Room for 62 characters, one more that marks an overlong line, and the terminator.
    char text[CloudStorageTitleData::kMaxLineLength + 2];
    int32_t length;
};
bool readTitleLine(const uint8_t* text, int32_t size, int32_t* at, TitleLine* out)
{
    if (*at >= size)
        return false;
    out->length = 0;
    int32_t i = *at;
    for (; i < size && text[i] != '\n'; ++i) {
        if (text[i] == '\r')
            continue;
        // Storing stops but the length keeps counting: a 70-character line keeps 63 characters and
        // reports 70, by which the caller knows to skip it.
        if (out->length <= CloudStorageTitleData::kMaxLineLength)
            out->text[out->length] = char(text[i]);
        ++out->length;
    }
    constexpr int32_t kLongest = CloudStorageTitleData::kMaxLineLength;
    const int32_t kept = out->length <= kLongest ? out->length : kLongest + 1;
    out->text[kept] = '\0';
    *at = i < size ? i + 1 : size;
    return true;
}

} // namespace

CloudStorageTitleData::CloudStorageTitleData(CCloudStorageService* service) : m_service(service)
{
    // Only the state is asked for: no change needs queueing.
    m_monitor.init(0, false);
    m_monitor.beginWatching();
}

CloudStorageTitleData::~CloudStorageTitleData()
{
    // The job was given the address of m_buffer, so it is deleted while that member still exists.
    delete m_job;
    m_monitor.endWatching();
    m_monitor.deinit();
}

void CloudStorageTitleData::setReadStarter(ReadStarter starter, void* context)
{
    m_starter = starter;
    m_starterContext = context;
}

void CloudStorageTitleData::update(float seconds)
{
    if (m_done)
        return;
    m_monitor.update(seconds);
    if (!m_job) {
        const SignInState state = m_monitor.getState(0);
        if (!state.has(SignInState::kSignedInOnline) || state.has(SignInState::kGuest))
            return;
        // An earlier failed read may have left a smaller size or old bytes. The zeros also end the
        // text for parseText, so leftovers must not follow a shorter new one.
        m_buffer.setSize(m_buffer.capacity);
        memset(m_buffer.data, 0, size_t(m_buffer.capacity));
        // If the starter returns null, m_job stays null and the next update tries again.
        m_job = (m_starter ? m_starter : &startCloudRead)(m_service, &m_buffer, m_starterContext);
        return;
    }
    m_job->update(seconds);
    if (!m_job->isComplete())
        return;
    if (m_job->getStatus() == kTaskSuccess) {
        // An empty buffer leaves the whitelist as it is. A refused count line still ends in done,
        // so such a text is not fetched again.
        if (m_buffer.size > 0 && !parseText(m_buffer.data, m_buffer.size, &m_whitelist))
            paLogLine("cloud title data: the count line is not a count of at most %d names; no names taken",
                      CStringVerificationWhitelist::kCapacity);
        m_monitor.endWatching();
        m_done = true;
    }
    delete m_job;
    m_job = nullptr;
}

bool CloudStorageTitleData::parseText(const uint8_t* text, int32_t size, CStringVerificationWhitelist* whitelist)
{
    whitelist->clear();
    if (!text || size <= 0)
        return true;
    const void* zero = memchr(text, 0, size_t(size));
    if (zero)
        size = int32_t(static_cast<const uint8_t*>(zero) - text);
    int32_t at = 0;
    TitleLine line;
    // Four digits are enough for 1024 and keep the sum below at 9999 or less, so it cannot
    // overflow. A text that starts with a zero byte has no line and fails here.
    if (!readTitleLine(text, size, &at, &line) || line.length == 0 || line.length > 4)
        return false;
    int32_t count = 0;
    for (int32_t i = 0; i < line.length; ++i) {
        if (line.text[i] < '0' || line.text[i] > '9')
            return false;
        count = count * 10 + (line.text[i] - '0');
    }
    if (count > CStringVerificationWhitelist::kCapacity)
        return false;
    // n counts lines, not names taken: with a count of 3 and the lines a, blank, b, c, only a and
    // b are added. The count is within the capacity, so add cannot find the list full.
    for (int32_t n = 0; n < count && readTitleLine(text, size, &at, &line); ++n)
        if (line.length > 0 && line.length <= kMaxLineLength)
            whitelist->add(line.text);
    whitelist->sort();
    return true;
}

// ---------------------------------------------------------------- Lua class "CloudStorageTitleData"

paLuaClassInfo g_CloudStorageTitleDataClassInfo;
PA_LUA_REGISTRATION(luaRegisterCloudStorageTitleData, g_CloudStorageTitleDataRegistration);

// The application would own it: scripts construct none.
void luaRegisterCloudStorageTitleData(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CStringVerificationWhitelistRegistration);
    luaBeginClass<CloudStorageTitleData>(scope, "CloudStorageTitleData")
        .method("getWhitelist", static_cast<CStringVerificationWhitelist* (CloudStorageTitleData::*)()>(
                                    &CloudStorageTitleData::getWhitelist));
}
