#pragma once
// The club manager's fill of a club menu: one item per club that passes the
// options (id, fitted name, era text, icon key, rank and the two star
// ratings of its first-class default lineup), after the "New" and "Add"
// entries when asked. The manager's library sits below the widgets', so its
// script members for this are added to its class from here.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CClub;
class CClubManager;
class CClubMenuWidget;
class CEngineServices;
class CPlayerManager;
struct CClubListOptions;

// The icon the "New" and "Add" entries show.
inline constexpr const char* kClubMenuSpecialIcon = "ui/textures/clubicons_small/new.texture";

void populateClubMenuWidget(CClubManager& clubs, CEngineServices* engine, const CPlayerManager& players,
                            CClubMenuWidget& widget, const CClubListOptions& options);
// Adds the club's item when the options let it through.
void populateClubMenuWithClub(CEngineServices* engine, const CPlayerManager& players, CClubMenuWidget& widget,
                              const CClub& club, const CClubListOptions& options);
// An entry that is no club (id 255, rank 255): the label key's text and the
// texture of that name from the engine's texture manager.
void addSpecialClubMenuItem(CClubMenuWidget& widget, CEngineServices* engine, const char* labelKey,
                            const char* textureName);

// Adds to "CClubManager": populateClubMenuWidget(engine, players, widget,
// options), and the class function populateClubMenuWithClub(engine,
// players, widget, club, options). Run by the game widget hub after the
// club menu.
void luaRegisterClubMenuPopulation(paLuaTableScope& scope);
