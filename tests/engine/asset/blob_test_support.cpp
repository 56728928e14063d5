/*
 * Supplies the blob tests with repeatable data, file helpers, blocking reads and a file system
 * whose reads can be held. GatedFileSystem passes its work to an inner file system but logs each
 * read and, while the gate is closed, parks reading threads on a condition variable. One mutex
 * guards its file list, read log and gate state, and the inner calls run outside it. The reading
 * helpers turn asynchronous requests into plain results by polling until a deadline.
 */
#include "tests/engine/asset/blob_test_support.h"

#include "engine/asset/base/CIAsset.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace blobtest {

// The caller owns the result and has to delete it.
paFileSystem* rootedFileSystem(const std::string& folder)
{
    paFileSystem* fs = paWin32FileSystem::create();
    fs->setRoot((folder + "/").c_str());
    return fs;
}

// Makes runs of 1 to 12 equal letters from a to d, which LZMA shrinks well. The same size and seed
// give the same bytes, so a test can call this again for the expected data.
std::vector<uint8_t> compressible(size_t n, uint32_t seed)
{
    std::vector<uint8_t> bytes(n);
    uint32_t state = seed * 2654435761u + 1;
    size_t i = 0;
    while (i < n) {
        state = state * 1664525u + 1013904223u;
        const uint8_t symbol = uint8_t('a' + (state >> 24) % 4);
        const size_t run = 1 + (state >> 8) % 12;
        for (size_t k = 0; k < run && i < n; ++k)
            bytes[i++] = symbol;
    }
    return bytes;
}

// A xorshift generator, whose output hardly compresses. The added constant matters for seed 0: a
// state of zero would stay zero forever.
std::vector<uint8_t> noise(size_t n, uint32_t seed)
{
    std::vector<uint8_t> bytes(n);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 0x1234567;
    for (size_t i = 0; i < n; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = uint8_t(state >> 32);
    }
    return bytes;
}

paFile* GatedFileSystem::open(const char* name, int32_t create, int32_t mode, int32_t unused)
{
    paFile* file = m_inner->open(name, create, mode, unused);
    if (file) {
        // Makes this wrapper the file's owner in place of the inner system, so that reads on the
        // file come through the gate.
        file->setOwner(this);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names.emplace_back(file, name);
    }
    return file;
}

bool GatedFileSystem::close(paFile* file)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names.erase(std::remove_if(m_names.begin(), m_names.end(), [&](auto& e) { return e.first == file; }),
                      m_names.end());
    }
    return m_inner->close(file);
}

uint32_t GatedFileSystem::read(paFile* file, void* buffer, uint32_t n)
{
    // Taken before the read moves the position.
    const int64_t position = m_inner->tell(file);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::string name;
        for (auto& e : m_names)
            if (e.first == file)
                name = e.second;
        // Logged before any waiting, so a read held at the gate is already in reads().
        m_reads.push_back({name, position, n});
        // The thread that closed the gate passes freely; if it were held, it could not go on to
        // open the gate.
        if (m_closed && std::this_thread::get_id() != m_closer) {
            ++m_held;
            m_changed.notify_all();
            // Waiting releases the mutex, so other threads can still log reads, count the held
            // ones or open the gate.
            m_changed.wait(lock, [&] { return !m_closed; });
            --m_held;
        }
    }
    return m_inner->read(file, buffer, n);
}

void GatedFileSystem::closeGate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_closer = std::this_thread::get_id();
}

void GatedFileSystem::openGate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = false;
    m_changed.notify_all();
}

// Succeeds as soon as at least n reads are held at the same moment. On timeout it records a test
// failure and returns false, so callers can stop with an ASSERT.
bool GatedFileSystem::waitHeld(int n)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_changed.wait_for(lock, tvtest::kDeadline, [&] { return m_held >= n; }))
        return true;
    ADD_FAILURE() << m_held << " reads held at the gate, " << n << " expected";
    return false;
}

std::vector<GatedFileSystem::Read> GatedFileSystem::reads()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}

void GatedFileSystem::clearReads()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reads.clear();
}

} // namespace blobtest

#include "engine/core/jobs/paJobManager.h"

#include <fstream>
#include <iterator>

namespace blobtest {

std::vector<uint8_t> memPackOf(const std::vector<blobpack::MemPackFile>& files)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(blobpack::buildMemPack(files, &bytes, &error)) << error;
    return bytes;
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

void NotifierEvents::loaded(CIAsset* asset, void* user)
{
    // The user pointer must be the NotifierEvents that collects the events; the list keeps them in
    // call order.
    static_cast<NotifierEvents*>(user)->list.push_back(std::string("loaded:") + asset->getName());
}

void NotifierEvents::cancelled(CIAsset* asset, void* user)
{
    static_cast<NotifierEvents*>(user)->list.push_back(std::string("cancelled:") + asset->getName());
}

CJobManager* jobManager()
{
    // Built on first use, shared by all callers and never deleted, so it outlives every set that
    // uses it.
    static CJobManager* manager = [] {
        const CJobQueueConfig configs[2] = {{2, 0}, {2, 1}};
        return new CJobManager(configs, CJobManager::kEntriesPerUniverse, CJobManager::kRecordsPerUniverse);
    }();
    return manager;
}

int32_t waitStatus(CBlobManager* source, uint32_t token)
{
    // The status is asked for again after the wait, which relies on a finished token keeping its
    // result. A timeout adds a failure and returns kBlobInProgress.
    if (tvtest::waitUntil([&] { return source->getStatus(token) != kBlobInProgress; }))
        return source->getStatus(token);
    ADD_FAILURE() << "request " << token << " did not finish";
    return kBlobInProgress;
}

ReadResult readBlob(CBlobManager* source, const char* name, bool priority)
{
    constexpr size_t kGuard = 16;
    ReadResult result;
    uint32_t sizes[2];
    if (!source->getSizes(name, sizes)) {
        // An unknown name has nothing to wait for, so its status is taken at once and both parts
        // stay empty.
        result.status = source->getStatus(source->requestRead(name, nullptr, nullptr, priority).token);
        return result;
    }
    // Each buffer has 16 extra bytes with a known fill. A part of 3 bytes gets 19, and bytes 3 to
    // 18 must be unchanged after the read, even if it failed.
    std::vector<uint8_t> a(sizes[0] + kGuard, 0xA5), b(sizes[1] + kGuard, 0x5A);
    const paBlobRequest request = source->requestRead(name, a.data(), b.data(), priority);
    result.status = waitStatus(source, request.token);
    for (size_t i = sizes[0]; i < a.size(); ++i)
        EXPECT_EQ(a[i], 0xA5) << name << ": written past part A";
    for (size_t i = sizes[1]; i < b.size(); ++i)
        EXPECT_EQ(b[i], 0x5A) << name << ": written past part B";
    // Cuts the guard off. The parts have full size whatever the status, so check the status before
    // trusting the bytes.
    a.resize(sizes[0]);
    b.resize(sizes[1]);
    result.a = std::move(a);
    result.b = std::move(b);
    return result;
}

blobpack::Blob makeBlob(const std::string& name, std::vector<uint8_t> a, std::vector<uint8_t> b,
                        blobpack::PartMode mode, int volume)
{
    blobpack::Blob blob;
    blob.name = name;
    blob.partA = std::move(a);
    blob.partB = std::move(b);
    // Both parts get the same mode.
    blob.modeA = blob.modeB = mode;
    blob.volume = volume;
    return blob;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Truncating matters when a test writes back fewer bytes than before, as the old tail would
    // otherwise remain.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace blobtest
