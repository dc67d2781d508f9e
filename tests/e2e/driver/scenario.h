// The shape of the end-to-end scenarios: named lists of steps, each a thing the user does or sees.
#pragma once
#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

// What a step does. Expectations wait (with a generous limit) until the program shows what they
// describe; actions act on what is open at that moment. A new kind of step is an Action here, a
// constructor below, and a case in RunStep and ActionName (steps.cpp).
enum class Action {
    SetUninstallString,      // text: the value "UninstallString" of the game's uninstall entry
    RemoveUninstallEntry,    // no uninstall entry for the game at all
    ExpectEntryIn32BitView,  // 64-bit Windows: the entry in the registry's 32-bit view alone
    Start,                   // notes what the installation folder holds, then starts the program
    ExpectQuestion,          // text: a "VH patch" box with Yes and No, the window still hidden
    ExpectMessage,           // text: a "VH patch" box with OK alone, the window still hidden
    ExpectError,             // text: the same with an icon (the program's error icon)
    ExpectOutcome,           // text: the "VH patch" box with OK alone over the shown window
    ExpectPrompt,            // text: the folder prompt, its edit field holding this text
    ExpectPromptOverWindow,  // the prompt placed at (0, 0) of the window's client area
    ExpectFocusOn,           // number: the control of the open dialog that has the focus
    Press,                   // number: the button of the open dialog to press
    Type,                    // text: replaces the text of the prompt's edit field
    PressKey,                // number: a key pressed on the focused control
    PressAltF4,              // Alt+F4 on the focused control
    ChooseClose,             // the open dialog's close box (SC_CLOSE from the system menu)
    RequestClose,            // WM_CLOSE to the open dialog
    ExpectWindow,            // x, y: the main window shown there, with its class, title and frame
    ExpectAutoPlayAnswers,   // the window answers "QueryCancelAutoPlay" with 1 and message 0 with 0
    PressEscapeOnWindow,     // Escape pressed on the main window
    LetTimerRun,             // a pause in which the window's timer ticks many times
    ExpectExit,              // number: the program ends with this exit code, showing nothing new
    ExpectWindowNeverShown,  // the main window was never seen visible
    // What the run left in the installation folder once the program has ended, compared with
    // what the folder held at the run's Start.
    ExpectArchiveUnchanged,  // text: a sound archive, byte for byte as it was
    ExpectArchiveWith,       // text, entries: the archive as it was, these recordings appended
    ExpectPayloadWritten,    // every file of the payload image, byte for byte; number: 1 when
                             // some folder that they need must have been missing
    ExpectPayloadStopped,    // the payload's files up to the first whose folder can't be made
    ExpectRestUnchanged,     // every file and folder that no check of this run named, as it was
    ChangePayloadFiles,      // gives every payload file on disk other bytes
    // The program killed while it runs, as a crash or a power cut would stop it, at a moment
    // that the driver sees on disk; a moment that the program has passed before the driver saw
    // it is missed, and the kill comes at once. What the kill found is printed.
    InterruptWhenFileAppearsIn,  // text: a folder; a file appears in it that was not there
    InterruptAtPayloadFile,      // number: per cent; the first payload file from there on in
                                 // the image that was not there appears
    InterruptAfter,              // number: milliseconds after the step before
    ExpectArchiveWithinPlan,     // text, entries: the archive as it was, or with a leading part
                                 // of these recordings appended
    CompareWithFirstState,       // the checks that follow compare with what the installation
                                 // folder held at the scenario's first start
    // The window while the upgrade runs, as another program sees it.
    StartProbing,                // from now on the main window is probed every 250 ms: WM_NULL
                                 // sent with SMTO_ABORTIFHUNG and 1 s to answer, IsHungAppWindow
    ExpectAnsweredThroughout,    // probing stops: the window answered every probe, and was never
                                 // called hung
    DisturbRun,                  // once the window is shown (number 1: at once; 0: a moment later,
                                 // while the upgrade runs): Escape and another key, a close
                                 // request, the close command, Alt+F4, a tick of the window's
                                 // timer, a repaint request, a quit message with exit code 7
                                 // posted to its thread, WM_DESTROY sent, and the move command;
                                 // the window must not be left in a move loop
    // The session ended while the upgrade writes payload files, as Windows ends it: once a payload
    // file from the middle of the image appears, WM_QUERYENDSESSION (the window must refuse it),
    // then WM_ENDSESSION with TRUE, and the process ended as soon as the window has answered it.
    EndSessionInMidPayload,
    ExpectPayloadFilesWhole,     // every payload file as the run's start found it or as the
                                 // image holds it, none written in part
    ExpectProgressBar,           // number: 1, the bar under the text is full; 0, no bar at all
    // Another program holding a file of the installation open, as a running game holds its
    // own, from now until the release; the driver's own process holds it.
    HoldFile,                // text: the file; "" for a payload file that the installation
                             // held at the start, from the middle of the image; number: the
                             // share mode it is held with (0, or FILE_SHARE_READ)
    ReleaseHeldFiles,        // closes every file held
};

