/*
 * Fills the table that scripts see as the native library by running registration functions in one
 * fixed sequence. Two option flags and the utility natives go in first, then the rows of the main
 * table, then what is left on the registration list, then a short late table. One helper runs the
 * rows of both tables: it picks the row's way of registering and raises a fatal error if the Lua
 * stack height has changed. Since a later write to a name replaces an earlier one, moving a row
 * can change what scripts find. The service pointers for balls and idle requests are set last.
 */
#include "game/app/script/paLuaNativeLibrary.h"

#include "engine/animation/commands/CAnimationBitMask.h"
#include "engine/animation/contact/CContactBlender.h"
#include "engine/animation/paAnimationClasses.h"
#include "engine/asset/CAssetBase.h"
#include "engine/asset/base/CAssetLoadMonitor.h"
#include "engine/asset/CBlobAsset.h"
#include "engine/asset/blob/CBlobManager.h"
#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paHomeFolders.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/geometry/CRange.h"
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/core/math/geometry/paCone.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/core/math/paVector.h"
#include "engine/core/profiler/CProfiler.h"
#include "engine/core/profiler/paLuaHookProfiler.h"
#include "game/app/developer/CDebugMenu.h"
#include "game/app/developer/CDialogBox.h"
#include "game/app/developer/COnscreenProfiler.h"
#include "game/app/developer/paDebugDrawLua.h"
#include "game/app/developer/paUnproject.h"
#include "engine/core/profiler/paProfiler.h"
#include "engine/core/time/CDateTime.h"
#include "engine/core/time/CTimer.h"
#include "engine/core/time/UTCTime.h"
#include "engine/core/time/paTime.h"
#include "engine/input/CIInputControlManager.h"
#include "engine/input/CInput.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/host/paLuaNatives.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "engine/panet/connector/CNetworkConnector.h"
#include "engine/panet/connector/CPANetSessionHandle.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionEventListener.h"
#include "engine/panet/connector/PANetConnection.h"
#include "engine/panet/connector/PANetSessionCallScheduler.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/exchange/CBarrier.h"
#include "engine/panet/exchange/CLargeDataSerialiser.h"
#include "engine/panet/lockstep/requests/CDeferredRequest.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/lockstep/clock/CSynchronisedClock.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/service/DebugCommandHandler.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "engine/panet/socket/PANetPlatform.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/transport/paSequenceNumbers.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/gpu/CIRenderTask.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/display/CResolutionChangeNotifier.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/text/CTextManager.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/render/device/paWindow.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/frame/CRenderer.h"
#include "engine/sceneasset/crowd/CCrowd.h"
#include "engine/sceneasset/frame/chain/CPizazzStage.h"
#include "engine/sceneasset/frame/chain/CScreenTransition.h"
#include "engine/sceneasset/frame/CRendererDebugger.h"
#include "engine/sceneasset/weather/CPostZCloudCover.h"
#include "engine/sceneasset/marks/CClothStage.h"
#include "engine/sceneasset/marks/CParallaxedTile.h"
#include "engine/sceneasset/marks/CFieldMarkings.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "engine/sceneasset/marks/CSoftPunchThroughStage.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/model/paGeometryStats.h"
#include "engine/sceneasset/sequencer/CSequencer.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"
#include "engine/sceneasset/stages/CPostTranslucencyShader.h"
#include "engine/sound/CFMODSystem.h"
#include "engine/sound/CSound.h"
#include "engine/sound/CSoundManager.h"
#include "engine/sound/commentary/CCommentaryLines.h"
#include "game/app/analytics/CAnalyticsService.h"
#include "game/app/developer/paLuaDebuggerStartup.h"
#include "game/app/input/CProxyControlManager.h"
#include "game/app/input/CUIInput.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/script/CLuaGcTask.h"
#include "game/app/script/paUniformDecoratorInit.h"
#include "game/app/shell/paLocalisation.h"
#include "game/app/states/CGameEngine.h"
#include "game/app/timing/CFrameTimer.h"
#include "game/cameras/paFieldingCameraMath.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/locomotion/CLocomotionAnimation.h"
#include "game/sim/locomotion/CStrikerMovement.h"
#include "game/fielding/behaviour/CBehaviourTableHandle.h"
#include "game/fielding/behaviour/CBehaviourTableSelectProcess.h"
#include "game/fielding/behaviour/CControllerSelectProcess.h"
#include "game/fielding/behaviour/CControllerUpdateProcess.h"
#include "game/fielding/behaviour/CGamerContextProcess.h"
#include "game/fielding/behaviour/CUmpireFlowchart.h"
#include "game/fielding/capability/CFitnessRange.h"
#include "game/fielding/capability/CPlayerAttributeModifierProcess.h"
#include "game/fielding/conditions/CFlowchartConditionInstanceMergeProcess.h"
#include "game/fielding/conditions/CPlayerFlowchart.h"
#include "game/fielding/conditions/CPopulateFlowchartFlagsProcess.h"
#include "game/fielding/control/CIdleAi.h"
#include "game/fielding/control/paIdleRequestService.h"
#include "game/fielding/returns/CThrowConfig.h"
#include "game/movement/body/CBoneScaling.h"
#include "game/movement/requests/paIdleRequests.h"
#include "game/movement/requests/paMovementCommandTypes.h"
#include "game/movement/sequences/CActionSequence.h"
#include "game/online/cloud/CloudStorageTitleData.h"
#include "game/online/CSystemEventManager.h"
#include "game/physics/ball/CBallVisual.h"
#include "game/physics/ball/paBallServices.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/bat/CBatEntity.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/players/field/paSphereCollision.h"
#include "game/players/gamers/CGamers.h"
#include "game/players/modifiers/CAttributeOverrides.h"
#include "game/players/modifiers/CTeamAttributeModifiers.h"
#include "game/players/modifiers/CWeatherModifier.h"
#include "game/players/stamina/CConfidenceRequest.h"
#include "game/players/stamina/CPlayerStaminaProcess.h"
#include "game/players/stamina/CStaminaRequest.h"
#include "game/players/update/CConfidenceConfig.h"
#include "game/replay/CPhysicsReplaySystem.h"
#include "game/replay/wear/CDegradationTile.h"
#include "game/rules/pitch/CPhysicsEnvironmentState.h"
#include "game/sim/actions/CActionFactory.h"
#include "game/sim/actions/CFlowchart.h"
#include "game/sim/actions/CFlowchartPool.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/objects/CController.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/objects/CGamer.h"
#include "game/sim/prediction/CMovementPredictionService.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/CSimulation.h"
#include "game/sim/state/CSimulationRequest.h"
#include "game/ui/markers/paWorldMarkers.h"
#include "game/ui/paGameUIWidgets.h"
#include "game/app/developer/paMemoryTools.h"

