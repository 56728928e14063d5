// The service list's rows for files, blobs, packs and assets, made by init
// on the main thread: the load monitor and notifier, the file systems, the
// blob manager and the six typed blob managers over it, the memory-pack
// manager and the Lua pack, the texture and asset managers, the font
// renderer, the version text and the legal screens.
#include "engine/panet/sync/CQvSyncClient.h"
#include "engine/panet/sync/paRemoteFileSystem.h"
#include <cstring>
#include "engine/luabind/paLuaBind.h"

#include "engine/animation/motion/CAnimUnitsContainer.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/asset/base/CAssetLoadMonitor.h"
#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paBlobFolder.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/host/paLuaNatives.h"
#include "engine/physics/CCollisionSet.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/render/device/paWindow.h"
#include "engine/scene/library/paSceneLibrary.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "engine/sound/commentary/CCommentaryLines.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/program/detail/paAppObjects.h"
#include "game/app/program/detail/paAppRows.h"
#include "game/app/program/detail/paVersionText.h"
#include "game/app/script/paScriptMounts.h"
#include "game/app/shell/paLegalScreens.h"
#include "game/charrender/morph/CMorphPack.h"
#include "game/rules/format/CGameConstants.h"
#include "platform/sys/folders.h"
#include "platform/sys/thread.h"

#include <type_traits>
#include <utility>

namespace {

// Passed to whichever blob source is made, the loose folder or the blob set, so both read with the
// same number of slots.
constexpr int32_t kAssetPartsBlobReaderSlots = 256;
constexpr int32_t kAssetPartsFontGlyphCapacity = 256;
constexpr int32_t kAssetPartsFolderCapacity = 256;

} // namespace

using appobjects::kLuaPackName;
using appobjects::make;
using appservices::kBoundClass;
using appservices::logInit;
using appservices::MemberType;
using appservices::owned;
using appservices::presentWhen;
using S = paShutdownStep;

// Made over the blob source and known to the load monitor; stopped before
// it goes.
template <auto Member>
constexpr paAppServiceRow paAppParts::typedBlobManager(const char* initLine, const char* name, paShutdownStep step,
                                                       const char* getter, const char* key)
{
    // Member is a template argument, so the lambdas capture nothing and the whole row can be a
    // compile-time constant. The same member is used for making, stopping and the slot, which
    // keeps the three from drifting apart.
    return paAppServiceRow{
        .initLine = initLine,
        .make =
            [](CApplication& app) {
                using Manager = typename MemberType<Member>::element_type;
                // The manager's type comes from the holder the member is declared with, so a row
                // cannot make an object of another type than its slot holds. The blob source and
                // the notifier go in as raw pointers, so both must have been made before this row
                // runs.
                app.*Member = make<Manager>("a blob manager", app.m_blobManager.get(), app.m_notifier.get());
                // Collision blobs become collision sets of the physics library.
                if constexpr (std::is_same_v<Manager, CCollisionBlobLoader>)
                    (app.*Member)->setObjectFactory(&CCollisionSet::create);
                // Animation, units and motion-set blobs become the animation library's objects.
                if constexpr (std::is_same_v<Manager, CAnimationManager>)
                    (app.*Member)->setObjectFactory(&CAnimationSet::create);
                // These checks are made at compile time, for each instance of the template. A
                // manager type that matches none of them keeps whatever factory it was constructed
                // with.
                if constexpr (std::is_same_v<Manager, CAnimUnitManager>)
                    (app.*Member)->setObjectFactory(&CAnimUnitsContainer::create);
                if constexpr (std::is_same_v<Manager, CMotionSetManager>)
                    (app.*Member)->setObjectFactory(&CMotionSetContainer::create);
                // Commentary blobs become commentary banks.
                if constexpr (std::is_same_v<Manager, CCommentaryManager>)
                    (app.*Member)->setObjectFactory(&CCommentaryLines::create);
                // Head-morph blobs become morph packs.
                if constexpr (std::is_same_v<Manager, CHeadMorphManager>)
                    (app.*Member)->setObjectFactory(&CMorphPack::create);
                // Registration comes last, so the load monitor first learns of the manager when
                // its object factory is already in place. The load monitor must exist by now, as
                // it is used without a check.
                app.m_loadMonitor->registerSource((app.*Member).get());
                return true;
            },
        .shutdownLine = name,
        .step = step,
        .takeDown = [](CApplication& app) { (app.*Member)->stop(); },
        .slot = owned<Member, kBoundClass>(),
        .getter = getter,
        .key = key,
    };
}

