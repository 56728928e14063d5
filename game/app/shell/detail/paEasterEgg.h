#pragma once
// The easter egg: copies two hidden pictures from the blob source into the
// user's Pictures folder and opens them with the desktop's picture viewer.
#include <cstdint>

class CBlobManager;

// For "bingo.jpg" and "bingo-close.jpg" in turn: reads "screenshots/<name>",
// writes "<Pictures>/Tervalon/<name>" and opens it. A picture the source
// lacks or fails to read, or whose file cannot be written, is skipped.
// Returns how many pictures were written.
int32_t copyScreenshotToMyPicturesAndOpenExplorer(CBlobManager* blobs);

class paLuaTableScope;
// The table "EasterEgg" with copyScreenshotToMyPicturesAndOpenExplorer(blobManager).
void luaRegisterEasterEgg(paLuaTableScope& scope);
extern int32_t g_EasterEggRegistration;
