/*
 * Serves files out of packs held in memory and passes names it does not know to the file system
 * below. loadPack registers a pack and starts reading its blob; update later checks the finished
 * image, gives it a chunk reader and enters its file names, after which open finds them. Packs
 * live by reference count, while a pending load is a record of its own that can outlive its pack.
 * Destroying a pack detaches its open files. No lock is taken here, so calls must not overlap.
 */
#include "engine/asset/mempack/paMemFileSystem.h"

#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/mempack/detail/paMemChunkReader.h"
#include "engine/asset/mempack/paMemPackImage.h"
#include "engine/core/base/paLog.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/sys/clock.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kPackCapacity = 256;
constexpr int32_t kPackGrowth = 64;

// A path or pack name as it is looked up: lower case, '/' for '\'. False
// when it is longer than any path (nothing that long is mounted or read).
struct FoldedName {
    char text[paFileSystem::kMaxPath + 1];

    // "Data\Maps\A.BIN" becomes "data/maps/a.bin". Only ASCII letters change, so the bytes of
    // UTF-8 characters pass through. The loop includes the terminator; a null name answers false.
    bool fold(const char* name)
    {
        const size_t length = name ? stringLength(name) : 0;
        if (!name || length > size_t(paFileSystem::kMaxPath))
            return false;
        for (size_t i = 0; i <= length; ++i) {
            const char c = name[i];
            text[i] = c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        return true;
    }
};

} // namespace

// An open file of a mounted pack. Its pack is null once the pack has gone:
// it then reads nothing.
class paMemFile : public paFile {
public:
    paMemFile() : paFile(0) {}

    // Not a counted reference: an open file does not keep its pack alive. The pack links its open
    // files through previous and next so that destroyPack can clear this pointer in each.
    CMemPack* pack = nullptr;
    paMemFile* previous = nullptr;
    paMemFile* next = nullptr;
    int64_t position = 0;
    int64_t size = 0;
    // Where the file begins in the pack's unpacked stream; position counts from here.
    uint32_t dataOffset = 0;
};

// One blob read under way. It is kept apart from the pack because the read goes on when the pack
// is destroyed, and the buffer it writes to must stay until it has ended.
struct paMemFileSystem::Pending {
    paString name;
    CMemPack* pack; // null once every user let go while it was reading
    uint8_t* buffer;
    uint32_t size;
    paBlobRequest request;
    paString after; // null when none
    int32_t status; // the request's status once it has ended, else 0
};

paMemFileSystem::paMemFileSystem(paFileSystem* below, CBlobManager* source, paAssetNotifier* notifier,
                                 CJobManager* jobs)
    : m_below(below), m_source(source), m_notifier(notifier), m_jobs(jobs), m_packs(kPackGrowth), m_files(-1),
      m_pendingLoads(kPackGrowth), m_orderFilter(), m_allPacks(nullptr)
{
    m_packs.resizeStringKeys(kPackCapacity);
    m_pendingLoads.resizeStringKeys(kPackCapacity);
}

paMemFileSystem::~paMemFileSystem()
{
    // The reads are ended first, which fails their packs, then the packs are destroyed. The maps
    // go last because both steps still use them.
    stop();
    unloadAll();
    m_pendingLoads.freeStringKeys();
    m_files.freeStringKeys();
    m_packs.freeStringKeys();
}

void paMemFileSystem::setOrderFilter(const char* text)
{
    // A null text becomes an empty one, which loadPack takes as no filter.
    m_orderFilter = paString::fromCString(text ? text : "");
}

// ---- Packs ----------------------------------------------------------------------