// The notifier is made here too.
constinit const paAppServiceRow paAppParts::kLoadMonitor = {
    .initLine = "asset load monitor and notifier",
    .make = [](CApplication& app) {
        // The monitor is made first because the notifier is registered with it as a source two
        // lines below. The managers made by later rows receive the notifier as a raw pointer and
        // register with this monitor, so this row has to run before theirs.
        app.m_loadMonitor = make<CAssetLoadMonitor>("the asset load monitor");
        app.m_notifier = make<paAssetNotifier>("the asset notifier", "Game");
        app.m_loadMonitor->registerSource(app.m_notifier.get());
        return true;
    },
    .step = S::kLoadMonitor,
    .slot = owned<&CApplication::m_loadMonitor, kBoundClass>(),
    .getter = "getAssetLoadMonitor",
    .key = "assetLoadMonitor"};

// Made with the load monitor. It goes after the packs and blob managers,
// which tell it of the loads they cancel as they go.
constinit const paAppServiceRow paAppParts::kNotifier = {.shutdownLine = "asset notifier and load monitor",
                                                         .step = S::kNotifier,
                                                         .slot = owned<&CApplication::m_notifier, kBoundClass>(),
                                                         .getter = "getAssetNotifier",
                                                         .key = "assetNotifier"};

// Makes two file systems: the base one, which may be remote, and a second one that is local in
// either case. m_mainFileSystem owns nothing; it points at the base one and is what the blob
// source and the texture manager are given.
constinit const paAppServiceRow paAppParts::kFileSystems = {
    .initLine = "file systems",
    .make = [](CApplication& app) {
        // With "qvsync" holding "fileserve" the game's data comes from the
        // developer sync server instead of the local disk.
        const char* sync = app.m_options->getOption("qvsync");
        // The remote file system needs both a sync client and the option. The search is
        // case-sensitive and finds the word anywhere in the value: "fileserveB" selects it,
        // "FileServe" does not. If either condition fails, the local disk is used.
        if (app.m_syncClient && sync && strstr(sync, "fileserve")) {
            logInit("remote file system");
            app.m_baseFileSystem.reset(new paRemoteFileSystem(app.m_syncClient));
        } else {
            app.m_baseFileSystem.reset(paWin32FileSystem::create());
        }
        app.m_secondFileSystem.reset(paWin32FileSystem::create());
        // When only one of the two was made, it stays in its holder, and the slot's test below
        // still reports something to take down.
        if (!app.m_baseFileSystem || !app.m_secondFileSystem)
            return false;
        // Set only once both file systems exist, so a failed row leaves the main pointer
        // untouched.
        app.m_mainFileSystem = app.m_baseFileSystem.get();
        return true;
    },
    .shutdownLine = "file systems",
    .step = S::kFileSystems,
    .takeDown = [](CApplication& app) {
        // The borrowed pointer is cleared before the object behind it goes. The second file system
        // is dropped here because this row's slot names only the base one.
        app.m_mainFileSystem = nullptr;
        app.m_secondFileSystem.reset();
    },
    .slot = presentWhen(owned<&CApplication::m_baseFileSystem>(), [](const CApplication& app) {
        // Either holder counts as present. Testing the base alone would skip the take-down when
        // making the base failed but the second one was made.
        return app.m_baseFileSystem || app.m_secondFileSystem;
    })};

