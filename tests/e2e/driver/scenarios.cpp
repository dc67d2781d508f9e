// The end-to-end scenarios of VarnholdUpgrade.exe, each as the user lives it: what the registry
// and the disk hold, what the user answers, what the program shows, how it ends, and what it
// leaves on disk.
//
// Until the program finds an installation with its sound archives, the upgrade's first step
// fails on "sounds\German\voices.mrf", and the outcome box names that file under the folder in use:
// that is how the start-up scenarios see which folder the program settled on. The upgrade
// scenarios run on a demo installation that the payload fits (demo-installation.sh, which also
// makes the one change a story needs).
#include "scenario.h"

#include <string>

namespace {

const char CONFIRM_UPGRADE[] =
    "This program will upgrade Varnhold to version 1.19.\n\n"
    "INSTALL THIS ONLY OVER VERSION 1.14 OR GREATER.\n\n"
    "Do you want to continue?";
const char SEARCH_QUESTION[] = "Automatically search for installation folder?";
// The prompt's folder field, and the folder that it offers.
const int PATH_FIELD = 1000;
const char DEFAULT_FOLDER[] = R"(c:\Program Files\Brackenfold\Tolvex\Varnhold\)";
const char DEFAULT_FOLDER_FAILED[] =
    R"(An error occured while writing files! : c:\Program Files\Brackenfold\Tolvex\Varnhold\sounds\German\voices.mrf)";

// The uninstall entry of a game installed under D:\Games\Varnhold.
const char ENTRY_FOR_D_GAMES[] = R"(C:\WINDOWS\UNINSTALLER.EXE -f"D:\Games\Varnhold\Uninst.isu")";
// The entry that the game's installer leaves for the scenario's installation folder.
const char ENTRY_FOR_INSTALL[] = R"(C:\WINDOWS\UNINSTALLER.EXE -f"%INSTALL%\Uninst.isu")";

const char UPGRADE_DONE[] = "Varnhold Upgrade successfully installed!";
const char PROGRAM_DAMAGED[] = "VarnholdUpgrade.exe is damaged and has changed nothing. Please download it again.";
const char VOICES[] = R"(sounds\German\voices.mrf)";
const char SOUNDS[] = R"(sounds\sounds.mrf)";
// The upgrade's plan as the archives show it: the recordings that each gains, in this order,
// under these identifiers (232 before 228).
const std::vector<NewEntry> VOICES_GAINS = {{250, 0x10000038}};
const std::vector<NewEntry> SOUNDS_GAINS = {
    {232, 0xCA}, {228, 0x01}, {229, 0x6E}, {230, 0x83}, {231, 0xBC},
};

// A kill this long after the last answer comes while the upgrade runs, on an unloaded machine.
const int KILL_AFTER_ANSWERS_MS = 300;

// The longest folder the prompt takes without its final backslash, which the prompt then appends:
// 258 characters, 259 with it.
const std::size_t LONGEST_TYPED_FOLDER = 258;

std::string LongFolder()
{
    std::string folder = R"(D:\Games)";
    while (folder.size() < LONGEST_TYPED_FOLDER)
        folder += R"(\Varnhold and its upgrade)";
    folder.resize(LONGEST_TYPED_FOLDER);
    return folder;
}

const std::string LONG_FOLDER = LongFolder();
// 323 characters, longer than any 260-byte buffer.
const std::string LONG_FOLDER_FAILED =
    "An error occured while writing files! : " + LONG_FOLDER + R"(\sounds\German\voices.mrf)";

// A Japanese folder of 260 bytes in code page 932 (3 + 253 + 2 x 2), one more than the prompt
// takes: the field is read into 260 bytes, which ends in the first byte of the second 表.
const std::string CUT_JAPANESE_FOLDER = "C:\\" + std::string(253, 'a') + "表表";

// Confirms the upgrade and answers the folder question.
std::vector<Step> ConfirmAndAnswerSearch(int answer)
{
    return {
        Start(),
        ExpectQuestion(CONFIRM_UPGRADE), Press(IDYES),
        ExpectQuestion(SEARCH_QUESTION), Press(answer),
    };
}

// No uninstall entry, so the search ends at the prompt; its default is taken and the upgrade runs.
std::vector<Step> ReachOutcomeWithDefaultFolder()
{
    return Steps({
        {RemoveUninstallEntry()},
        ConfirmAndAnswerSearch(IDYES),
        {ExpectPrompt(DEFAULT_FOLDER), Press(IDOK), ExpectOutcome(DEFAULT_FOLDER_FAILED)},
    });
}

// Takes the upgrade's outcome box with OK; the program then ends with 0.
std::vector<Step> DismissOutcome(const char* text)
{
    return {ExpectOutcome(text), Press(IDOK), ExpectExit(0)};
}

// The user takes the prompt's default away and types the folder.
std::vector<Step> TypeFolderInPrompt(const char* folder)
{
    return Steps({
        ConfirmAndAnswerSearch(IDNO),
        {ExpectPrompt(DEFAULT_FOLDER), Type(folder), Press(IDOK)},
    });
}

// The window as it stands while the outcome box is open, then Escape on it, which ends the
// program also while the box is open.
std::vector<Step> WindowAtThenEscape(int x, int y)
{
    return Steps({
        ReachOutcomeWithDefaultFolder(),
        {ExpectWindowAt(x, y), PressEscapeOnWindow(), ExpectExit(0)},
    });
}

// A demo installation found through its uninstall entry, upgraded to the end.
std::vector<Step> UpgradeFoundInstallation()
{
    return Steps({
        {SetUninstallString(ENTRY_FOR_INSTALL)},
        ConfirmAndAnswerSearch(IDYES),
        DismissOutcome(UPGRADE_DONE),
    });
}

// What one whole run leaves, after however many runs: compared with the installation as the
// scenario's first start found it, each archive with the plan's recordings appended once, every
// payload file written, and nothing else come, gone or changed.
std::vector<Step> AsAfterOneWholeRun()
{
    return {
        CompareWithFirstState(),
        ExpectArchiveWith(VOICES, VOICES_GAINS), ExpectArchiveWith(SOUNDS, SOUNDS_GAINS),
        ExpectPayloadWritten(), ExpectEverythingElseUnchanged(),
    };
}

// The upgrade killed where interrupt says. Whatever the moment, each archive is left in a state
// that the plan allows, as it was or with a leading part of its recordings; the payload files are
// the next run's to write. The user then runs the upgrade again, to its end.
std::vector<Step> InterruptedThenRepeated(const Step& interrupt)
{
    return Steps({
        {SetUninstallString(ENTRY_FOR_INSTALL)},
        ConfirmAndAnswerSearch(IDYES),
        {
            interrupt,
            ExpectArchiveWithinPlan(VOICES, VOICES_GAINS),
            ExpectArchiveWithinPlan(SOUNDS, SOUNDS_GAINS),
        },
        UpgradeFoundInstallation(),
        AsAfterOneWholeRun(),
    });
}

// A damaged copy of the program, started on a demo installation found through its uninstall
// entry: the one box, before any question; nothing written.
std::vector<Step> DamagedProgramRefuses()
{
    return {
        SetUninstallString(ENTRY_FOR_INSTALL),
        Start(),
        ExpectError(PROGRAM_DAMAGED), ExpectAutoPlayAnswers(), Press(IDOK),
        ExpectExit(0), ExpectWindowNeverShown(),
        ExpectInstallationUnchanged(),
    };
}

// What one whole run leaves on a demo installation that lacked one of the payload's leaf folders:
// each archive with its recordings appended once, every payload file written, nothing else changed.
std::vector<Step> UpgradedOnce()
{
    return {
        ExpectArchiveWith(VOICES, VOICES_GAINS), ExpectArchiveWith(SOUNDS, SOUNDS_GAINS),
        ExpectPayloadWrittenMakingFolders(), ExpectEverythingElseUnchanged(),
    };
}

// The 5,000-file run probed and disturbed throughout: every probe answered, the bar full at the
// outcome, the installation upgraded.
std::vector<Step> ManyFilesAnswering()
{
    return Steps({
        {SetUninstallString(ENTRY_FOR_INSTALL)},
        ConfirmAndAnswerSearch(IDYES),
        {StartProbing(), DisturbRun()},
        {ExpectOutcome(UPGRADE_DONE), ExpectAnsweredThroughout(), ExpectFullProgressBar()},
        DismissOutcome(UPGRADE_DONE),
        {
            ExpectArchiveWith(VOICES, VOICES_GAINS), ExpectArchiveWith(SOUNDS, SOUNDS_GAINS),
            ExpectPayloadWritten(), ExpectEverythingElseUnchanged(),
        },
    });
}

// A demo installation found through its uninstall entry and upgraded; its payload files are then
// changed, and the user runs the upgrade again, declines the search and types the folder as typed:
// the upgrade succeeds, the archives stay as the first run left them, the payload files are back.
std::vector<Step> FoundThenTyped(const char* typed)
{
    return Steps({
        UpgradeFoundInstallation(),
        UpgradedOnce(),
        {ChangePayloadFiles()},
        TypeFolderInPrompt(typed),
        DismissOutcome(UPGRADE_DONE),
        {
            ExpectArchiveUnchanged(VOICES), ExpectArchiveUnchanged(SOUNDS),
            ExpectPayloadWritten(), ExpectEverythingElseUnchanged(),
        },
    });
}

// A demo installation found through its uninstall entry, while another program holds one of its
// files open (hold), from before the user says Yes: the look before the run sees it, the box
// names the step that would fail, and nothing changes.
std::vector<Step> HeldFileStopsTheRun(const Step& hold, const char* outcome)
{
    return Steps({
        {SetUninstallString(ENTRY_FOR_INSTALL), Start(), hold},
        {ExpectQuestion(CONFIRM_UPGRADE), Press(IDYES), ExpectQuestion(SEARCH_QUESTION), Press(IDYES)},
        DismissOutcome(outcome),
        {ReleaseHeldFiles(), ExpectInstallationUnchanged()},
    });
}

// A demo installation found through its uninstall entry that the run can't finish: the box names
// the step that would fail, and nothing in it changed, nor outside it behind a link.
std::vector<Step> RunRefusedUnchanged(const char* outcome)
{
    return Steps({
        {SetUninstallString(ENTRY_FOR_INSTALL)},
        ConfirmAndAnswerSearch(IDYES),
        DismissOutcome(outcome),
        {ExpectInstallationUnchanged()},
    });
}

const char PAYLOAD_FAILED[] = R"(An error occured while writing files! : %INSTALL%\binary)";
const char SOUNDS_FAILED[] = R"(An error occured while writing files! : %INSTALL%\sounds\sounds.mrf)";

std::vector<Scenario> BuildScenarios()
{
    return {
        {"decline-upgrade", 1024, 768,
         "The user answers No to the confirmation: the program ends with 0, without asking about "
         "the folder and without ever showing its window.",
         {
             Start(),
             ExpectQuestion(CONFIRM_UPGRADE), ExpectAutoPlayAnswers(), Press(IDNO),
             ExpectExit(0), ExpectWindowNeverShown(),
         }},

        {"search-finds-folder", 1024, 768,
         "The uninstall entry names Uninst.isu in a prepared, empty installation folder, after a "
         "forward slash; the uninstaller's own path has a drive colon too. The user accepts the "
         "automatic search: no prompt, and the folder is used as found, up to the slash, with no "
         "backslash appended. While the outcome box is open the window answers AutoPlay, and the "
         "upgrade does not run a second time; OK ends the program with 0.",
         Steps({
             {SetUninstallString(R"(C:\WINDOWS\UNINSTALLER.EXE -f"%INSTALL%/Uninst.isu")")},
             ConfirmAndAnswerSearch(IDYES),
             {
                 ExpectOutcome(R"(An error occured while writing files! : %INSTALL%/sounds\German\voices.mrf)"),
                 ExpectAutoPlayAnswers(),
                 LetTimerRun(),
                 ExpectOutcome(R"(An error occured while writing files! : %INSTALL%/sounds\German\voices.mrf)"),
                 Press(IDOK), ExpectExit(0),
             },
         })},

        {"search-finds-nothing", 1024, 768,
         "No uninstall entry: the automatic search finds nothing and the prompt opens over the "
         "hidden window, showing the default folder with the focus on OK. The window answers "
         "AutoPlay meanwhile. OK takes the default as it is.",
         Steps({
             {RemoveUninstallEntry()},
             ConfirmAndAnswerSearch(IDYES),
             {
                 ExpectPrompt(DEFAULT_FOLDER), ExpectPromptOverWindow(), ExpectFocusOn(IDOK),
                 ExpectAutoPlayAnswers(),
                 Press(IDOK),
                 ExpectOutcome(DEFAULT_FOLDER_FAILED), Press(IDOK), ExpectExit(0),
             },
         })},

        {"search-declined", 1024, 768,
         "The uninstall entry names D:\\Games\\Varnhold, but the user declines the automatic "
         "search: the prompt opens all the same, and Enter pressed at once takes its default, not "
         "the registry's folder.",
         Steps({
             {SetUninstallString(ENTRY_FOR_D_GAMES)},
             ConfirmAndAnswerSearch(IDNO),
             {
                 ExpectPrompt(DEFAULT_FOLDER), ExpectFocusOn(IDOK), PressKey(VK_RETURN),
                 ExpectOutcome(DEFAULT_FOLDER_FAILED), Press(IDOK), ExpectExit(0),
             },
         })},

        {"prompt-ignores-cancel", 1024, 768,
         "The user tabs from OK to the folder field and types a folder without a final "
         "backslash, then tries Escape, the close box, a close request and Alt+F4: the prompt "
         "stays open each time with the typed text. Enter in the field then takes the folder with "
         "one backslash appended.",
         Steps({
             ConfirmAndAnswerSearch(IDNO),
             {
                 ExpectPrompt(DEFAULT_FOLDER), PressKey(VK_TAB), ExpectFocusOn(PATH_FIELD),
                 Type(R"(D:\Games\Varnhold)"),
                 PressKey(VK_ESCAPE), ExpectPrompt(R"(D:\Games\Varnhold)"),
                 ChooseClose(), ExpectPrompt(R"(D:\Games\Varnhold)"),
                 RequestClose(), ExpectPrompt(R"(D:\Games\Varnhold)"),
                 PressAltF4(), ExpectPrompt(R"(D:\Games\Varnhold)"),
                 ExpectFocusOn(PATH_FIELD), PressKey(VK_RETURN),
                 ExpectOutcome(R"(An error occured while writing files! : D:\Games\Varnhold\sounds\German\voices.mrf)"),
                 Press(IDOK), ExpectExit(0),
             },
         })},

        {"empty-answer", 1024, 768,
         "The user clears the prompt's field and presses OK: \"Invalid path!\" with OK alone and no "
         "icon, then the program ends with 0 without ever showing its window.",
         Steps({
             ConfirmAndAnswerSearch(IDNO),
             {
                 ExpectPrompt(DEFAULT_FOLDER), Type(""), Press(IDOK),
                 ExpectMessage("Invalid path!"), Press(IDOK),
                 ExpectExit(0), ExpectWindowNeverShown(),
             },
         })},

        // The window is centred by halving the free space, rounding down.
        {"window-on-1024x768", 1024, 768,
         "On a 1024 x 768 screen the 400 x 150 window \"Varnhold Upgrade\" stands at (312, 309). "
         "Escape on it, pressed while the outcome box is open, ends the program with 0.",
         WindowAtThenEscape(312, 309)},
        {"window-on-800x600", 800, 600,
         "On an 800 x 600 screen the window stands at (200, 225); Escape ends the program with 0.",
         WindowAtThenEscape(200, 225)},
        {"window-on-399x301", 399, 301,
         "On a screen narrower than the window both halvings round down: x = -1 (not 0), "
         "y = 75 (not 76); Escape ends the program with 0.",
         WindowAtThenEscape(-1, 75)},

        {"long-folder-message", 1024, 768,
         "The user types a folder of 258 characters, the longest the prompt takes, without a "
         "final backslash: the upgrade fails on voices.mrf, and the box shows the whole message, "
         "323 characters, with nothing of the folder or the archive's path cut.",
         Steps({
             TypeFolderInPrompt(LONG_FOLDER.c_str()),
             DismissOutcome(LONG_FOLDER_FAILED.c_str()),
         })},

        {"upgrade-then-repeat", 1024, 768,
         "A demo installation, found through its uninstall entry. The upgrade succeeds; while its "
         "box is open the window shows no bar under its text (the run is short), answers AutoPlay and the timer runs on without a second upgrade. "
         "Each archive is as it was with the plan's recordings appended once, every payload file "
         "is written (into the leaf folder that was missing, too), and nothing else changed. The "
         "payload files are then changed and the upgrade run again: it succeeds, the archives "
         "stay byte for byte as the first run left them, and the payload files are back.",
         Steps({
             {SetUninstallString(ENTRY_FOR_INSTALL)},
             ConfirmAndAnswerSearch(IDYES),
             {ExpectOutcome(UPGRADE_DONE), ExpectNoProgressBar(), ExpectAutoPlayAnswers(), LetTimerRun()},
             DismissOutcome(UPGRADE_DONE),
             {
                 ExpectArchiveWith(VOICES, VOICES_GAINS), ExpectArchiveWith(SOUNDS, SOUNDS_GAINS),
                 ExpectPayloadWrittenMakingFolders(), ExpectEverythingElseUnchanged(),
                 ChangePayloadFiles(),
             },
             ConfirmAndAnswerSearch(IDYES),
             DismissOutcome(UPGRADE_DONE),
             {
                 ExpectArchiveUnchanged(VOICES), ExpectArchiveUnchanged(SOUNDS),
                 ExpectPayloadWritten(), ExpectEverythingElseUnchanged(),
             },
         })},

        {"many-files-answering", 1024, 768,
         "A demo installation, found through its uninstall entry, and a program that carries 5,000 "
         "small files, so that the upgrade runs for seconds. Probed by another program every 250 ms "
         "throughout, the window answers every time and is never called hung; keys, close "
         "requests, a tick and a repaint sent while the upgrade runs change nothing. The bar "
         "under the text is full when the outcome box opens, once; every file is written.",
         ManyFilesAnswering()},
        {"many-files-answering-under-load", 1024, 768,
         "The same, while a heavy job runs beside it (a busy loop on each core but one, and a "
         "writer of 64 MB with fsync, over and over): the window still answers every probe.",
         ManyFilesAnswering()},

        {"many-files-window-life", 1024, 768,
         "The same installation and program. As the window appears, and again while the upgrade "
         "runs, another program presses Escape, Space and Alt+F4, asks the window to close, sends "
         "it the close command, a tick, a repaint, WM_DESTROY and the move command, and posts its "
         "thread a quit message with exit code 7: the run goes on, the window is never left in a "
         "move loop, the outcome box appears once, and OK ends the program with 0; every file is "
         "written.",
         Steps({
             {SetUninstallString(ENTRY_FOR_INSTALL)},
             ConfirmAndAnswerSearch(IDYES),
             {DisturbAsWindowAppears(), DisturbRun()},
             DismissOutcome(UPGRADE_DONE),
             {
                 ExpectArchiveWith(VOICES, VOICES_GAINS), ExpectArchiveWith(SOUNDS, SOUNDS_GAINS),
                 ExpectPayloadWritten(), ExpectEverythingElseUnchanged(),
             },
         })},
        {"many-files-session-end", 1024, 768,
         "The same installation and program; the user logs off while the upgrade writes its "
         "payload files. The window refuses to end the session; the session ends all the same and "
         "the process is ended as soon as the window has answered: both archives are upgraded, and "
         "every payload file is as it was or written whole. The user runs the upgrade again: it "
         "succeeds, and the installation is as after one whole run.",
         Steps({
             {SetUninstallString(ENTRY_FOR_INSTALL)},
             ConfirmAndAnswerSearch(IDYES),
             {
                 EndSessionInMidPayload(),
                 ExpectArchiveWith(VOICES, VOICES_GAINS), ExpectArchiveWith(SOUNDS, SOUNDS_GAINS),
                 ExpectPayloadFilesWhole(),
             },
             UpgradeFoundInstallation(),
             AsAfterOneWholeRun(),
         })},

        {"voices-archive-missing", 1024, 768,
         "A demo installation without sounds\\German\\voices.mrf, typed into the prompt without a "
         "final backslash: the first step fails, the box names the archive under the folder with "
         "the backslash appended, and nothing in the installation is touched: no archive made, "
         "sounds.mrf as it was, no payload file written, the missing leaf folder still missing.",
         Steps({
             TypeFolderInPrompt("%INSTALL%"),
             DismissOutcome(R"(An error occured while writing files! : %INSTALL%\sounds\German\voices.mrf)"),
             {ExpectInstallationUnchanged()},
         })},

        {"sounds-index-cut-short", 1024, 768,
         "A demo installation whose sounds.mrf holds the identifiers 0xCA and 0x01 in its index "
         "and then ends inside it, typed into the prompt with its final backslash: the second and "
         "third steps would find theirs, the fourth would fail on sounds.mrf, which the look before "
         "the run foresees. The box names sounds.mrf, and nothing is changed: voices.mrf does not "
         "gain its recording, sounds.mrf is as it was and no payload file is written.",
         Steps({
             TypeFolderInPrompt(R"(%INSTALL%\)"),
             DismissOutcome(R"(An error occured while writing files! : %INSTALL%\sounds\sounds.mrf)"),
             {ExpectInstallationUnchanged()},
         })},

        {"payload-folder-parent-missing", 1024, 768,
         "A demo installation, found through its uninstall entry, without the folder above one of "
         "the payload's leaf folders (Scenarios, in the sample): the payload step would stop at the "
         "first file whose folder and the folder above it are both missing, which the look before "
         "the run foresees. The box names the folder followed directly by \"binary\", and nothing "
         "changed: no recording added, no payload file written, no folder made.",
         Steps({
             {SetUninstallString(ENTRY_FOR_INSTALL)},
             ConfirmAndAnswerSearch(IDYES),
             DismissOutcome(R"(An error occured while writing files! : %INSTALL%\binary)"),
             {ExpectInstallationUnchanged()},
         })},

        // What the run can't finish, seen before its first change.
        {"payload-file-held-sharing-reads", 1024, 768,
         "While the game runs, holding one of the payload's files open for reading and sharing "
         "reads, the user upgrades the demo installation it was started from: the box names the "
         "folder followed by \"binary\", and nothing is changed, neither archive nor any payload "
         "file.",
         HeldFileStopsTheRun(HoldPayloadFile(FILE_SHARE_READ), PAYLOAD_FAILED)},
        {"payload-file-held", 1024, 768,
         "The same with the file held open sharing nothing.",
         HeldFileStopsTheRun(HoldPayloadFile(0), PAYLOAD_FAILED)},
        {"sounds-archive-held", 1024, 768,
         "The game holds sounds\\sounds.mrf open for reading, sharing reads: the box names "
         "sounds.mrf, and voices.mrf, which comes first, is not rewritten either.",
         HeldFileStopsTheRun(HoldFile(SOUNDS, FILE_SHARE_READ), SOUNDS_FAILED)},
        {"small-volume", 1024, 768,
         "The demo installation on a volume of its own with room for the archives' new copies but "
         "not for the payload's files: the box names \"binary\", and nothing is changed: no "
         "archive, no payload file, no file cut short, no temporary file left.",
         RunRefusedUnchanged(PAYLOAD_FAILED)},
        {"small-volume-without-sounds-room", 1024, 768,
         "The demo installation on a volume with room for the new copy of voices.mrf but not for "
         "that of sounds.mrf: the box names sounds.mrf, and voices.mrf is not rewritten.",
         RunRefusedUnchanged(SOUNDS_FAILED)},
        {"folder-link-out", 1024, 768,
         "A folder of the demo installation that the payload writes into is a link to a folder "
         "outside it (as a junction made by any user who may write the game's folder would be): "
         "the box names \"binary\", and nothing is changed, inside the installation or in the "
         "folder the link leads to.",
         RunRefusedUnchanged(PAYLOAD_FAILED)},
        {"linked-installation", 1024, 768,
         "The game was moved to another drive and linked back: its installation folder on drive C: "
         "is a link to where it now lies. Found through the uninstall entry by its C: name, it "
         "upgrades with every file in place.",
         Steps({
             {SetUninstallString(ENTRY_FOR_INSTALL)},
             ConfirmAndAnswerSearch(IDYES),
             DismissOutcome(UPGRADE_DONE),
             UpgradedOnce(),
         })},

        // Copies of the program made by the test (tests/e2e/program-copy.sh).
        {"damaged-payload", 1024, 768,
         "A copy of the program with one byte changed inside its payload image, as a bad download "
         "leaves it, started on a demo installation: before any question it shows one box with "
         "the error icon saying it is damaged; OK ends it with 0, the window never shown and the "
         "installation byte for byte as it was.",
         DamagedProgramRefuses()},
        {"damaged-recording", 1024, 768,
         "The same with one byte changed inside a recording.",
         DamagedProgramRefuses()},
        {"damaged-strings", 1024, 768,
         "The same with one byte changed in the string table (\"ruccessfully installed!\"), which "
         "no carried part holds: the checksum of the whole file finds it.",
         DamagedProgramRefuses()},
        {"damaged-address", 1024, 768,
         "The same with one bit flipped in the payload's data address in the resource directory, "
         "which then points 16 MB past the image: the check reads nothing there and says damaged.",
         DamagedProgramRefuses()},
        {"damaged-string-entry", 1024, 768,
         "The same with one bit flipped in the data address of the string table's block that holds "
         "the window's title and class name, which then points 1 GB past the image: the program "
         "checks its file before it reads any string, and says damaged in its own words.",
         DamagedProgramRefuses()},
        {"damaged-type-offset", 1024, 768,
         "The same with one bit flipped in the resource directory's entry for the string table "
         "type, which then leads to a table 1 GB past the resource section.",
         DamagedProgramRefuses()},
        {"signed-upgrade", 1024, 768,
         "The program signed with a throwaway code-signing certificate upgrades a demo "
         "installation found through its uninstall entry exactly as the unsigned one does.",
         UpgradeOnce()},

        // The kills: each on a fresh demo installation, at a moment that the driver watches for
        // on disk. The archives' temporary files are looked for as any file new in their folder.
        {"killed-writing-voices", 1024, 768,
         "The upgrade of a demo installation is killed as soon as a new file appears beside "
         "voices.mrf, while that archive is being rewritten: each archive is as it was or holds a "
         "leading part of its recordings. The user runs the upgrade again: it succeeds, and the "
         "installation is as after one whole run, with no file left over.",
         InterruptedThenRepeated(InterruptWhenFileAppearsIn(R"(sounds\German)"))},
        {"killed-writing-sounds", 1024, 768,
         "The same with the kill as soon as a new file appears beside sounds.mrf, the large "
         "archive (some 37 MB in the demo) that gains five recordings.",
         InterruptedThenRepeated(InterruptWhenFileAppearsIn("sounds"))},
        {"killed-at-first-payload-file", 1024, 768,
         "The same with the kill as soon as the first payload file that the installation lacked "
         "appears: the recordings are in, the payload has begun.",
         InterruptedThenRepeated(InterruptAtPayloadFile(0))},
        {"killed-in-mid-payload", 1024, 768,
         "The same with the kill as soon as a payload file from the middle of the image appears.",
         InterruptedThenRepeated(InterruptAtPayloadFile(50))},
        {"killed-soon-after-answers", 1024, 768,
         "The same with the kill a short while after the user's last answer, wherever the upgrade "
         "has got to by then.",
         InterruptedThenRepeated(InterruptAfter(KILL_AFTER_ANSWERS_MS))},

        // The configurations of the players' Windows (tests/e2e/CMakeLists.txt names each
        // scenario's prefix, locale and installation folder).
        {"wow64-entry-found", 1024, 768,
         "64-bit Windows: the game's 32-bit installer put it under C:\\Program Files (x86) and "
         "its uninstall entry in the registry's 32-bit view, where the 32-bit program looks. The "
         "search finds the folder, and the upgrade succeeds with every file in place.",
         Steps({
             {SetUninstallString(ENTRY_FOR_INSTALL), ExpectEntryIn32BitView()},
             ConfirmAndAnswerSearch(IDYES),
             DismissOutcome(UPGRADE_DONE),
             UpgradedOnce(),
         })},
        {"german-folder", 1024, 768,
         "German Windows (code page 1252), the game in a folder with umlauts: found through the "
         "uninstall entry and upgraded; then typed with its final backslash and upgraded again.",
         FoundThenTyped("%INSTALL%\\")},
        {"russian-folder", 1024, 768,
         "Russian Windows (code page 1251), the game in a folder named in Cyrillic: found through "
         "the uninstall entry and upgraded; then typed without its final backslash and upgraded "
         "again.",
         FoundThenTyped("%INSTALL%")},
        {"japanese-folder", 1024, 768,
         "Japanese Windows (code page 932), the game in a folder whose last character, 表, has "
         "0x5C as its second byte (0x95 0x5C): found through the uninstall entry and upgraded; "
         "then typed without its final backslash, which the prompt appends after that character, "
         "and upgraded again.",
         FoundThenTyped("%INSTALL%")},
        {"japanese-folder-cut", 1024, 768,
         "Japanese Windows (code page 932): the user types a folder of 260 bytes that ends in "
         "表表. The prompt takes 259 of them, which end in half of the second 表, where a "
         "backslash would become its second byte: \"Invalid path!\", as for a cut folder with no "
         "room for the backslash, and the program ends with 0 without showing its window.",
         Steps({
             TypeFolderInPrompt(CUT_JAPANESE_FOLDER.c_str()),
             {ExpectMessage("Invalid path!"), Press(IDOK), ExpectExit(0), ExpectWindowNeverShown()},
         })},
        {"quoted-folder", 1024, 768,
         "The user pastes a demo installation's folder as a copied path comes, in double quotes, "
         "without a final backslash: the quotes are dropped, the backslash appended, and the "
         "upgrade succeeds with every file in place.",
         Steps({
             TypeFolderInPrompt("\"%INSTALL%\""),
             DismissOutcome(UPGRADE_DONE),
             UpgradedOnce(),
         })},
    };
}

}  // namespace

std::vector<Step> UpgradeOnce()
{
    return Steps({UpgradeFoundInstallation(), AsAfterOneWholeRun()});
}

std::vector<Step> KilledUpgradeThenRepeated(int killAfterMs)
{
    return InterruptedThenRepeated(InterruptAfter(killAfterMs));
}

const std::vector<Scenario>& AllScenarios()
{
    static const std::vector<Scenario> scenarios = BuildScenarios();
    return scenarios;
}