CMemPack* paMemFileSystem::loadPack(const char* name, const char* after)
{
    FoldedName folded;
    if (!folded.fold(name))
        return nullptr;
    const paString key = paString::fromCString(folded.text);
    // A pack that is mounted or still reading is shared, and `after` is then not looked at. A
    // failed pack has had its name forgotten, so asking for it again starts a new attempt.
    if (PackSlot* slot = m_packs.find(key)) {
        ++slot->pack->m_refCount;
        return slot->pack;
    }
    // A read that every user let go of goes on into the same buffer, for a new pack.
    PendingSlot* orphan = m_pendingLoads.find(key);
    uint32_t sizes[2] = {0, 0};
    if (!orphan && (!m_source || !m_source->getSizes(key.c_str(), sizes)))
        return nullptr; // no such blob: nothing stays registered
    // The image is one allocation of part A's size; one that cannot be had
    // fails this load, not the program.
    uint8_t* buffer = nullptr;
    if (!orphan) {
        // The allocation takes a signed 32-bit size, so a blob of 0x80000000 bytes or more is
        // refused along with an empty one.
        if (sizes[0] == 0 || sizes[0] > uint32_t(INT32_MAX)) {
            paLogLine("memory pack %s: its blob has %u bytes; it counts as missing", key.c_str(), sizes[0]);
            return nullptr;
        }
        buffer = static_cast<uint8_t*>(paHeapTryRealloc(paGetGlobalHeap(), nullptr, int32_t(sizes[0]), 0, 16));
        if (!buffer) {
            paLogLine("memory pack %s: no room for its %u bytes; it counts as missing", key.c_str(), sizes[0]);
            return nullptr;
        }
    }

    CMemPack* pack = new CMemPack(this, key);
    bool found;
    m_packs.slotAt(m_packs.insertStringKey(key, &found)).pack = pack;
    // Pushed at the head of the list of all packs. The head's m_previous stays null, which is how
    // destroyPack knows to move m_allPacks.
    pack->m_next = m_allPacks;
    if (m_allPacks)
        m_allPacks->m_previous = pack;
    m_allPacks = pack;

    if (orphan) {
        // The pending load keeps the `after` it was made with; the one given to this call is not
        // used.
        orphan->pending->pack = pack;
    } else {
        Pending* pending = new (paAlloc(sizeof(Pending))) Pending();
        pending->name = key;
        pending->pack = pack;
        pending->buffer = buffer;
        pending->size = sizes[0];
        pending->status = kBlobInProgress;
        // A pack that waits for itself would never mount.
        if (after && *after) {
            FoldedName afterName;
            if (afterName.fold(after) && !stringsEqual(afterName.text, key.c_str()))
                pending->after = paString::fromCString(afterName.text);
        }
        // From here the read writes into the buffer. It belongs to the pending load until
        // endPending frees it or leaves it to update for mounting.
        pending->request = m_source->requestRead(key.c_str(), buffer, nullptr, false);
        m_pendingLoads.slotAt(m_pendingLoads.insertStringKey(key, &found)).pending = pending;
    }

    // A pack whose name contains the filter text gets a file "<name>.order", to which open adds a
    // line for each file opened from the pack.
    if (!m_orderFilter.isNull() && m_orderFilter.length() > 0 && key.contains(m_orderFilter.c_str())) {
        char orderName[paFileSystem::kMaxPath + 8];
        formatToBuffer(orderName, sizeof orderName, "%s.order", key.c_str());
        pack->m_orderFile = open(orderName, 1, kModeWrite);
    }
    ++pack->m_refCount;
    return pack;
}

// A request without a source counts as cancelled, so that it ends instead of being polled for
// ever.
int32_t paMemFileSystem::pollStatus(Pending* pending)
{
    // The final status is kept: later polls of a freed token tell nothing.
    if (pending->status == kBlobInProgress)
        pending->status = pending->request.source ? pending->request.source->getStatus(pending->request.token)
                                                  : int32_t(kBlobCancelled);
    return pending->status;
}

// Call only once the read has ended, because the buffer may be freed here. With keepBuffer the
// caller takes the buffer over. The pending load itself is gone afterwards, so whatever is needed
// from it must be copied out before.
void paMemFileSystem::endPending(Pending* pending, bool keepBuffer)
{
    bool found;
    const int32_t slot = m_pendingLoads.lookup(pending->name, &found);
    if (found && m_pendingLoads.slotAt(slot).pending == pending)
        m_pendingLoads.eraseStringKeySlot(slot);
    if (!keepBuffer)
        paFree(pending->buffer);
    pending->~Pending();
    paFree(pending);
}