// Logs which source it makes: packages in retail (or with "usepak"), loose
// files otherwise.
constinit const paAppServiceRow paAppParts::kBlobManager = {
    .make = [](CApplication& app) {
        // Loose files need both conditions: not retail and no kStorageUsePak flag. Retail
        // therefore uses the blob set whatever the flag says. The folder is given the job manager
        // and the slots as it is made, while the set gets them later, from startReader.
        if (!app.m_options->isRetailMode() && !(app.m_storageFlags & kStorageUsePak)) {
            logInit("blob folder");
            app.m_blobManager = make<paBlobFolder>("the blob folder", app.m_mainFileSystem, app.m_jobManager.get(),
                                                   kAssetPartsBlobReaderSlots);
            return true;
        }
        logInit("blob set");
        auto set = make<paBlobSet>("the blob set", app.m_mainFileSystem);
        // The move below leaves "set" empty, so this pointer is taken first. It is used for open
        // and startReader on the blob set, while m_blobManager owns the object.
        paBlobSet* blobSet = set.get();
        app.m_blobManager = std::move(set);
        const char* name = CApplication::blobSetName(app.m_storageFlags);
        // The volume name depends on the storage flags, so these must be settled before this row
        // runs. A set that cannot be opened is a fatal error and not a false return, because there
        // is no other source to fall back on here.
        if (!blobSet->open(name)) {
            char folder[kAssetPartsFolderCapacity];
            // The folder is only for the message. If it cannot be read, for instance because the
            // path does not fit the buffer, "?" takes its place and the report still has a valid
            // string to print.
            if (!plat::currentDirectory(folder, sizeof folder))
                strcpy(folder, "?");
            paFatal("cannot open the blob set \"%s\" (its first volume ending \".pc\") in the working folder \"%s\"",
                    name, folder);
        }
        // The reader is started after the volumes have been opened, since it is the open set that
        // it reads from.
        blobSet->startReader(app.m_jobManager.get(), kAssetPartsBlobReaderSlots);
        return true;
    },
    .shutdownLine = "blob manager",
    .step = S::kBlobManager,
    .slot = owned<&CApplication::m_blobManager, kBoundClass>(),
    .getter = "getBlobManager",
    .key = "blobManager"};

// The first of the six typed rows carries the one init line for the whole group; the other five
// pass null. Each has its own shutdown name and step, so they are still stopped one by one.
constinit const paAppServiceRow paAppParts::kCommentaryManager = typedBlobManager<&CApplication::m_commentaryManager>(
    "typed blob managers", "CommentaryManager", S::kCommentaryManager, "getCommentaryManager", "commentaryManager");
constinit const paAppServiceRow paAppParts::kAnimationManager = typedBlobManager<&CApplication::m_animationManager>(
    nullptr, "AnimationManager", S::kAnimationManager, "getAnimationManager", "animationManager");
constinit const paAppServiceRow paAppParts::kMotionSetManager = typedBlobManager<&CApplication::m_motionSetManager>(
    nullptr, "MotionSetManager", S::kMotionSetManager, "getMotionSetManager", "motionSetManager");
constinit const paAppServiceRow paAppParts::kAnimUnitManager = typedBlobManager<&CApplication::m_animUnitManager>(
    nullptr, "AnimUnitManager", S::kAnimUnitManager, "getAnimUnitManager", "animUnitManager");
// The two names differ on purpose: the shutdown line and the script getter begin with capitals or
// "get", while the key is the lower-case name.
constinit const paAppServiceRow paAppParts::kHeadMorphManager = typedBlobManager<&CApplication::m_headMorphManager>(
    nullptr, "HeadMorphManager", S::kHeadMorphManager, "getHeadMorphManager", "headMorphManager");
constinit const paAppServiceRow paAppParts::kCollisionBlobLoader =
    typedBlobManager<&CApplication::m_collisionBlobLoader>(nullptr, "CollisionBlobLoader", S::kCollisionBlobLoader,
                                                           "getCollisionBlobLoader", "collisionBlobLoader");

