// The folder prompt: a small modal dialog that asks for the installation folder.
#include "folder.h"
#include "folder_text.h"
#include "run_context_win32.h"
#include "../res/resource.h"

namespace {

const char DefaultInstallFolder[] = "c:\\Program Files\\Brackenfold\\Tolvex\\Varnhold\\";

// The caller's folder buffer while its prompt is open: the dialog procedure fills it.
char* PromptedFolder;

void ShowInvalidPath(HWND owner, HINSTANCE module)
{
    char text[TEXT_BUFFER_BYTES];
    LoadStringA(module, IDS_INVALID_PATH, text, sizeof text);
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
        GetDlgItemTextA(dialog, IDC_PATH_EDIT, PromptedFolder, MAX_PATH);
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

bool PromptInstallFolder(HWND owner, HINSTANCE module, char* folder)
{
    // Only the text counts: a dialog that could not be created leaves folder empty.
    PromptedFolder = folder;
    DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_ENTER_PATH), owner, PathDlgProc, 0);
    PromptedFolder = NULL;
    if (CompletePromptedFolder(folder, ActiveCodePageLeadBytes()))
        return true;
    ShowInvalidPath(owner, module);
    return false;
}