void paMemFileSystem::update()
{
    // One load at a time, the scan started afresh after each: the notifier's
    // callbacks may load and unload packs, which changes the map.
    for (;;) {
        Pending* ready = nullptr;
        for (PendingSlot& slot : m_pendingLoads) {
            Pending* pending = slot.pending;
            const int32_t status = pollStatus(pending);
            if (status == kBlobInProgress)
                continue;
            // A blob that has arrived still waits while the pack named in `after` is pending,
            // which lets that one mount first. The wait ends when that load leaves the map,
            // whether it mounted or failed, and there is none if it was not loading. A failed read
            // does not wait.
            if (status == kBlobDone && !pending->after.isNull() && m_pendingLoads.find(pending->after))
                continue;
            ready = pending;
            break;
        }
        if (!ready)
            return;
        // Copied out because endPending destroys the record. It also frees the buffer when the
        // pack is gone or the read failed, so the next two early exits have nothing to free; after
        // them, each failure must free it.
        CMemPack* pack = ready->pack;
        uint8_t* buffer = ready->buffer;
        const uint32_t size = ready->size;
        const bool done = ready->status == kBlobDone;
        endPending(ready, pack && done);
        if (!pack)
            continue;
        if (!done) {
            failPack(pack, "its blob could not be read");
            continue;
        }
        paMemPackHeader header;
        if (const char* why = paMemPackValidate(buffer, size, &header)) {
            paFree(buffer);
            failPack(pack, why);
            continue;
        }
        paMemChunkReader* reader = paMemChunkReader::create(buffer, header, m_jobs);
        if (!reader) {
            paFree(buffer);
            failPack(pack, "no room for its chunk reader");
            continue;
        }
        pack->m_reader = reader;
        mount(pack, buffer, size);
        // Told only after mounting, so a callback can open the pack's files at once. A callback
        // may also unload the pack, so it is not touched after this.
        if (m_notifier)
            m_notifier->loaded(pack);
    }
}

// Takes over the image, which destroyPack frees. The image must have passed paMemPackValidate, as
// its file count and entries are used here without further checks.
void paMemFileSystem::mount(CMemPack* pack, uint8_t* image, uint32_t size)
{
    pack->m_image = image;
    pack->m_imageSize = size;
    const uint32_t fileCount = paMemPackU32(image, 4);
    for (uint32_t i = 0; i < fileCount; ++i) {
        const paMemPackFileEntry entry = paMemPackFile(image, i);
        bool found;
        FileSlot& slot = m_files.slotAt(m_files.insertStringKey(paString::fromCString(paMemPackFileName(image, i)), &found));
        slot.pack = pack;
        slot.dataOffset = entry.dataOffset;
        slot.size = entry.size;
    }
}

// The pack stays allocated for its holders, who still have to unload it; only its name is given
// up. The notifier comes last because its callbacks may unload the pack.
void paMemFileSystem::failPack(CMemPack* pack, const char* why)
{
    paLogLine("memory pack %s: %s; it counts as missing", pack->getName(), why);
    pack->m_failed = true;
    forgetName(pack);
    if (m_notifier)
        m_notifier->cancelled(pack);
}

void paMemFileSystem::forgetName(CMemPack* pack)
{
    bool found;
    const int32_t slot = m_packs.lookup(pack->m_name, &found);
    // After a failure, a new pack may have been registered under the same name. When the failed
    // one is destroyed later, this test leaves the new one's entry alone.
    if (found && m_packs.slotAt(slot).pack == pack)
        m_packs.eraseStringKeySlot(slot);
}

// True only when the last reference went and the pack was destroyed, so the pointer must not be
// used again. With two references, the first call answers false and the second true.
bool paMemFileSystem::unloadPack(CMemPack* pack)
{
    if (!pack || pack->m_fileSystem != this)
        return false;
    if (--pack->m_refCount > 0)
        return false;
    destroyPack(pack);
    return true;
}