// A recording that an archive gains: the number of its file (250 for 250.wav, also its resource
// number in the program) and the identifier it is added under.
struct NewEntry {
    int recording;
    std::uint32_t entryId;
};

// Texts may hold %INSTALL%: the installation folder given to the driver with --install, in the
// program's ANSI code page (the command line reaches the driver in it), which is also the code
// page that the driver types and sets the registry's texts in.
struct Step {
    Action action;
    const char* text;
    int number;
    int y;
    std::vector<NewEntry> entries;
};

struct Scenario {
    const char* name;
    int screenWidth;
    int screenHeight;
    const char* story;
    std::vector<Step> steps;
};

const std::vector<Scenario>& AllScenarios();

// For the driver's random kills, on a demo installation found through its uninstall entry: one
// whole upgrade, checked; and an upgrade killed killAfterMs after the last answer, checked, run
// again to its end and checked as after one whole run.
std::vector<Step> UpgradeOnce();
std::vector<Step> KilledUpgradeThenRepeated(int killAfterMs);

// Step constructors, so that the table reads as what the user does and sees.
inline Step SetUninstallString(const char* value) { return {Action::SetUninstallString, value, 0, 0, {}}; }
inline Step RemoveUninstallEntry() { return {Action::RemoveUninstallEntry, "", 0, 0, {}}; }
inline Step ExpectEntryIn32BitView() { return {Action::ExpectEntryIn32BitView, "", 0, 0, {}}; }
inline Step Start() { return {Action::Start, "", 0, 0, {}}; }
inline Step ExpectQuestion(const char* text) { return {Action::ExpectQuestion, text, 0, 0, {}}; }
inline Step ExpectMessage(const char* text) { return {Action::ExpectMessage, text, 0, 0, {}}; }
inline Step ExpectError(const char* text) { return {Action::ExpectError, text, 0, 0, {}}; }
inline Step ExpectOutcome(const char* text) { return {Action::ExpectOutcome, text, 0, 0, {}}; }
inline Step ExpectPrompt(const char* text) { return {Action::ExpectPrompt, text, 0, 0, {}}; }
inline Step ExpectPromptOverWindow() { return {Action::ExpectPromptOverWindow, "", 0, 0, {}}; }
inline Step ExpectFocusOn(int id) { return {Action::ExpectFocusOn, "", id, 0, {}}; }
inline Step Press(int id) { return {Action::Press, "", id, 0, {}}; }
inline Step Type(const char* text) { return {Action::Type, text, 0, 0, {}}; }
inline Step PressKey(int key) { return {Action::PressKey, "", key, 0, {}}; }
inline Step PressAltF4() { return {Action::PressAltF4, "", 0, 0, {}}; }
inline Step ChooseClose() { return {Action::ChooseClose, "", 0, 0, {}}; }
inline Step RequestClose() { return {Action::RequestClose, "", 0, 0, {}}; }
inline Step ExpectWindowAt(int x, int y) { return {Action::ExpectWindow, "", x, y, {}}; }
inline Step ExpectAutoPlayAnswers() { return {Action::ExpectAutoPlayAnswers, "", 0, 0, {}}; }
inline Step PressEscapeOnWindow() { return {Action::PressEscapeOnWindow, "", 0, 0, {}}; }
inline Step LetTimerRun() { return {Action::LetTimerRun, "", 0, 0, {}}; }
inline Step ExpectExit(int code) { return {Action::ExpectExit, "", code, 0, {}}; }
inline Step ExpectWindowNeverShown() { return {Action::ExpectWindowNeverShown, "", 0, 0, {}}; }
inline Step ExpectArchiveUnchanged(const char* archive)
{
    return {Action::ExpectArchiveUnchanged, archive, 0, 0, {}};
}
inline Step ExpectArchiveWith(const char* archive, const std::vector<NewEntry>& entries)
{
    return {Action::ExpectArchiveWith, archive, 0, 0, entries};
}
inline Step ExpectPayloadWritten() { return {Action::ExpectPayloadWritten, "", 0, 0, {}}; }
// The same, on an installation that lacked some folder of the payload at the start.
inline Step ExpectPayloadWrittenMakingFolders()
{
    return {Action::ExpectPayloadWritten, "", 1, 0, {}};
}
// The files of the records before the one that fails are written; that record's file is not there.
inline Step ExpectPayloadStoppedAtMissingFolder()
{
    return {Action::ExpectPayloadStopped, "", 0, 0, {}};
}
// Comes after the run's other expectations: what they named is theirs to check.
inline Step ExpectEverythingElseUnchanged() { return {Action::ExpectRestUnchanged, "", 0, 0, {}}; }
// The same check when no expectation came before it: nothing at all has changed.
inline Step ExpectInstallationUnchanged() { return {Action::ExpectRestUnchanged, "", 0, 0, {}}; }
inline Step ChangePayloadFiles() { return {Action::ChangePayloadFiles, "", 0, 0, {}}; }
inline Step InterruptWhenFileAppearsIn(const char* folder)
{
    return {Action::InterruptWhenFileAppearsIn, folder, 0, 0, {}};
}
inline Step InterruptAtPayloadFile(int percent)
{
    return {Action::InterruptAtPayloadFile, "", percent, 0, {}};
}
inline Step InterruptAfter(int ms) { return {Action::InterruptAfter, "", ms, 0, {}}; }
inline Step ExpectArchiveWithinPlan(const char* archive, const std::vector<NewEntry>& entries)
{
    return {Action::ExpectArchiveWithinPlan, archive, 0, 0, entries};
}
inline Step CompareWithFirstState() { return {Action::CompareWithFirstState, "", 0, 0, {}}; }
inline Step StartProbing() { return {Action::StartProbing, "", 0, 0, {}}; }
inline Step ExpectAnsweredThroughout() { return {Action::ExpectAnsweredThroughout, "", 0, 0, {}}; }
inline Step DisturbRun() { return {Action::DisturbRun, "", 0, 0, {}}; }
inline Step DisturbAsWindowAppears() { return {Action::DisturbRun, "", 1, 0, {}}; }
inline Step EndSessionInMidPayload() { return {Action::EndSessionInMidPayload, "", 0, 0, {}}; }
inline Step ExpectPayloadFilesWhole() { return {Action::ExpectPayloadFilesWhole, "", 0, 0, {}}; }
inline Step ExpectFullProgressBar() { return {Action::ExpectProgressBar, "", 1, 0, {}}; }
inline Step ExpectNoProgressBar() { return {Action::ExpectProgressBar, "", 0, 0, {}}; }
inline Step HoldFile(const char* name, int shareMode) { return {Action::HoldFile, name, shareMode, 0, {}}; }
inline Step HoldPayloadFile(int shareMode) { return {Action::HoldFile, "", shareMode, 0, {}}; }
inline Step ReleaseHeldFiles() { return {Action::ReleaseHeldFiles, "", 0, 0, {}}; }

// Joins lists of steps, so that scenarios can share a common beginning.
inline std::vector<Step> Steps(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> steps;
    for (const std::vector<Step>& part : parts)
        steps.insert(steps.end(), part.begin(), part.end());
    return steps;
}
