#pragma once
// Helpers of the save tests: a temporary data folder (XDG_DATA_HOME) whose
// "tervalon/saves" holds the saves, raw ".SAV" images, and writes, reads
// and listings that wait for their operation with a deadline.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/save/CSaveDescriptor.h"
#include "engine/save/CSaveFileOperation.h"
#include "engine/save/CSaveListEntry.h"
#include "engine/save/CSaveReader.h"
#include "engine/save/CSaveWriter.h"
#include "engine/save/paSaveFileFormat.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace savetest {

using Bytes = std::vector<uint8_t>;

class SaveFolder {
public:
    SaveFolder() : m_env("XDG_DATA_HOME", m_dir.path()) { std::filesystem::create_directories(saves()); }

    std::string saves() const { return m_dir / "tervalon/saves"; }
    std::string file(const std::string& name) const { return saves() + "/" + name; }
    const std::string& root() const { return m_dir.path(); }

    void put(const std::string& name, const Bytes& bytes) const
    {
        tvtest::writeText(file(name), std::string(bytes.begin(), bytes.end()));
    }
    Bytes get(const std::string& name) const
    {
        const std::string text = tvtest::readText(file(name));
        return Bytes(text.begin(), text.end());
    }
    bool has(const std::string& name) const { return std::filesystem::exists(file(name)); }
    // The folder's names, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(saves()))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    tvtest::TempDir m_dir{"tv_saves"};
    tvtest::ScopedEnv m_env;
};

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline void putU32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

inline uint32_t getU32(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// A file image as a writer of that version lays it out (version 24 with its
// extra word), the CRC of the payload, texts and time as given.
inline Bytes saveImage(uint32_t version, const Bytes& payload, const char* subTitle = "sub",
                       const char* description = "description", const char* privateData = "pd", int64_t time = 1234)
{
    const size_t extra = version == 24 ? 4 : 0;
    Bytes image(212 + extra, 0);
    putU32(image, 0, version);
    putU32(image, 4, paSaveCrc32(payload.data(), int64_t(payload.size())));
    const size_t at = 8 + extra;
    memcpy(&image[at], subTitle, strlen(subTitle));
    memcpy(&image[at + 64], description, strlen(description));
    memcpy(&image[at + 192], privateData, strlen(privateData));
    putU32(image, at + 196, uint32_t(uint64_t(time)));
    putU32(image, at + 200, uint32_t(uint64_t(time) >> 32));
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

// Waits for the operation to end; its final status, or 1 past the deadline.
inline int32_t finish(const CSaveFileOperation* operation)
{
    tvtest::waitUntil([&] { return operation->getStatus() != CSaveFileOperation::kRunning; });
    return operation->getStatus();
}

inline CSaveDescriptor descriptor(const std::string& name, uint32_t version = 25)
{
    return CSaveDescriptor(name.c_str(), "owner", version);
}

// Writes the payload as the save; the final status.
inline int32_t writeSave(const CSaveDescriptor& save, const Bytes& payload)
{
    CDataBuffer buffer(int32_t(payload.size()));
    if (!payload.empty())
        memcpy(buffer.data, payload.data(), payload.size());
    CSaveWriter writer(save, &buffer, false, nullptr);
    writer.begin();
    return finish(writer.getOperation());
}

inline int32_t writeSave(const std::string& name, const Bytes& payload)
{
    return writeSave(descriptor(name), payload);
}

struct ReadResult {
    int32_t status = -1;
    Bytes buffer; // the reader's whole buffer
};

inline ReadResult readSave(const std::string& name, int32_t capacity)
{
    CSaveReader reader(descriptor(name), capacity, nullptr);
    reader.read();
    ReadResult result;
    result.status = finish(reader.getOperation());
    if (const CDataBuffer* buffer = reader.getBuffer())
        result.buffer.assign(buffer->data, buffer->data + buffer->size);
    return result;
}

struct Listing {
    int32_t status = -1;
    std::vector<std::string> names;
    std::vector<CSaveListEntry> entries;
    std::string nextFreeName;
};

inline Listing listSaves(const std::string& prefix)
{
    CSaveReader reader(descriptor(prefix), 0, nullptr);
    reader.generateFileList();
    Listing listing;
    listing.status = finish(reader.getOperation());
    for (int32_t i = 0; i < reader.getEntryCount(); ++i) {
        CSaveListEntry entry;
        reader.getEntry(i, &entry);
        listing.names.push_back(entry.fileName.c_str());
        listing.entries.push_back(entry);
    }
    listing.nextFreeName = reader.getNextFreeName();
    return listing;
}

// Installs a save hook for one scope.
class ScopedSaveHook {
public:
    explicit ScopedSaveHook(paSaveHook hook) : m_previous(paSetSaveHook(hook)) {}
    ~ScopedSaveHook() { paSetSaveHook(m_previous); }
    ScopedSaveHook(const ScopedSaveHook&) = delete;
    ScopedSaveHook& operator=(const ScopedSaveHook&) = delete;

private:
    paSaveHook m_previous;
};

} // namespace savetest
