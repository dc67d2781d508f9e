// The condition variables' calls: see condition_calls_win32.h.
#include "condition_calls_win32.h"

namespace {

// Through void*: GetProcAddress's type is no function's own.
void* KernelFunction(HMODULE kernel, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(kernel, name));
}

}  // namespace

bool LookUpConditionCalls(ConditionCalls* calls)
{
    // This takes no reference, so there is nothing to free; kernel32 stays loaded as long as the
    // process, which keeps the pointers valid.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == NULL)
        return false;
    calls->sleep = reinterpret_cast<BOOL(WINAPI*)(PCONDITION_VARIABLE, PCRITICAL_SECTION, DWORD)>(
        KernelFunction(kernel, "SleepConditionVariableCS"));
    calls->wake = reinterpret_cast<VOID(WINAPI*)(PCONDITION_VARIABLE)>(KernelFunction(kernel, "WakeConditionVariable"));
    calls->wakeAll = reinterpret_cast<VOID(WINAPI*)(PCONDITION_VARIABLE)>(KernelFunction(kernel, "WakeAllConditionVariable"));
    // One missing call fails the whole lookup. After false the members may be null or, without a
    // module handle, untouched, so the caller must not call through them.
    return calls->sleep != NULL && calls->wake != NULL && calls->wakeAll != NULL;
}
