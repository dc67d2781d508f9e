// The payload writers: see payload_writers_win32.h. The walk hands its jobs through a short queue
// under one lock; a writer that finds it empty sleeps on a condition variable
// (condition_calls_win32.h).
#include "payload_writers_win32.h"
#include "condition_calls_win32.h"
#include "safe_file_calls_win32.h"
#include "safe_file_win32.h"

#include <windows.h>

namespace {

// Two jobs a writer: one it writes, one waiting, so that no writer waits on the walk.
const unsigned QUEUED_JOBS = 2 * PAYLOAD_WRITERS;
// The files in flight: queued, or being written.
const unsigned FLIGHT_PLACES = QUEUED_JOBS + PAYLOAD_WRITERS;

// Reserved, not committed: a writer's deepest call (the rewrite's look at a name) takes a few
// tens of kilobytes.
const SIZE_T WRITER_STACK_BYTES = 256 * 1024;

// A file's target in UTF-16, for telling whether a name is in flight.
struct FlightName {
    WCHAR name[PAYLOAD_PATH_BYTES];
    int length;
    bool used;                        // false: a free place
};

struct WriterPool {
    PayloadWriters writers;
    ConditionCalls calls;
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE jobQueued;     // or the walk is done
    CONDITION_VARIABLE placeFreed;    // a job left the queue, or a file in flight was written
    PayloadFileJob queue[QUEUED_JOBS];
    unsigned queuePlace[QUEUED_JOBS]; // each queued job's place in flight
    unsigned first;
    unsigned queued;
    FlightName inFlight[FLIGHT_PLACES];
    FlightName next;                  // the name the walk hands next
    bool walkDone;
    bool failed;
    PayloadWriteFailure failure;      // the first in the payload's order, once failed
    HANDLE threads[PAYLOAD_WRITERS];
    unsigned running;
};

// The next job and its place in flight, false once the walk is done and none is left. After a
// failure, a job whose file no one has opened is passed over, left as it is.
bool TakeJob(WriterPool& pool, PayloadFileJob* job, unsigned* place)
{
    EnterCriticalSection(&pool.lock);
    for (;;) {
        while (pool.queued == 0 && !pool.walkDone)
            pool.calls.sleep(&pool.jobQueued, &pool.lock, INFINITE);
        if (pool.queued == 0)
            break;
        *job = pool.queue[pool.first];
        *place = pool.queuePlace[pool.first];
        pool.first = (pool.first + 1) % QUEUED_JOBS;
        --pool.queued;
        pool.calls.wake(&pool.placeFreed);
        if (!pool.failed || job->file != nullptr) {
            LeaveCriticalSection(&pool.lock);
            return true;
        }
        pool.inFlight[*place].used = false;
    }
    LeaveCriticalSection(&pool.lock);
    return false;
}

// The job is done, written or failed: its name leaves the flight.
void EndJob(WriterPool& pool, const PayloadFileJob& job, unsigned place, bool written, bool opened)
{
    EnterCriticalSection(&pool.lock);
    pool.inFlight[place].used = false;
    if (!written && (!pool.failed || job.index < pool.failure.index)) {
        pool.failure = PayloadWriteFailure{job.index, job.offset, opened};
        pool.failed = true;
    }
    pool.calls.wake(&pool.placeFreed);
    LeaveCriticalSection(&pool.lock);
}

DWORD WINAPI WriteJobs(LPVOID parameter)
{
    WriterPool& pool = *static_cast<WriterPool*>(parameter);
    PayloadFileJob job;
    unsigned place = 0;
    while (TakeJob(pool, &job, &place)) {
        bool opened = false;
        bool written = WritePayloadFile(job, &opened);
        EndJob(pool, job, place, written, opened);
    }
    EndFileWritesOnThisThread();
    return 0;
}

bool NameInFlight(const WriterPool& pool)
{
    for (const FlightName& flying : pool.inFlight) {
        if (flying.used && flying.length == pool.next.length &&
            IsSameFileName(flying.name, flying.length, pool.next.name, pool.next.length))
            return true;
    }
    return false;
}

// Only the walk calls this and HandJob, one after the other, so that the name it waited for is
// the one handed next.
void WaitForName(void* context, const char* target)
{
    WriterPool& pool = *static_cast<WriterPool*>(context);
    int length = MultiByteToWideChar(CP_ACP, 0, target, -1, pool.next.name, PAYLOAD_PATH_BYTES);
    pool.next.length = length > 0 ? length - 1 : 0;
    EnterCriticalSection(&pool.lock);
    while (NameInFlight(pool))
        pool.calls.sleep(&pool.placeFreed, &pool.lock, INFINITE);
    LeaveCriticalSection(&pool.lock);
}

// A place in flight is free whenever the queue has room: the writers hold one each at most.
unsigned FreePlace(const WriterPool& pool)
{
    unsigned place = 0;
    while (pool.inFlight[place].used)
        ++place;
    return place;
}

bool HandJob(void* context, const PayloadFileJob& job)
{
    WriterPool& pool = *static_cast<WriterPool*>(context);
    EnterCriticalSection(&pool.lock);
    while (pool.queued == QUEUED_JOBS)
        pool.calls.sleep(&pool.placeFreed, &pool.lock, INFINITE);
    unsigned place = FreePlace(pool);
    pool.inFlight[place] = pool.next;
    pool.inFlight[place].used = true;
    unsigned end = (pool.first + pool.queued) % QUEUED_JOBS;
    pool.queue[end] = job;
    pool.queuePlace[end] = place;
    ++pool.queued;
    pool.calls.wake(&pool.jobQueued);
    bool goOn = !pool.failed;
    LeaveCriticalSection(&pool.lock);
    return goOn;
}

// Every writer ends once the queue is empty: the walk hands no more.
bool FinishJobs(void* context, PayloadWriteFailure* failure)
{
    WriterPool& pool = *static_cast<WriterPool*>(context);
    EnterCriticalSection(&pool.lock);
    pool.walkDone = true;
    pool.calls.wakeAll(&pool.jobQueued);
    LeaveCriticalSection(&pool.lock);
    WaitForMultipleObjects(pool.running, pool.threads, TRUE, INFINITE);
    for (unsigned i = 0; i < pool.running; ++i)
        CloseHandle(pool.threads[i]);
    pool.running = 0;
    *failure = pool.failure;
    return !pool.failed;
}

}  // namespace