void paMemFileSystem::destroyPack(CMemPack* pack)
{
    if (pack->m_image) {
        // The names to remove are read from the image itself, so the image is freed only after
        // this loop.
        const uint32_t fileCount = paMemPackU32(pack->m_image, 4);
        for (uint32_t i = 0; i < fileCount; ++i) {
            bool found;
            const int32_t slot = m_files.lookup(paString::fromCString(paMemPackFileName(pack->m_image, i)), &found);
            if (found)
                m_files.eraseStringKeySlot(slot);
        }
        // The reader goes before the image: destroying it waits for its jobs, which may still be
        // unpacking from the image.
        paMemChunkReader::destroy(pack->m_reader);
        pack->m_reader = nullptr;
        paFree(pack->m_image);
        pack->m_image = nullptr;
    } else if (!pack->m_failed) {
        // Still reading: the read ends in the background into its buffer,
        // which update or stop frees; the pack's callbacks are cancelled.
        if (PendingSlot* slot = m_pendingLoads.find(pack->m_name))
            if (slot->pending->pack == pack)
                slot->pending->pack = nullptr;
    }
    // Cancels the callbacks still waiting: those of a pack still reading, and
    // those attached to a failed pack after its failure was told. None may
    // stay behind for a later pack at the same address.
    if (m_notifier)
        m_notifier->cancelled(pack);
    forgetName(pack);
    // The files themselves are not freed here; their users still close them, and until then reads
    // answer 0.
    for (paMemFile* file = pack->m_openFiles; file; file = file->next)
        file->pack = nullptr;
    pack->m_openFiles = nullptr;
    if (pack->m_orderFile)
        paFile::close(pack->m_orderFile);
    if (pack->m_previous)
        pack->m_previous->m_next = pack->m_next;
    else
        m_allPacks = pack->m_next;
    if (pack->m_next)
        pack->m_next->m_previous = pack->m_previous;
    delete pack;
}

void paMemFileSystem::unloadAll()
{
    while (m_allPacks) {
        // A count of 1 makes the next call destroy the pack however many references remain, so
        // pointers still held elsewhere are dead afterwards. Destroying unlinks the head, so the
        // loop moves on to the next pack.
        m_allPacks->m_refCount = 1;
        unloadPack(m_allPacks);
    }
}

// ---- Load source ----------------------------------------------------------------

int32_t paMemFileSystem::getPendingCount()
{
    // Includes reads whose pack has already been let go.
    return m_pendingLoads.getCount();
}

void paMemFileSystem::printPending() {}

// Ends the pending loads without mounting them: even a blob that was read completely has its
// buffer freed and its pack failed.
void paMemFileSystem::stop()
{
    while (m_pendingLoads.getCount() > 0) {
        // Fetched afresh each time, because the callbacks run by failPack may change the map.
        Pending* pending = m_pendingLoads.begin()->pending;
        // The blob reader is stopped first, so every read ends.
        while (pollStatus(pending) == kBlobInProgress)
            plat::sleepMilliseconds(0);
        CMemPack* pack = pending->pack;
        endPending(pending, false);
        if (pack)
            failPack(pack, "the loader stopped before it was read");
    }
}

const char* paMemFileSystem::getName()
{
    return "paMemFileSystem";
}

// ---- Files ----------------------------------------------------------------------

paFile* paMemFileSystem::open(const char* name, int32_t create, int32_t mode, int32_t unused)
{
    FoldedName folded;
    // A mounted file hides one of the same name below, and create and mode are not looked at for
    // it. A name too long to fold goes straight to the file system below.
    const FileSlot* slot = folded.fold(name) ? m_files.find(paString::fromCString(folded.text)) : nullptr;
    if (!slot)
        return m_below ? m_below->open(name, create, mode, unused) : nullptr;
    paMemFile* file = new paMemFile();
    if (!file)
        return nullptr;
    file->setOwner(this);
    CMemPack* pack = slot->pack;
    file->pack = pack;
    file->size = slot->size;
    file->dataOffset = slot->dataOffset;
    file->next = pack->m_openFiles;
    if (pack->m_openFiles)
        pack->m_openFiles->previous = file;
    pack->m_openFiles = file;
    if (pack->m_orderFile) {
        // Written as the caller spelled it, not in its folded form.
        pack->m_orderFile->write(name, uint32_t(stringLength(name)));
        pack->m_orderFile->write("\n", 1);
    }
    return file;
}