// Needs the base file system, the blob manager, the notifier and the job manager, all passed as
// raw pointers. The Lua pack, the asset manager and the version text are in turn read through what
// is made here.
constinit const paAppServiceRow paAppParts::kMemoryPacks = {
    .initLine = "memory-pack manager",
    .make = [](CApplication& app) {
        app.m_memFileSystem = make<paMemFileSystem>("the memory-pack manager", app.m_baseFileSystem.get(),
                                                    app.m_blobManager.get(), app.m_notifier.get(),
                                                    app.m_jobManager.get());
        // The order file is optional. It is set before the manager is registered and before the
        // scene library is given access, so no load asked for through them can come ahead of it.
        if (const char* orderFile = app.m_options->getOption("mempackOrderFile"))
            app.m_memFileSystem->setOrderFilter(orderFile);
        app.m_loadMonitor->registerSource(app.m_memFileSystem.get());
        // The scene library reads its files through the packs.
        setSceneFileAccess(app.m_memFileSystem.get());
        return true;
    },
    .shutdownLine = "memory packs",
    .step = S::kMemoryPacks,
    .takeDown = [](CApplication& app) {
        // The Lua pack is null when the scripts are not packed or the pack was missing, hence the
        // check. It is unloaded on its own because it is held apart from the m_memPacks list.
        if (app.m_luaPack)
            app.m_memFileSystem->unloadPack(app.m_luaPack);
        app.m_luaPack = nullptr;
        // The packs belong to the manager and the list only points at them. The list is cleared
        // straight after the loop, so that no pointer to an unloaded pack is kept.
        for (int32_t i = 0; i < app.m_memPacks.getCount(); ++i)
            app.m_memFileSystem->unloadPack(app.m_memPacks[i]);
        app.m_memPacks.clear();
        // Comes after the application has given up the packs it knows of, and deals with whatever
        // else the manager still has loaded.
        app.m_memFileSystem->unloadAll();
    },
    .slot = owned<&CApplication::m_memFileSystem, kBoundClass>(),
    .getter = "getMemFileSystem",
    .key = "memFileSystem"};

// The packed scripts: in retail, or with "luamempack". The pack belongs to
// the memory-pack manager.
constinit const paAppServiceRow paAppParts::kLuaPack = {
    .make = [](CApplication& app) {
        // Doing without the pack is a success, not a failure: a development run without
        // "luamempack" leaves m_luaPack null and start-up continues. Retail ignores the option and
        // goes on to load the pack.
        if (!app.m_options->isRetailMode() && !app.m_options->hasOption("luamempack"))
            return true;
        logInit("Lua memory pack");
        app.m_luaPack = app.m_memFileSystem->loadPack(kLuaPackName);
        if (app.m_luaPack)
            return true;
        paLogLine("init: the memory pack \"%s\" is missing from the blob set; the game cannot start without its "
                  "scripts",
                  kLuaPackName);
        // A false return makes this row fail, unlike the optional parts in later rows, which log a
        // line and return true.
        return false;
    }};

constinit const paAppServiceRow paAppParts::kTextureManager = {
    .initLine = "texture manager",
    .make = [](CApplication& app) {
        // Uses the renderer and the main file system besides the blob manager and notifier, so the
        // device and the file rows must come first. The scene code and the window are then given
        // the same manager.
        app.m_textureManager = make<paTextureManager>("the texture manager", app.m_blobManager.get(),
                                                     app.m_renderer.get(), app.m_notifier.get(), app.m_mainFileSystem);
        app.m_loadMonitor->registerSource(app.m_textureManager.get());
        setSceneTextureManager(app.m_textureManager.get());
        app.m_window->setTextureManager(app.m_textureManager.get());
        // The application's address goes along with the callbacks as their context. The
        // application must therefore stay at this address for as long as the window can call them.
        app.m_window->setActivationCallbacks(&CApplication::onActivated, &CApplication::onDeactivated, &app);
        CApplication::s_instance = &app;
        return true;
    },
    .shutdownLine = "texture manager",
    .step = S::kTextureManager,
    .takeDown = [](CApplication& app) { app.m_textureManager->unloadAll(); },
    .slot = owned<&CApplication::m_textureManager, kBoundClass>(),
    .getter = "getTextureManager",
    .key = "textureManager"};

constinit const paAppServiceRow paAppParts::kAssetManager = {
    .initLine = "asset manager \"Game\"",
    .make = [](CApplication& app) {
        // Sits on top of the texture manager, the memory packs, the blob manager and the notifier,
        // none of which it is given to own. All four must be made before it and outlive it.
        app.m_assetManager = make<paAssetManager>("the asset manager", "Game", nullptr, app.m_textureManager.get(),
                                                  app.m_memFileSystem.get(), app.m_blobManager.get(),
                                                  app.m_notifier.get(), nullptr);
        app.m_loadMonitor->registerSource(app.m_assetManager.get());
        // The field shadow pass's instance, before any shadow stage is made;
        // without its shader database shadow stages draw no field clones.
        if (!bindFieldShadowShader(app.m_assetManager.get()))
            paLogLine("init: no field shadow pass (\"shaders/es_fieldshadowpass.shader.pc.zada\" or its "
                      "shader group is missing); shadow stages run without field light-map clones");
        // A missing field shadow pass is logged and does not fail the row; only the clones are
        // lost.
        return true;
    },
    .shutdownLine = "asset manager \"Game\"",
    .step = S::kAssetManager,
    .slot = owned<&CApplication::m_assetManager, kBoundClass>(),
    .getter = "getAssetManager",
    .key = "assetManager"};