#include <lua.hpp>

namespace {

// One entry of the root: a registration function (one that reads the
// options, or not), or the index of a registration on the list (run through
// the list, so it runs once however often it is reached), or neither while
// its subsystem is not built.
using paRootOptionsFn = void (*)(paLuaTableScope& scope, const paCommandLine* options);
// The macros below fill the members by position, so the order here and in those macros has to stay
// the same. Each macro sets at most one of the three pointers, and runEntry takes the first it
// finds set, in the order listIndex, function, withOptions. A row with all three null still passes
// through runEntry and registers nothing.
struct paRootEntry {
    // Read only for the message runEntry gives when a registration leaves the stack changed. It
    // describes the row and is not used as a key in the Lua table, so it can list several names or
    // carry a remark such as "(with CFile)".
    const char* name;
    // Called directly, with no record here that it has run, so a function named by two rows runs
    // twice. The scalar math rows rely on this: the second one stores the same names again.
    paLuaRegistrationFn function;
    // A pointer to the index rather than a copy, so that runEntry reads the index when the row
    // runs. A copy would be taken when the table is initialised, and C++ sets no order between
    // that and an index initialised at run time in another source file.
    const int32_t* listIndex;
    // Receives the options pointer exactly as luaRegisterNativeLibrary got it, so it can be null
    // and the function has to allow for that. Only the "getLanguage" row uses this member.
    paRootOptionsFn withOptions;
};

// Hand-written: the dialog class and the console and file dialog functions under one entry.
void luaRegisterDialogsAndConsole(paLuaTableScope& scope)
{
    // A row holds one index or one function, so a class from the list and a plain function group
    // can share a row only through a wrapper like this. Running the class by its index lets the
    // list note that it has run; calling its registration function directly would leave the sweep
    // to run it again.
    luaRunClassRegistration(scope, g_CDialogBoxRegistration);
    // Runs after the class, so if both wrote the same name, the function group's value would stay.
    // runEntry checks the stack once for the pair, so an imbalance in either is reported under the
    // row's name.
    luaRegisterDeveloperDialogs(scope);
}

// Hand-written: the profiler functions and the on-screen profiler class under one entry.
void luaRegisterProfilerTools(paLuaTableScope& scope)
{
    // Here the plain functions come before the class, the reverse of the dialog wrapper, so a name
    // written by both would end up with the class's value. Swapping the two calls would turn that
    // round.
    luaRegisterLuaHookProfiler(scope);
    // The index is read at the time of this call, which is as late as runEntry reads one, so the
    // wrapper needs no pointer to it.
    luaRunClassRegistration(scope, g_COnscreenProfilerRegistration);
}

// Hand-written: two classes of the scene library under one entry.
void luaRegisterRenderAndShaderInstances(paLuaTableScope& scope)
{
    // Each of the two classes has an index of its own, and a PA_ROOT_LIST row carries just one.
    // Dropping either call would not lose the class, because the sweep would still register it,
    // but it would then come after all rows of kEntries, which could change who wins a shared
    // name.
    luaRunClassRegistration(scope, g_PRenderInstanceRegistration);
    luaRunClassRegistration(scope, g_PShaderInstanceRegistration);
}

// For a function that takes just the scope. It runs each time its row is reached, so a
// registration that is also on the list belongs in PA_ROOT_LIST; otherwise the sweep would run it
// a second time.
#define PA_ROOT(name, function) {name, function, nullptr, nullptr}
// Takes the variable itself, not a number, because the macro stores its address; a literal index
// would not compile. The function member stays null, since the list finds the function from the
// index.
#define PA_ROOT_LIST(name, index) {name, nullptr, &index, nullptr}
// The macro's second argument lands in the fourth member, not the second. Passing a function
// without the options parameter is a compile error, because the two function pointer types do not
// convert.
#define PA_ROOT_OPTIONS(name, function) {name, nullptr, nullptr, function}
// Leaves a row with no way to register, which still counts towards the number checked below.
// Building the subsystem means changing the macro on that same row to one of the other three and
// giving it the function or index; the count and the neighbouring rows stay as they are.
#define PA_ROOT_NOT_BUILT(name) {name, nullptr, nullptr, nullptr}

// Every bound class, enum, value type and function group, in the order they
// are registered. The order matters where names meet: a registration writes
// its names into `native` and a name written twice keeps the later value, so
// the order decides what a shared name holds. A registration on the list that
// runs here runs in this place and is skipped by the sweep of the list that
// follows. A subsystem that is not built yet keeps its place, so that building
// it fills its entry and moves nothing else.
const paRootEntry kEntries[] = {
    PA_ROOT("CGameEngine", luaRegisterCGameEngine),
    PA_ROOT_LIST("CAssetNotifier (with CIAsset, CHold, CJoin)", g_CAssetNotifierRegistration),
    PA_ROOT_LIST("CIBlob (with CBlobManager)", g_CBlobManagerRegistration),
    PA_ROOT_LIST("CFileSystem (with CFile)", g_CFileSystemRegistration),
    PA_ROOT("CJobManager (with CJobQueue, CJobList, CJob)", luaRegisterCJobManager),
    PA_ROOT_OPTIONS("getLanguage", luaRegisterLanguage),
    PA_ROOT("Localise, FormatTemperature, FormatSpeed, GetDisplaySpeed", luaRegisterLocalise),
    PA_ROOT_LIST("CHomeFolder", g_CHomeFolderRegistration),
    PA_ROOT("CFrameTimer", luaRegisterCFrameTimer),
    PA_ROOT_LIST("CDebugMenu", g_CDebugMenuRegistration),
    PA_ROOT_LIST("CAssetManager", g_CAssetManagerRegistration),
    PA_ROOT_LIST("writeGeometryStats", g_WriteGeometryStatsRegistration),
    PA_ROOT_LIST("CAssetBase", g_CAssetBaseRegistration),
    PA_ROOT_LIST("CModel", g_CModelRegistration),
    PA_ROOT_LIST("CDatabase (with the CAssetManager database loaders)", g_DatabaseLoadersRegistration),
    PA_ROOT_LIST("CBlobAsset", g_CBlobAssetRegistration),
    PA_ROOT_LIST("CSequencer (with CSequencerClip, CSequencerOutput)", g_CSequencerRegistration),
    PA_ROOT("areSlowLoadingChecksEnabled", luaRegisterSlowLoadingChecks),
    PA_ROOT("CIdListBase (with CIdList)", luaRegisterCIdListBase),
    PA_ROOT("CIdManager", luaRegisterCIdManager),
    PA_ROOT_LIST("CCamera", g_CCameraRegistration),
    PA_ROOT_LIST("CInput (with CInputEvent)", g_CInputRegistration),
    PA_ROOT_LIST("CIInputControlManager (with CInputController)", g_CIInputControlManagerRegistration),
    PA_ROOT_LIST("CProxyControlManager", g_CProxyControlManagerRegistration),
    PA_ROOT("debugDrawBox, debugDrawLine3 and the other debug drawing functions", luaRegisterDebugDraw),
    PA_ROOT_LIST("CFlowchart", g_CFlowchartRegistration),
    PA_ROOT_LIST("CPlayerFlowchart", g_CPlayerFlowchartRegistration),
    PA_ROOT_LIST("CUmpireFlowchart", g_CUmpireFlowchartRegistration),
    PA_ROOT_LIST("CRequest", g_CRequestRegistration),
    PA_ROOT_LIST("CRequestList", g_CRequestListRegistration),
    PA_ROOT_LIST("CPackageList (with CPackage; CPackageManager not built)", g_CPackageListRegistration),
    PA_ROOT_LIST("CGameObject", g_CGameObjectRegistration),
    PA_ROOT_LIST("CGameEntityManager", g_CGameEntityManagerRegistration),
    PA_ROOT_LIST("CGameObjectManager", g_CGameObjectManagerRegistration),
    PA_ROOT_LIST("CSimulation", g_CSimulationRegistration),
    PA_ROOT_LIST("CSimulationRequest", g_CSimulationRequestRegistration),
    PA_ROOT_LIST("CConfidenceRequest", g_CConfidenceRequestRegistration),
    PA_ROOT_LIST("CStaminaRequest", g_CStaminaRequestRegistration),
    PA_ROOT_LIST("CDeferredRequest", g_CDeferredRequestRegistration),
    PA_ROOT_LIST("CBatEntity", g_CBatEntityRegistration),
    PA_ROOT_LIST("CDisposalData (with CBallEntity)", g_CBallEntityRegistration),
    PA_ROOT_NOT_BUILT("the experience award names (ExpAward_...)"),
    PA_ROOT_NOT_BUILT("the sharing request classes (CSharingPlayerAdd and others)"),
    PA_ROOT_LIST("DebugCommandHandler", g_DebugCommandHandlerRegistration),
    PA_ROOT("CDialogBox (with showFileDialog, createConsoleWindow, readConsoleLine)", luaRegisterDialogsAndConsole),
    PA_ROOT_LIST("CPlayerAttributeModifierProcess", g_CPlayerAttributeModifierProcessRegistration),
    PA_ROOT_LIST("CPlayerStaminaProcess", g_CPlayerStaminaProcessRegistration),
    PA_ROOT_LIST("CMovementAttributes", g_CMovementAttributesRegistration),
    PA_ROOT_LIST("CMovementRangesConfig", g_CMovementRangesConfigRegistration),
    PA_ROOT_LIST("CMovementConfig", g_CMovementConfigRegistration),
    PA_ROOT_LIST("CThrowConfig", g_CThrowConfigRegistration),
    PA_ROOT_LIST("CAttributes (with CDerivedAttributes)", g_CAttributesRegistration),
    PA_ROOT_LIST("CTeamAttributeModifiers (with CGlobalAttributeModifiers)", g_CTeamAttributeModifiersRegistration),
    PA_ROOT_LIST("CConfidenceConfig", g_CConfidenceConfigRegistration),
    PA_ROOT_LIST("CWeatherModifier", g_CWeatherModifierRegistration),
    PA_ROOT_LIST("CAttributeOverrides", g_CAttributeOverridesRegistration),
    PA_ROOT_LIST("CMemory", g_CMemoryRegistration),
    PA_ROOT_LIST("CNode", g_CNodeRegistration),
    PA_ROOT_LIST("CDisplayInfo (with CWindow)", g_CWindowRegistration),
    PA_ROOT_LIST("CRenderInterface", g_CRenderInterfaceRegistration),
    PA_ROOT("worldPosFromScreenPos, unproject", luaRegisterUnproject),
    PA_ROOT("hackyDebugStopTime", luaRegisterStopTime),
    PA_ROOT("CMarshaller", luaRegisterCMarshaller),
    PA_ROOT("CMarshallingRegistrar", luaRegisterCMarshallingRegistrar),
    PA_ROOT_LIST("CMovementPredictionService", g_CMovementPredictionServiceRegistration),
    PA_ROOT_LIST("CFontRenderer (with CFont)", g_CFontRendererRegistration),
    PA_ROOT_LIST("CTextManager", g_CTextManagerRegistration),
    PA_ROOT("vec2", luaRegisterVec2),
    PA_ROOT("vec4", luaRegisterVec4),
    PA_ROOT("CRectangle", luaRegisterCRectangle),
    PA_ROOT("cone", luaRegisterCone),
    PA_ROOT("CRange", luaRegisterCRange),
    PA_ROOT("the intersection functions (rayVsPlaneIntercept and others)", luaRegisterIntersections),
    PA_ROOT_LIST("CIScenegraphNotifier", g_CIScenegraphNotifierRegistration),
    PA_ROOT_LIST("CRenderingStep", g_CRenderingStepRegistration),
    PA_ROOT_LIST("CGameScene (with CAssetManager.createScene)", g_CGameSceneRegistration),
    PA_ROOT_LIST("CIRenderTask (with CRenderer)", g_CRendererRegistration),
    PA_ROOT("CResolution (with CGraphicsSettings)", luaRegisterCGraphicsSettings),
    PA_ROOT_LIST("CPostTranslucencyShader", g_CPostTranslucencyShaderRegistration),
    PA_ROOT_LIST("CCullingStage", g_CCullingStageRegistration),
    PA_ROOT_LIST("CSoftPunchThroughStage", g_CSoftPunchThroughStageRegistration),
    PA_ROOT_LIST("CPizazzStage", g_CPizazzStageRegistration),
    PA_ROOT_LIST("CClothStage", g_CClothStageRegistration),
    PA_ROOT_LIST("CMaterialGroups", g_CMaterialGroupsRegistration),
    PA_ROOT_LIST("CParallaxedTile", g_CParallaxedTileRegistration),
    PA_ROOT_LIST("CDegradationTile", g_CDegradationTileRegistration),
    PA_ROOT_LIST("CFieldMarkings", g_CFieldMarkingsRegistration),
    PA_ROOT_LIST("CScreenTransition", g_CScreenTransitionRegistration),
    PA_ROOT("PRenderInstance (with PShaderInstance)", luaRegisterRenderAndShaderInstances),
    PA_ROOT("showImage, showText", luaRegisterWorldMarkers),
    PA_ROOT_LIST("CCrowd", g_CCrowdRegistration),
    PA_ROOT("CResolutionChangeNotifier", luaRegisterCResolutionChangeNotifier),
    PA_ROOT_LIST("the shader global functions (setShaderGlobalFloat and others)", g_ShaderGlobalsRegistration),
    PA_ROOT_LIST("CloudStorageTitleData", g_CloudStorageTitleDataRegistration),
    PA_ROOT("makeSequenceNumber, maxSequenceNumber, compareSequenceNumbers", luaRegisterSequenceNumbers),
    PA_ROOT_LIST("CShadowStage", g_CShadowStageRegistration),
    PA_ROOT("CSynchronisedClock", luaRegisterCSynchronisedClock),
    PA_ROOT("Time", luaRegisterTime),
    PA_ROOT("CBitMask64, CBitMask32, CBitMask16, CBitMask8", luaRegisterBitMasks),
    PA_ROOT("frame", luaRegisterFrame),
    PA_ROOT("quat", luaRegisterQuat),
    PA_ROOT("CEllipse", luaRegisterCEllipse),
    PA_ROOT("the scalar math functions (lerp1, clamp1, smoothstep and others)", luaRegisterScalarMath),
    PA_ROOT("breakpoint, and the debugger methods of CGameEngine (tildeConnect and others)",
            luaRegisterDebuggerFunctions),
    PA_ROOT_LIST("CMessage", g_CMessageRegistration),
    PA_ROOT_LIST("CController", g_CControllerRegistration),
    PA_ROOT_LIST("CLuaController", g_CLuaControllerRegistration),
    PA_ROOT("the animation classes (CAnimation, CAnimationSet and others)", luaRegisterAnimationClasses),
    PA_ROOT_LIST("CAnimationBitMask", g_CAnimationBitMaskRegistration),
    // The scalar math functions again: stored a second time after the animation
    // classes, so their names hold them whatever was registered in between.
    PA_ROOT("the scalar math functions (lerp1, clamp1, smoothstep and others)", luaRegisterScalarMath),
    PA_ROOT_LIST("CRendertargetPool", g_CRendertargetPoolRegistration),
    PA_ROOT_LIST("CPostProcessing", g_CPostProcessingRegistration),
    PA_ROOT_LIST("CPostZCloudCover", g_CPostZCloudCoverRegistration),
    PA_ROOT_LIST("VerticalSync", g_VerticalSyncRegistration),
    PA_ROOT_LIST("deflectSpheres, sweepSphereSphere", g_SphereCollisionRegistration),
    PA_ROOT("CBehaviourTable (with CBehaviourTableHandle, CControllerHandle, CGamerContext, CPermanentName)",
            luaRegisterBehaviourRecords),
    PA_ROOT_LIST("CBehaviourTableSelectProcess", g_CBehaviourTableSelectProcessRegistration),
    PA_ROOT_LIST("CControllerSelectProcess", g_CControllerSelectProcessRegistration),
    PA_ROOT_LIST("CControllerUpdateProcess", g_CControllerUpdateProcessRegistration),
    PA_ROOT_LIST("CFlowchartConditionInstanceMergeProcess",
                 g_CFlowchartConditionInstanceMergeProcessRegistration),
    PA_ROOT_LIST("CGamerContextProcess", g_CGamerContextProcessRegistration),
    PA_ROOT_LIST("CPopulateFlowchartFlagsProcess", g_CPopulateFlowchartFlagsProcessRegistration),
    PA_ROOT_LIST("CGamer", g_CGamerRegistration),
    PA_ROOT_LIST("CGamers", g_CGamersRegistration),
    PA_ROOT_LIST("the fielding camera math functions", g_FieldingCameraMathRegistration),
    PA_ROOT_LIST("CBallVisual", g_CBallVisualRegistration),
    PA_ROOT_NOT_BUILT("the head morph classes (CHeadMorphManager and others)"),
    PA_ROOT_LIST("CBoneScaling (with EDITOR_collectJointHierarchy)", g_CBoneScalingRegistration),
    PA_ROOT_LIST("CUniformDecorator", g_CUniformDecoratorInitRegistration),
    PA_ROOT_LIST("CActionSequence (with CSequenceState)", g_CActionSequenceRegistration),
    PA_ROOT_LIST("the sequence condition classes (CSequenceCondition and others)", g_CSequenceConditionRegistration),
    PA_ROOT_LIST("the sequence function classes (CSequenceFunction and others)", g_CSequenceFunctionRegistration),
    PA_ROOT_LIST("CFitnessRange", g_CFitnessRangeRegistration),
    PA_ROOT("CMovementCommand", luaRegisterMovementCommands),
    PA_ROOT("CIdleAi", luaRegisterCIdleAi),
    PA_ROOT("the host natives (fullGc, loadPackage, loadFile, reloadScripts)", luaRegisterHostNatives),
    PA_ROOT("CProfiler", luaRegisterCProfiler),
    PA_ROOT("startLLProfiler (with the Lua hook profiler's functions and COnscreenProfiler)", luaRegisterProfilerTools),
    PA_ROOT_LIST("the locomotion classes (CLocomotion, CLocomotionAnimation, the sequences, CMotionStateContext, the motion "
                 "query records, CStrikerMovementController, CStrikerMovementCondition, CStrikerMovementInfo)",
                 g_CStrikerMovementRegistration),
    PA_ROOT_LIST("CActionFactory", g_CActionFactoryRegistration),
    PA_ROOT("CAnalyticsService (with CAnalyticsStatsReciever, CAnalyticsSession)", luaRegisterCAnalyticsService),
    PA_ROOT("UTCTime", luaRegisterUTCTime),
    PA_ROOT("CDateTime", luaRegisterCDateTime),
    PA_ROOT_LIST("CFMODSystem", g_CFMODSystemRegistration),
    PA_ROOT_LIST("CSound (with CSoundProxy)", g_CSoundRegistration),
    PA_ROOT_LIST("CSoundManager (with CSoundManagerProxy, ESoundType and the reports)", g_CSoundManagerRegistration),
    PA_ROOT_NOT_BUILT("CRichPresenceController"),
    PA_ROOT_NOT_BUILT("CLuaAchievementService"),
    PA_ROOT_LIST("the commentary classes (CCommentaryLines, CCommentaryConditionsMask, CCommentaryHistory, "
                 "CCommentaryConditionIndexMap)",
                 g_CCommentaryLinesRegistration),
    PA_ROOT_LIST("CAssetLoadMonitor", g_CAssetLoadMonitorRegistration),
    PA_ROOT_LIST("paTextureManager (CTextureParams not built)", g_CTextureManagerRegistration),
    PA_ROOT_LIST("CTexture2", g_CTexture2Registration),
    PA_ROOT_NOT_BUILT("CTexturePack"),
    PA_ROOT_LIST("CMemFileSystem", g_CMemFileSystemRegistration),
    PA_ROOT_LIST("CMemPack", g_CMemPackRegistration),
    PA_ROOT("CLuaGcTask", luaRegisterCLuaGcTask),
    PA_ROOT_LIST("CSystemEventManager", g_CSystemEventManagerRegistration),
    PA_ROOT_LIST("CContactBlender (with COneAxisContactBlender, CTwoAxisContactBlender, CBlendSample)",
                 g_CContactBlenderRegistration),
    // The session layer: sessions, finders, the session connector, its handles and listeners.
    PA_ROOT_LIST("CPANetSession (with PANetSessionMemberInfo)", g_CPANetSessionRegistration),
    PA_ROOT_LIST("PANetSessionInfo", g_PANetSessionInfoRegistration),
    PA_ROOT_LIST("PANetSessionFinder", g_PANetSessionFinderRegistration),
    PA_ROOT_LIST("SessionHandleId", g_SessionHandleIdRegistration),
    PA_ROOT_LIST("PANetSessionCallScheduler", g_PANetSessionCallSchedulerRegistration),
    PA_ROOT_LIST("CSessionConnector", g_CSessionConnectorRegistration),
    PA_ROOT_LIST("CSessionEventListener", g_CSessionEventListenerRegistration),
    PA_ROOT_LIST("CPANetSessionHandle", g_CPANetSessionHandleRegistration),
    PA_ROOT_LIST("PANetConnection", g_PANetConnectionRegistration),
    PA_ROOT_LIST("PANet", g_PANetRegistration),
    PA_ROOT_LIST("CNetworkConnector (with CINetworkConnector)", g_CNetworkConnectorRegistration),
    // What scripts exchange between the machines of a network.
    PA_ROOT_LIST("CBarrierData", g_CBarrierDataRegistration),
    PA_ROOT_LIST("CBarrier", g_CBarrierRegistration),
    PA_ROOT_LIST("CLargeDataSerialiser", g_CLargeDataSerialiserRegistration),
};

// Registered after the sweep of the registration list, so after every class the
// list holds: these come last, and their names win over any before them.
const paRootEntry kLateEntries[] = {
    // InputTypes, CUIInputConfig and CUIInput, then the widget classes as far as they are built.
    PA_ROOT("the widget classes (CTextWidget and others)", luaRegisterUIModule),
    // The game widget hub: native.CreateFrontendUtilTexture, then its twenty rows in order.
    PA_ROOT("the game UI widget classes (CGameMenuWidget and others)", registerGameWidgetClasses),
    PA_ROOT("CMoniker, CLuaObjectRef, CInt, CFloat", luaRegisterValueAdapters),
    PA_ROOT("CFlowchartPool, CBehaviourTablePool", luaRegisterFlowchartPools),
};

#undef PA_ROOT
#undef PA_ROOT_LIST
#undef PA_ROOT_OPTIONS
#undef PA_ROOT_NOT_BUILT

// Dividing the size of the array by the size of one row gives the number of rows at compile time.
// It counts rows, not distinct registrations: the two scalar math rows count as two, and the rows
// not built yet count as well. Removing the second scalar math row would give 171 and stop the
// build. Reordering rows keeps the number, so the order itself is in the hands of whoever edits
// the table. kLateEntries has no such count.
static_assert(sizeof kEntries / sizeof kEntries[0] == 172,
              "an entry was added to or dropped from the registration order: a subsystem that gets built "
              "fills its own PA_ROOT_NOT_BUILT entry, so that no other registration changes place");

// Runs one row of either table, and is the one place where the kind of a row matters. The
// registrations work on the scope's table at the top of the Lua stack, so each row depends on the
// one before having restored the height. Checking after every row names the registration that
// broke this, instead of letting a later one write to the wrong value.
void runEntry(paLuaTableScope& scope, const paRootEntry& entry, const paCommandLine* options)
{
    lua_State* L = scope.state();
    // Taken before the registration so that the check is relative: whatever the caller already had
    // on the stack is counted on both sides and need not be known here.
    const int top = lua_gettop(L);
    // The three branches exclude each other, and a row not built yet falls through all of them.
    // For "CFileSystem (with CFile)" the first test holds and the list runs the registration; for
    // "CLuaGcTask" listIndex is null and the function is called; for "getLanguage" the first two
    // are null and the third branch passes the options on.
    if (entry.listIndex)
        luaRunClassRegistration(scope, *entry.listIndex);
    else if (entry.function)
        entry.function(scope);
    else if (entry.withOptions)
        entry.withOptions(scope, options);
    // The test is for inequality, so it catches both a value left behind and one popped too many.
    // With a height of 3 before the row and one value left over, the heights are 4 and 3 and the
    // message reads "4 values, was 3". Pushes and pops that balance within a registration pass.
    if (lua_gettop(L) != top)
        paFatal("the Lua registration of %s left the stack changed (%d values, was %d)", entry.name, lua_gettop(L),
                top);
}

} // namespace