bool paMemFileSystem::exists(const char* name)
{
    FoldedName folded;
    if (folded.fold(name) && m_files.find(paString::fromCString(folded.text)))
        return true;
    return m_below && m_below->exists(name);
}

int32_t paMemFileSystem::getInfo(const char* name, void* info)
{
    // Packs are not asked: without a file system below the answer is -1, even for a mounted file.
    return m_below ? m_below->getInfo(name, info) : -1;
}

paFileSystem* paMemFileSystem::getRootFileSystem()
{
    return m_below ? m_below->getRootFileSystem() : this;
}

// Files of the file system below, opened through this one, stay that file
// system's: every file slot hands them back to their owner.
bool paMemFileSystem::close(paFile* file)
{
    if (file->getOwner() != this)
        return file->getOwner()->close(file);
    paMemFile* memory = static_cast<paMemFile*>(file);
    // Once the pack has gone its list is no longer kept up, so the neighbours may already be freed
    // and the links must not be followed.
    if (memory->pack) {
        if (memory->previous)
            memory->previous->next = memory->next;
        else
            memory->pack->m_openFiles = memory->next;
        if (memory->next)
            memory->next->previous = memory->previous;
    }
    delete memory;
    // The file is gone: answering false would tell the caller to keep it.
    return true;
}

uint32_t paMemFileSystem::read(paFile* file, void* buffer, uint32_t n)
{
    if (file->getOwner() != this)
        return file->getOwner()->read(file, buffer, n);
    paMemFile* memory = static_cast<paMemFile*>(file);
    if (!memory->pack || !memory->pack->m_reader)
        return 0;
    // seek and read keep the position within [0, size], so this is never negative. With size 1000,
    // position 900 and n = 300, 100 bytes are asked for.
    const int64_t left = memory->size - memory->position;
    const uint32_t count = left < int64_t(n) ? uint32_t(left) : n;
    if (count == 0)
        return 0;
    const uint32_t got =
        memory->pack->m_reader->read(uint64_t(memory->dataOffset) + uint64_t(memory->position), buffer, count);
    // Moves on only by what was delivered, so after a short read the next one starts again at the
    // chunk that failed.
    memory->position += got;
    return got;
}

uint32_t paMemFileSystem::write(paFile* file, const void* buffer, uint32_t n)
{
    if (file->getOwner() != this)
        return file->getOwner()->write(file, buffer, n);
    // Files in a pack are read-only, so no bytes are taken.
    return 0;
}

bool paMemFileSystem::seek(paFile* file, int64_t offset, int32_t origin)
{
    if (file->getOwner() != this)
        return file->getOwner()->seek(file, offset, origin);
    paMemFile* memory = static_cast<paMemFile*>(file);
    int64_t base;
    switch (origin) {
    case kSeekBegin:
        base = 0;
        break;
    case kSeekCurrent:
        base = memory->position;
        break;
    case kSeekEnd:
        base = memory->size;
        break;
    default:
        return false;
    }
    // base lies in [0, size], so clamping the offset first keeps the sum in range.
    if (offset < -memory->size)
        offset = -memory->size;
    if (offset > memory->size)
        offset = memory->size;
    // With size 100 and position 90, an offset of 500 from the current position has been cut to
    // 100; the sum of 190 then lands at 100. A target outside the file is therefore clamped, not
    // refused.
    const int64_t position = base + offset;
    memory->position = position < 0 ? 0 : position > memory->size ? memory->size : position;
    return true;
}

int64_t paMemFileSystem::tell(paFile* file)
{
    if (file->getOwner() != this)
        return file->getOwner()->tell(file);
    return static_cast<paMemFile*>(file)->position;
}

bool paMemFileSystem::isEOF(paFile* file)
{
    if (file->getOwner() != this)
        return file->getOwner()->isEOF(file);
    const paMemFile* memory = static_cast<paMemFile*>(file);
    // True as soon as the position reaches the size, without a read past the end; an empty file is
    // at its end when opened.
    return memory->position == memory->size;
}

int64_t paMemFileSystem::size(paFile* file)
{
    if (file->getOwner() != this)
        return file->getOwner()->size(file);
    return static_cast<paMemFile*>(file)->size;
}