constinit const paAppServiceRow paAppParts::kFontRenderer = {
    .initLine = "font renderer",
    .make = [](CApplication& app) {
        // The glyph capacity is fixed here for the whole run. The texture manager is among the
        // arguments, so its row must have run.
        app.m_fontRenderer = make<CFontRenderer>("the font renderer", app.m_renderer.get(), app.m_blobManager.get(),
                                                 app.m_notifier.get(), app.m_textureManager.get(),
                                                 kAssetPartsFontGlyphCapacity);
        return true;
    },
    .shutdownLine = "font renderer",
    .step = S::kFontRenderer,
    .takeDown = [](CApplication& app) {
        // Only the first m_registeredStyles entries of kFontStyles are unloaded. If start-up
        // stopped after three styles, entries 0, 1 and 2 are looked up by name and released, and
        // the rest of the table is left alone.
        for (int32_t i = 0; i < app.m_registeredStyles; ++i)
            app.m_fontRenderer->unloadFont(app.m_fontRenderer->getFontByName(::kFontStyles[i].name));
        // With the count back at zero, a second pass through the loop would do nothing.
        app.m_registeredStyles = 0;
    },
    .slot = owned<&CApplication::m_fontRenderer, kBoundClass>(),
    .getter = "getFontRenderer",
    .key = "fontRenderer"};

constinit const paAppServiceRow paAppParts::kVersionText = {
    .initLine = "version text",
    .make = [](CApplication& app) {
        // The order matters: the text is read from the packs, then replaced if "overrideversion"
        // is given, and only then used for the version line and the game id. An override therefore
        // changes both.
        app.m_versionText = readVersionText(app.m_memFileSystem.get());
        if (const char* overridden = app.m_options->getOption("overrideversion"))
            app.m_versionText = paString::fromCString(overridden);
        app.m_versionLine = makeVersionLine(app.m_versionText.c_str());
        // An explicit "gameid" wins, and the version text is then not consulted. Otherwise the id
        // derived from the text is used unless it is 0, which leaves the id the game constants
        // already had. The network service is constructed with this id, so it must be settled
        // before that row runs.
        if (const char* gameId = app.m_options->getOption("gameid"))
            app.m_gameConstants->setGameId(parseGameIdOption(gameId));
        else if (const uint32_t id = gameIdFromVersionText(app.m_versionText.c_str()))
            app.m_gameConstants->setGameId(id);
        if (!app.m_gameConstants->readDeployment(app.m_memFileSystem.get()))
            paLogLine("init: the deployment identifiers (\"%s\") are missing or malformed",
                      CGameConstants::kDeploymentFile);
        // Logged after the override, so the log shows the version the game really reports.
        paLogLine("init: version \"%s\"", app.m_versionLine.c_str());
        return true;
    }};

// Shown once their pack has been read. Post-init destroys them; a start-up
// that did not complete leaves them to shutdown.
constinit const paAppServiceRow paAppParts::kLegalScreens = {
    .initLine = "legal screens",
    .make = [](CApplication& app) {
        app.m_legalScreens = make<paLegalScreens>("the legal screens", app.m_textureManager.get());
        // load is polled until it reports that it has finished. This thread is the one waiting, so
        // it has to drive the texture manager itself: without the update in the loop body the
        // textures would make no progress and the loop might not end.
        while (!app.m_legalScreens->load()) {
            // Checked on every round, so that closing the game during a slow load ends start-up
            // instead of hanging. The half-loaded screens stay in m_legalScreens for shutdown.
            if (app.isExiting() || paGetQuitFlag())
                return false;
            app.m_textureManager->update();
            app.m_textureManager->flushDeviceReleases();
            // Gives the processor to the threads doing the reading, so that polling does not
            // starve them.
            plat::yieldThread();
        }
        return true;
    },
    .shutdownLine = "legal screens",
    .step = S::kLegalScreens,
    .slot = owned<&CApplication::m_legalScreens>()};