// The steps run in a meaningful order: a name written by a later step replaces one from an earlier
// step, so the late table has the last word. options may be null, in which case both flags become
// false and the null pointer goes on to the rows. The two service calls at the end take the Lua
// state, not the scope, and add no row of their own.
void luaRegisterNativeLibrary(paLuaTableScope& scope, const paCommandLine* options)
{
    lua_State* L = scope.state();
    // The null test comes first so that hasOption is not called without options. The flag is
    // written in either case, so a script reads false rather than nil when the option is absent:
    // null options give false, options without "debughooks" give false, and options that have it
    // give true.
    lua_pushboolean(L, options && options->hasOption("debughooks"));
    // The boolean just pushed is at -1, which puts the table at -2. The value has to be off the
    // stack again before the next push, because the "editor" write below counts on finding the
    // table at -2 too.
    luaRawSetFieldFromTop(L, -2, "debughooks");
    lua_pushboolean(L, options && options->hasOption("editor"));
    // After this write the table is on top again, which is where the registrations that follow
    // expect it.
    luaRawSetFieldFromTop(L, -2, "editor");

    // Comes before the rows, so a name it shares with a row or with the sweep ends up with their
    // value. It is called directly, not as a row, so runEntry's stack check starts with the first
    // row of kEntries.
    luaRegisterUtilityNatives(scope);
    // Goes through the rows in the order they are written. Registrations on the list run now, at
    // their row's place, which keeps the sweep from deciding their order. The sweep is left with
    // those that no row reached, directly or through another registration, and adds them after the
    // last row, "CLargeDataSerialiser".
    for (const paRootEntry& entry : kEntries)
        runEntry(scope, entry, options);
    // The sweep: every registration of the list that has not run yet.
    luaRunAllClassRegistrations(scope);
    // Has to stay after the sweep, because a class registered there could otherwise replace a name
    // written here. The rows of this table are all plain functions, so options is handed to
    // runEntry but none of them receives it. The order among them counts as well, with the
    // flowchart pools written last.
    for (const paRootEntry& entry : kLateEntries)
        runEntry(scope, entry, options);
    // The balls the game's scripts make call the libraries above the physics.
    luaSetBallServices(L, {&ballEntityService(), &pitchService(), &engineFilesService(), &physicsReplayService()});
    // The idle controller's movement requests come from the movement commands above it.
    luaSetIdleRequestService(L, &idleRequestService());
}