const PayloadWriters* StartPayloadWriters()
{
    // The names in flight are told apart as the file system compares them, which came with Vista
    // too.
    ConditionCalls calls;
    if (!LookUpConditionCalls(&calls) || FileCalls().compareOrdinal == NULL)
        return nullptr;
    // Zeroed: an empty queue, no name in flight, and condition variables as
    // CONDITION_VARIABLE_INIT leaves them.
    WriterPool* pool = static_cast<WriterPool*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *pool));
    if (pool == NULL)
        return nullptr;
    pool->calls = calls;
    pool->writers = PayloadWriters{pool, WaitForName, HandJob, FinishJobs};
    InitializeCriticalSection(&pool->lock);
    for (unsigned i = 0; i < PAYLOAD_WRITERS; ++i) {
        HANDLE thread = CreateThread(NULL, WRITER_STACK_BYTES, WriteJobs, pool, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
        if (thread == NULL)
            break;
        pool->threads[pool->running++] = thread;
    }
    if (pool->running == 0) {
        StopPayloadWriters(&pool->writers);
        return nullptr;
    }
    return &pool->writers;
}

void StopPayloadWriters(const PayloadWriters* writers)
{
    if (writers == nullptr)
        return;
    WriterPool* pool = static_cast<WriterPool*>(writers->context);
    DeleteCriticalSection(&pool->lock);
    HeapFree(GetProcessHeap(), 0, pool);
}
