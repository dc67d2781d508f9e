// The end-to-end test driver of VarnholdUpgrade.exe: runs one named scenario of the table under
// Wine and exits with 0 when it passes.
//
//   e2e_driver [--install DIR] [--payload IMAGE] [--recordings DIR] SCENARIO PROGRAM
//                                                 run one scenario against the program
//   e2e_driver --list                             print every scenario as NAME WIDTHxHEIGHT
//   e2e_driver --check-list NAME:WxH...           check that these are exactly the table's scenarios
//   e2e_driver --answer [--pause MS] PROGRAM      answer Yes, Yes, OK..., printing each window
//   e2e_driver --time PROGRAM                     answer so, timing the last answer to the result
//                                                 box, and print the peak memory there
//   e2e_driver --time-to-exit PROGRAM             time a program from its start to its exit
//   e2e_driver --random-kills N [--seed S] --install DIR --payload IMAGE --recordings DIR PROGRAM
//                                                 kill the upgrade at N random moments, each
//                                                 followed by a whole run and its checks
//
// --install names the scenario's installation folder; --payload and --recordings what the program
// was built with (its payload image, and the folder of 228.wav ... 250.wav), for the checks of
// what the upgrade writes. Paths are Windows paths, or absolute Unix paths, which Wine shows
// under drive Z:.
#include "answer.h"
#include "random_kills.h"
#include "installation.h"
#include "scenario.h"
#include "steps.h"
#include "timing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

const int EXIT_PASSED = 0;
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

std::string WindowsPath(const char* path)
{
    std::string converted = path;
    if (converted.empty() || converted[0] != '/')
        return converted;
    for (char& c : converted) {
        if (c == '/')
            c = '\\';
    }
    return "Z:" + converted;
}

// The folder without its final separator, so that the scenarios say where the separator goes. A
// Windows path is in the ANSI code page, whose last byte may be the second of a character.
std::string FolderWithoutSeparator(const char* path)
{
    std::string folder = WindowsPath(path);
    while (!folder.empty()) {
        const char* end = folder.c_str() + folder.size();
        const char* last = CharPrevA(folder.c_str(), end);
        if (end - last != 1 || (*last != '\\' && *last != '/'))
            break;
        folder.pop_back();
    }
    return folder;
}

std::string ScenarioKey(const Scenario& scenario)
{
    return std::string(scenario.name) + ":" + std::to_string(scenario.screenWidth) + "x" +
           std::to_string(scenario.screenHeight);
}

int ListScenarios()
{
    for (const Scenario& scenario : AllScenarios())
        std::printf("%s %dx%d\n", scenario.name, scenario.screenWidth, scenario.screenHeight);
    return EXIT_PASSED;
}

// The build registers each scenario as a test with its screen; this catches one left out or
// registered with another screen.
int CheckScenarioList(int count, char** keys)
{
    std::set<std::string> registered(keys, keys + count);
    std::set<std::string> table;
    for (const Scenario& scenario : AllScenarios())
        table.insert(ScenarioKey(scenario));
    int result = EXIT_PASSED;
    for (const std::string& key : table) {
        if (!registered.count(key)) {
            std::printf("scenario %s is in the table but not registered as a test\n", key.c_str());
            result = EXIT_FAILED;
        }
    }
    for (const std::string& key : registered) {
        if (!table.count(key)) {
            std::printf("test %s names no scenario of the table\n", key.c_str());
            result = EXIT_FAILED;
        }
    }
    return result;
}

const Scenario* FindScenario(const char* name)
{
    for (const Scenario& scenario : AllScenarios()) {
        if (std::strcmp(scenario.name, name) == 0)
            return &scenario;
    }
    return nullptr;
}

int Usage()
{
    std::fprintf(stderr, "usage: e2e_driver [--install DIR] [--payload IMAGE] [--recordings DIR] SCENARIO PROGRAM\n"
                         "       e2e_driver --list\n"
                         "       e2e_driver --check-list NAME:WxH...\n"
                         "       e2e_driver --answer [--pause MS] PROGRAM\n"
                         "       e2e_driver --time PROGRAM\n"
                         "       e2e_driver --time-to-exit PROGRAM\n"
                         "       e2e_driver --random-kills N [--seed S] --install DIR --payload IMAGE "
                         "--recordings DIR PROGRAM\n");
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv)
{
    // Unbuffered, so that the steps printed before a hang or a crash are in the test's log.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0)
        return ListScenarios();
    if (argc >= 2 && std::strcmp(argv[1], "--check-list") == 0)
        return CheckScenarioList(argc - 2, argv + 2);
    if (argc == 3 && std::strcmp(argv[1], "--answer") == 0)
        return RunAnswering(WindowsPath(argv[2]), 0, false);
    if (argc == 5 && std::strcmp(argv[1], "--answer") == 0 && std::strcmp(argv[2], "--pause") == 0)
        return RunAnswering(WindowsPath(argv[4]), static_cast<DWORD>(std::atoi(argv[3])), false);
    if (argc == 3 && std::strcmp(argv[1], "--time") == 0)
        return RunAnswering(WindowsPath(argv[2]), 0, true);
    if (argc == 3 && std::strcmp(argv[1], "--time-to-exit") == 0)
        return RunTimedToExit(WindowsPath(argv[2]));

    int next = 1;
    std::string install, payload, recordings;
    int randomKills = 0;
    unsigned seed = GetTickCount();
    for (; next + 1 < argc && std::strncmp(argv[next], "--", 2) == 0; next += 2) {
        if (std::strcmp(argv[next], "--random-kills") == 0)
            randomKills = std::atoi(argv[next + 1]);
        else if (std::strcmp(argv[next], "--seed") == 0)
            seed = static_cast<unsigned>(std::strtoul(argv[next + 1], nullptr, 10));
        else if (std::strcmp(argv[next], "--install") == 0)
            install = FolderWithoutSeparator(argv[next + 1]);
        else if (std::strcmp(argv[next], "--payload") == 0)
            payload = WindowsPath(argv[next + 1]);
        else if (std::strcmp(argv[next], "--recordings") == 0)
            recordings = FolderWithoutSeparator(argv[next + 1]);
        else
            return Usage();
    }
    SetUpgradeInputs(payload, recordings);
    if (randomKills > 0 && argc - next == 1)
        return RunRandomKills(WindowsPath(argv[next]), install, randomKills, seed) ? EXIT_PASSED
                                                                                  : EXIT_FAILED;
    if (argc - next != 2)
        return Usage();
    const Scenario* scenario = FindScenario(argv[next]);
    if (!scenario) {
        std::fprintf(stderr, "e2e_driver: no scenario named %s (see --list)\n", argv[next]);
        return EXIT_USAGE;
    }
    return RunScenario(*scenario, WindowsPath(argv[next + 1]), install) ? EXIT_PASSED : EXIT_FAILED;
}
