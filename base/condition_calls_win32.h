// Vista's condition variables, looked up at run time so that the program still starts on
// Windows XP, where the threads that would use them are not made. They and critical sections are
// the process's own: under Wine too a wait or a wake costs no server round trip, where a
// semaphore or an event costs one each time.
#pragma once
#include <windows.h>

struct ConditionCalls {
    BOOL(WINAPI* sleep)(PCONDITION_VARIABLE, PCRITICAL_SECTION, DWORD);
    VOID(WINAPI* wake)(PCONDITION_VARIABLE);
    VOID(WINAPI* wakeAll)(PCONDITION_VARIABLE);
};

// False where this Windows has none.
bool LookUpConditionCalls(ConditionCalls* calls);
