#pragma once
// The common manager of blobs that a native object interprets in place:
// one object per blob name, shared by reference count, read asynchronously
// through the blob source into a buffer kept for the object's life, handed
// to the object when the read is done and announced to the asset notifier.
//
// All operations run on one thread (the scripts and the loader pumps); only
// the reads run on the blob reader's thread.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/asset/base/CIAsset.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"

class CIBlob;
class paAssetNotifier;

class paBlobLoader : public paLoadSource {
public:
    paBlobLoader(const char* managerName, CBlobManager* source, paAssetNotifier* notifier);
    // Releases the name, frees the pending loads and both maps.
    ~paBlobLoader() override;
    paBlobLoader(const paBlobLoader&) = delete;
    paBlobLoader& operator=(const paBlobLoader&) = delete;

    int32_t getPendingCount() override;
    void printPending() override;
    // Ends every pending load once its read has ended (the source is stopped
    // first): the notifier hears of the cancellation, the buffer is freed.
    void stop() override;
    // Forgets the blob source.
    virtual void detach();
    virtual CIBlob* createObject(const paString& name) = 0;

    // The object of the blob, shared with earlier loads of the name; null
    // when the source does not know the name, or when a caller buffer is
    // given whose size is below the blob's part A. A caller buffer is never
    // freed by the manager and must stay valid until the read has ended.
    CIBlob* load(const char* name, void* buffer = nullptr, uint32_t size = 0);
    // Drops one reference. The last one destroys the object (then true); a
    // load still reading is cancelled (its callbacks run) and its data
    // discarded later.
    bool unload(CIBlob* object);
    // The per-frame pump: completes the loads whose reads are done.
    void update();

    // Part A's size, or -1 when the source does not know the name.
    int64_t getBlobSize(const char* name);

    CBlobManager* getSource() const { return m_source; }
    paAssetNotifier* getNotifier() const { return m_notifier; }
    const paString& getManagerName() const { return m_name; }
    // References of a loaded name (0 when not loaded).
    int32_t getLoadedRefCount(const char* name);

private:
    struct Pending {
        paString name;
        CIBlob* object;
        void* buffer;
        uint32_t size;
        bool callerBuffer;
        paBlobRequest request;
        int32_t refCount;
        int32_t status; // the request's status once it has ended, else 0
    };
    struct LoadedSlot {
        paString name;
        CIBlob* object;
        int32_t refCount;
        void* buffer;
        uint32_t size;
        bool callerBuffer;
    };
    struct PendingSlot {
        paString name;
        Pending* pending;
    };

    int32_t pollStatus(Pending* pending);
    void removePending(int32_t index);
    static void freeBuffer(void* buffer, bool callerBuffer);

    paHashMap<LoadedSlot, paStringKey> m_loaded;
    paHashMap<PendingSlot, paStringKey> m_pendingByName;
    paGrowArray<Pending*> m_pending;
    CBlobManager* m_source;
    paString m_name;
    paAssetNotifier* m_notifier;
};
