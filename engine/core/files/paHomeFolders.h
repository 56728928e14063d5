#pragma once
// The per-user folders the program writes its files to: the home folder
// "<Documents>/My Games/Tervalon" (saves, config, the upgrade log, user
// textures in its "textures" subfolder) and "<Pictures>/Tervalon"
// (screenshots). Saves live apart from them, in "<data folder>/tervalon/saves"
// (the XDG data folder: files the program owns do not belong among the
// user's documents). Paths use '/'; callers append "/<file name>".
//
// A folder that cannot be created is not reported: the path is written all
// the same and the caller's file operation fails in its own way. A path that
// would not fit in the caller's string (or in 260 characters) is never cut,
// since a cut path names some other folder: the string is left empty and the
// answer is false.
#include <cstdint>

struct paFixedString;

// The home folder, or its "textures" subfolder with textures true. Every
// missing folder of it is created, from "My Games" inward. A Documents folder
// that cannot be had gives way to the user's home (plat::documentsFolder);
// the current folder stands in only when there is no home either.
bool getHomeFolderPath(paFixedString& out, bool textures);

// "<data folder>/tervalon/saves" (plat::dataFolder). Every missing folder of
// it is created for its owner alone (mode 0700).
bool getSaveFolderPath(paFixedString& out);

// "<Pictures>/Tervalon", created when missing (the user's home stands in for
// Pictures as for Documents).
bool getScreenshotFolderPath(paFixedString& out);

class paLuaTableScope;
// The table "CHomeFolder" with get() -> the home folder's path (nil when it
// cannot be formed).
void luaRegisterCHomeFolder(paLuaTableScope& scope);
extern int32_t g_CHomeFolderRegistration;
