// The installation folder: found in the game's uninstall entry, or asked of the user.
#pragma once
#include <windows.h>

// Fills folder (MAX_PATH bytes) with the folder named by the game's uninstall entry, or empties it.
void FindInstallFolder(char* folder);

// Asks for the folder in the prompt owned by owner, its dialog and texts taken from module. True:
// folder (MAX_PATH bytes, empty on entry) holds it, without the quotes of a copied path, ending in
// a backslash. False: "Invalid path!" has been shown and folder is empty.
bool PromptInstallFolder(HWND owner, HINSTANCE module, char* folder);
