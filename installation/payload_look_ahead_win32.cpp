// The look at payload files, several at once: see payload_look_ahead_win32.h.
#include "payload_look_ahead_win32.h"
#include "condition_calls_win32.h"
#include "payload_record.h"
#include "payload_rules.h"

#include <windows.h>

#include <cstring>

namespace {

// The threads that look besides the rules' own, and the most files looked at in one go.
const unsigned LOOK_HELPERS = 3;
const unsigned AHEAD_FILES = 128;
// A folder of fewer files is looked at one file at a time, as before: waking the helpers would
// cost more than it saves (most folders of a release hold a few files).
const unsigned LEAST_AHEAD = 64;

const SIZE_T HELPER_STACK_BYTES = 256 * 1024;

struct AheadFile {
    const char* name;
    NameFacts facts;
};

}  // namespace

struct PayloadLookAhead {
    const unsigned char* image;
    std::uint64_t imageSize;
    const char* installFolder;
    ConditionCalls calls;
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE filesGiven;    // a new batch, or the end
    CONDITION_VARIABLE filesDone;
    AheadFile files[AHEAD_FILES];
    unsigned count;                   // the batch's files
    unsigned next;                    // the first not yet taken
    unsigned done;
    unsigned batch;                   // counts the batches given
    unsigned asked;                   // the first not yet asked for
    bool ending;
    HANDLE helpers[LOOK_HELPERS];
    unsigned running;
};

namespace {

// Looks at the batch's files not yet taken, with the lock held on entry and on return.
void LookAtBatch(PayloadLookAhead& ahead)
{
    while (ahead.next < ahead.count) {
        AheadFile& file = ahead.files[ahead.next++];
        LeaveCriticalSection(&ahead.lock);
        LookAtPayloadFile(ahead.installFolder, file.name, &file.facts);
        EnterCriticalSection(&ahead.lock);
        if (++ahead.done == ahead.count)
            ahead.calls.wake(&ahead.filesDone);
    }
}

DWORD WINAPI HelpLook(LPVOID parameter)
{
    PayloadLookAhead& ahead = *static_cast<PayloadLookAhead*>(parameter);
    EnterCriticalSection(&ahead.lock);
    unsigned seen = 0;
    for (;;) {
        while (ahead.batch == seen && !ahead.ending)
            ahead.calls.sleep(&ahead.filesGiven, &ahead.lock, INFINITE);
        if (ahead.ending)
            break;
        seen = ahead.batch;
        LookAtBatch(ahead);
    }
    LeaveCriticalSection(&ahead.lock);
    return 0;
}

// The helpers are started at the first batch: a run without a large folder makes none.
void StartHelpers(PayloadLookAhead& ahead)
{
    while (ahead.running < LOOK_HELPERS) {
        HANDLE thread = CreateThread(NULL, HELPER_STACK_BYTES, HelpLook, &ahead, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
        if (thread == NULL)
            return;
        ahead.helpers[ahead.running++] = thread;
    }
}

void LookAtFilesTogether(PayloadLookAhead& ahead)
{
    StartHelpers(ahead);
    EnterCriticalSection(&ahead.lock);
    ahead.next = ahead.done = 0;
    ++ahead.batch;
    ahead.calls.wakeAll(&ahead.filesGiven);
    LookAtBatch(ahead);
    while (ahead.done < ahead.count)
        ahead.calls.sleep(&ahead.filesDone, &ahead.lock, INFINITE);
    LeaveCriticalSection(&ahead.lock);
}

// The length of a checked name's folder part (its names are printable ASCII: a backslash is one).
std::size_t FolderLength(const char* name)
{
    std::size_t length = std::strlen(name);
    while (length > 0 && name[length - 1] != '\\')
        --length;
    return length;
}

// The files from name's record on that lie in its folder, as the rules will ask about them: each
// a record that reads whole, under the build's rules, its path within 259 characters.
unsigned CollectFolderFiles(PayloadLookAhead& ahead, const char* name)
{
    const char* start = reinterpret_cast<const char*>(ahead.image);
    if (name < start || name >= start + ahead.imageSize)
        return 0;
    std::uint64_t offset = static_cast<std::uint64_t>(name - start);
    std::size_t folderLength = FolderLength(name);
    std::size_t installLength = std::strlen(ahead.installFolder);
    unsigned count = 0;
    while (count < AHEAD_FILES && offset < ahead.imageSize) {
        PayloadRecord record;
        if (ReadPayloadRecord(ahead.image, ahead.imageSize, offset, &record) != PayloadRecordStatus::Ok)
            break;
        std::size_t length = std::strlen(record.name);
        if (CheckPayloadName(record.name, length) != PayloadNameProblem::None ||
            installLength + length > PAYLOAD_PATH_MAX_LENGTH || FolderLength(record.name) != folderLength ||
            std::memcmp(record.name, name, folderLength) != 0)
            break;
        ahead.files[count].name = record.name;
        ahead.files[count].facts = NameFacts();
        ahead.files[count].facts.writtenBytes = record.size;
        ++count;
        offset = record.next;
    }
    return count;
}

}  // namespace

PayloadLookAhead* BeginPayloadLookAhead(const unsigned char* image, std::uint64_t imageSize, const char* installFolder)
{
    ConditionCalls calls;
    if (!LookUpConditionCalls(&calls))
        return NULL;
    // Zeroed: no batch, and condition variables as CONDITION_VARIABLE_INIT leaves them.
    PayloadLookAhead* ahead = static_cast<PayloadLookAhead*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *ahead));
    if (ahead == NULL)
        return NULL;
    ahead->image = image;
    ahead->imageSize = imageSize;
    ahead->installFolder = installFolder;
    ahead->calls = calls;
    InitializeCriticalSection(&ahead->lock);
    return ahead;
}

void LookAtPayloadFileAhead(PayloadLookAhead* ahead, const char* installFolder, const char* name, NameFacts* facts)
{
    if (ahead != NULL) {
        for (unsigned i = ahead->asked; i < ahead->count; ++i) {
            if (ahead->files[i].name == name) {
                *facts = ahead->files[i].facts;
                ahead->asked = i + 1;
                return;
            }
        }
        ahead->count = ahead->asked = 0;
        unsigned count = CollectFolderFiles(*ahead, name);
        if (count >= LEAST_AHEAD && ahead->files[0].facts.writtenBytes == facts->writtenBytes) {
            ahead->count = count;
            LookAtFilesTogether(*ahead);
            *facts = ahead->files[0].facts;
            ahead->asked = 1;
            return;
        }
    }
    LookAtPayloadFile(installFolder, name, facts);
}

void EndPayloadLookAhead(PayloadLookAhead* ahead)
{
    if (ahead == NULL)
        return;
    EnterCriticalSection(&ahead->lock);
    ahead->ending = true;
    ahead->calls.wakeAll(&ahead->filesGiven);
    LeaveCriticalSection(&ahead->lock);
    if (ahead->running > 0)
        WaitForMultipleObjects(ahead->running, ahead->helpers, TRUE, INFINITE);
    for (unsigned i = 0; i < ahead->running; ++i)
        CloseHandle(ahead->helpers[i]);
    DeleteCriticalSection(&ahead->lock);
    HeapFree(GetProcessHeap(), 0, ahead);
}