bool paMemFileSystem::findFirst(const char*, paFindData*, paFindHandle** handle)
{
    *handle = nullptr;
    // Files in packs cannot be listed, and neither is the search passed to the file system below.
    return false;
}

bool paMemFileSystem::findNext(paFindData*, paFindHandle*)
{
    return false;
}

void paMemFileSystem::findClose(paFindHandle*) {}

int32_t paMemFileSystem::compareFileTime(uint64_t, uint64_t)
{
    return 0;
}

// The platform calls are not passed down. Code that wants real files goes through
// getRootFileSystem first, as paTextureStream does.
paFile* paMemFileSystem::platformOpen(const char*, int32_t, int32_t)
{
    return nullptr;
}

bool paMemFileSystem::platformExists(const char*)
{
    return false;
}

void paMemFileSystem::normalisePath(char*) {}

// ---------------------------------------------------------------- Lua class "CMemFileSystem"

paLuaClassInfo g_CMemFileSystemClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMemFileSystem, g_CMemFileSystemRegistration);

namespace {

using Path = paLuaChecked<luaCheckPath>;

// files:loadPack(name [, after]) -> CMemPack or nil
CMemPack* loadPack(paMemFileSystem* files, Path name, paLuaOptional<Path> after)
{
    return paMemFileSystem::loadPackForScript(files, name, after.present ? after.value.value : nullptr);
}

// files:unloadPack(pack)
void unloadPack(paMemFileSystem* files, lua_State* L, CMemPack* pack)
{
    // The pack is argument 2, because the file system itself is argument 1.
    paMemFileSystem::unloadPackForScript(L, files, pack, 2);
}

int32_t pendingLoads(paMemFileSystem* files)
{
    return files->getPendingCount();
}

} // namespace

CMemPack* paMemFileSystem::loadPackForScript(paMemFileSystem* files, const char* name, const char* after)
{
    if (!files)
        return nullptr;
    CMemPack* pack = files->loadPack(name, after);
    // loadPack has already counted the reference; this records that a script holds it, so that
    // unloadPackForScript can tell it from the application's own.
    if (pack)
        ++pack->m_scriptReferences;
    return pack;
}

void paMemFileSystem::unloadPackForScript(lua_State* L, paMemFileSystem* files, CMemPack* pack, int index)
{
    // luaL_argerror and luaL_error do not return, so the lines below them run only for a pack of
    // this file system with a script reference left.
    if (pack->getFileSystem() != files)
        luaL_argerror(L, index, "the pack belongs to another memory file system");
    // Only what scripts took: more would take the application's own
    // reference, and its pack would be gone under it.
    if (pack->m_scriptReferences <= 0)
        luaL_error(L, "unloadPack: no script holds a reference to \"%s\"", pack->getName());
    // With one application reference and two from scripts, m_refCount is 3 and m_scriptReferences
    // 2. Two script unloads succeed, and a third is refused while the application's reference
    // remains.
    --pack->m_scriptReferences;
    const paLuaClassInfo* pushedAs = luaUserdataClass(L, index);
    // A destroyed pack's userdata stops pointing at it: its address may come
    // back as a later pack.
    if (files->unloadPack(pack) && pushedAs)
        luaForgetObjectPointer(pushedAs, pack);
}

void luaRegisterCMemFileSystem(paLuaTableScope& scope)
{
    // The parent class and the class that loadPack returns are registered before this one. The
    // sample only lends its vtable; with no packs and no pending loads, its destructor never needs
    // the null pointers it was given.
    luaRunClassRegistration(scope, g_CFileSystemRegistration);
    luaRunClassRegistration(scope, g_CMemPackRegistration);
    paMemFileSystem sample(nullptr, nullptr, nullptr, nullptr);
    luaBeginClass<paMemFileSystem, paFileSystem>(scope, "CMemFileSystem")
        .method("getCountOfPendingLoads", &pendingLoads)
        .method("update", &paMemFileSystem::update)
        .method("loadPack", &loadPack)
        .method("unloadPack", &unloadPack)
        .registerVtable(sample);
}
