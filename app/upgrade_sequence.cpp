// The upgrade itself, run once from the main window's first timer tick after it is shown: the
// recordings into their sound archives, then the payload files, then one message with the outcome.
// The steps run on a thread of their own, which touches nothing of the window: the window's thread
// meanwhile only answers and shows how far the payload is. A session that ends meanwhile stops the
// steps between two files, and no box is shown.
#include "upgrade_shell.h"
#include "upgrade_plan.h"
#include "../installation/installation.h"
#include "../payload/payload.h"
#include "../res/resource.h"
#include "../soundarchive/sound_archive.h"

#include <cstring>
#include <initializer_list>

namespace {

// The failure message holds the error text, " : ", the folder and the longest step target whole.
const int MESSAGE_BUFFER_BYTES = 3 * TEXT_BUFFER_BYTES + 8;

// The texts one after another in out (outBytes, at least 1), cut at its end and always ended by a
// NUL. This is all the formatting the program does, so it needs no printf.
void JoinTexts(char* out, std::size_t outBytes, std::initializer_list<const char*> texts)
{
    std::size_t used = 0;
    for (const char* text : texts) {
        std::size_t length = strnlen(text, outBytes - 1 - used);
        std::memcpy(out + used, text, length);
        used += length;
    }
    out[used] = '\0';
}

// Runs the plan's sound steps, then the payload step. Returns true when all succeed; otherwise
// target holds the failed step's target. The sound steps run as one batch, so that each archive
// is rewritten once however many of its rows follow one another.
bool RunUpgradeSteps(const RunContext& run, char* target, std::size_t targetBytes)
{
    SoundEntryRequest requests[UPGRADE_PLAN_MAX_STEPS];
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const SoundStep& step = UpgradePlan[i];
        requests[i] = {step.resourceId, SOUND_RESOURCE_TYPE, step.entryId, step.archivePath};
    }
    std::size_t done = AppendSoundEntries(run, requests, UpgradePlanSteps);
    if (done < UpgradePlanSteps) {
        JoinTexts(target, targetBytes, {UpgradePlan[done].archivePath});
        return false;
    }
    JoinTexts(target, targetBytes, {PAYLOAD_TYPE_NAME});
    return UpgradeMayGoOn() && ExtractPayload(run, IDR_PAYLOAD, target) != 0;
}

// What the steps' thread is given and gives back; the window's thread reads the outcome only once
// the thread has ended.
struct StepsOnTheirThread {
    char* target;
    std::size_t targetBytes;
    bool succeeded;
};

// The look before the run and its steps. The bar counts the payload image's bytes; the archives,
// written before it, leave it empty. The steps work below the installation folder's resolved path,
// settled once before the look; a failure names the folder as the player gave it.
DWORD WINAPI RunUpgradeStepsThread(LPVOID parameter)
{
    StepsOnTheirThread& steps = *static_cast<StepsOnTheirThread*>(parameter);
    char settledFolder[MAX_PATH];
    SettleInstallationFolder(InstallFolder, settledFolder);
    RunContext run = {settledFolder, AppInstance, NULL, ShowUpgradeProgress, UpgradeMayGoOn};
    steps.succeeded = LookBeforeTheRun(run, IDR_PAYLOAD, steps.target, steps.targetBytes) &&
                      UpgradeMayGoOn() && RunUpgradeSteps(run, steps.target, steps.targetBytes);
    EndTheRun();
    return 0;
}

// The steps on their thread, the window answering from the first name looked at to the last
// write. Where no thread can be made, the steps run on this one: the run is whole all the same,
// and only the window waits for it.
bool RunUpgradeStepsAnswering(HWND window, char* target, std::size_t targetBytes)
{
    StepsOnTheirThread steps = {target, targetBytes, false};
    BeginUpgradeProgress(window);
    HANDLE thread = CreateThread(NULL, 0, RunUpgradeStepsThread, &steps, 0, NULL);
    if (thread != NULL) {
        AnswerUntilStepsEnd(thread);
        CloseHandle(thread);
    } else {
        RunUpgradeStepsThread(&steps);
    }
    EndUpgradeProgress();
    return steps.succeeded;
}

void ComposeOutcome(bool succeeded, const char* errorText, const char* target, char* message,
                    std::size_t messageBytes)
{
    if (succeeded) {
        LoadStringA(AppInstance, IDS_UPGRADE_DONE, message, static_cast<int>(messageBytes));
        return;
    }
    JoinTexts(message, messageBytes, {errorText, " : ", InstallFolder, target});
}

}  // namespace

void RunUpgradeSequence(HWND window)
{
    HCURSOR previousCursor = SetCursor(LoadCursorA(NULL, IDC_WAIT));
    ShowCursor(TRUE);

    char errorText[TEXT_BUFFER_BYTES];
    LoadStringA(AppInstance, IDS_WRITE_ERROR, errorText, sizeof errorText);

    char target[TEXT_BUFFER_BYTES] = "";
    bool succeeded = RunUpgradeStepsAnswering(window, target, sizeof target);

    SetCursor(previousCursor);

    // Once the session has ended, no one is there to answer a box: the system may end the process
    // at any moment, and the run has stopped between two files.
    if (!UpgradeSessionEnded()) {
        char message[MESSAGE_BUFFER_BYTES];
        ComposeOutcome(succeeded, errorText, target, message, sizeof message);
        MessageBoxA(window, message, MESSAGE_CAPTION, MB_OK);
    }
    CloseUpgradeWindow(window);
}
