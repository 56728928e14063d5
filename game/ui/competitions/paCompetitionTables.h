#pragma once
// The competition members that fill the game UI's competition views (the
// ladder, the knockout bracket and the two statistics tables) and the online
// tournament's bracket: the competitions' library sits below the widgets'
// and cannot name them, so they are added to its classes from here.
#include "engine/luabind/paLuaClassInfo.h"

class CCompetition;
class CClubManager;
class CFontRenderer;
class CKnockoutWidget;
class CLadderMenuWidget;
class COnlineTournament;
class CTextureWidget;
class paTextureManager;
struct COnlineTournamentPlayer;

// The ladder's rows in ladder order: place, club, trimmed name, played,
// won, points, net run rate ("%.2f") and cropped logo; the first row active.
// Without a texture manager no logos, without fonts names uncut.
void updateCompetitionLadder(const CCompetition& competition, CLadderMenuWidget& widget, const CClubManager& clubs,
                             paTextureManager* textures, CFontRenderer* fonts);
// One item per match of the fixture, placed in its stage's box: the result
// when there is one, and each side the club manager holds with its name and
// small logo.
void updateCompetitionKnockout(const CCompetition& competition, CKnockoutWidget& widget, const CClubManager& clubs,
                               paTextureManager* textures);
// The online bracket: played matches whole; the user's current match with
// the user (or, once out, the side that beat the user); earlier rounds'
// unplayed matches as placeholders; the winner's icon on the trophy widget
// once the final is played.
void updateOnlineTournamentKnockout(const COnlineTournament& tournament, paTextureManager* textures,
                                    CKnockoutWidget& widget, CTextureWidget& trophy,
                                    const COnlineTournamentPlayer& player);

// Adds to "CCompetition": updateLadder(ladder, clubManager, textureManager
// or nil, fontRenderer or nil), updateKnockout(knockout, clubManager,
// textureManager or nil), updateBattingStatistics(clubManager,
// playerManager, filters, table) and updateBowlingStatistics alike; to
// "COnlineTournament": updateKnockout(textureManager or nil, knockout,
// textureWidget, player). Run by the game widget hub.
void luaRegisterCompetitionTables(paLuaTableScope& scope);
