// The folder prompt: a small modal dialog that asks for the installation folder.
#include "folder.h"
#include "folder_text.h"
#include "../app/upgrade_shell.h"
#include "../res/resource.h"

namespace {

const char DefaultInstallFolder[] = "c:\\Program Files\\Brackenfold\\Tolvex\\Varnhold\\";

void ShowInvalidPath(HWND owner)
{
    char text[TEXT_BUFFER_BYTES];
    LoadStringA(AppInstance, IDS_INVALID_PATH, text, sizeof text);
    MessageBoxA(owner, text, MESSAGE_CAPTION, MB_OK);
}

}  // namespace

// OK (or Enter) is the only way out: Escape and the close box arrive as IDCANCEL, which is left
// unhandled so that the prompt stays open.
INT_PTR CALLBACK PathDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, IDC_PATH_EDIT, DefaultInstallFolder);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDOK)
            return FALSE;
        GetDlgItemTextA(dialog, IDC_PATH_EDIT, InstallFolder, MAX_PATH);
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

bool PromptInstallFolder(HWND owner)
{
    // Only the text counts: a dialog that could not be created leaves InstallFolder empty.
    DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_ENTER_PATH), owner, PathDlgProc, 0);
    if (CompletePromptedFolder(InstallFolder, ActiveCodePageLeadBytes()))
        return true;
    ShowInvalidPath(owner);
    return false;
}
