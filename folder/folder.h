// The installation folder: found in the game's uninstall entry, or asked of the user.
#pragma once
#include <windows.h>

// Fills folder (MAX_PATH bytes) with the folder named by the game's uninstall entry, or empties it.
void FindInstallFolder(char* folder);

// Asks for the folder in the prompt owned by owner. True: InstallFolder holds it, without the
// quotes of a copied path, ending in a backslash. False: "Invalid path!" has been shown and
// InstallFolder is empty.
bool PromptInstallFolder(HWND owner);
