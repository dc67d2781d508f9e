// The program's check of what it carries: see upgrade_integrity.h.
#include "upgrade_integrity.h"
#include "upgrade_plan.h"
#include "../integrity/carried_checksums.h"
#include "../res/resource.h"

namespace {

// The resource's bytes where they lie, or null when the module lacks it.
const unsigned char* FindCarried(HMODULE module, unsigned id, const char* typeName, DWORD* size)
{
    *size = 0;
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), typeName);
    if (resource == NULL)
        return NULL;
    HGLOBAL loaded = LoadResource(module, resource);
    const unsigned char* data = static_cast<const unsigned char*>(LockResource(loaded));
    if (data != NULL)
        *size = SizeofResource(module, resource);
    return data;
}

bool IsIntact(HMODULE module, const unsigned char* table, DWORD tableBytes, CarriedKind kind, unsigned id,
              const char* typeName)
{
    DWORD size;
    const unsigned char* data = FindCarried(module, id, typeName, &size);
    return CheckCarriedResource(table, tableBytes, kind, static_cast<std::uint16_t>(id), data, size) ==
           CarriedState::Intact;
}

}  // namespace

bool CarriedResourcesIntact(HMODULE module)
{
    DWORD tableBytes;
    const unsigned char* table = FindCarried(module, IDR_CHECKSUMS, CHECKSUM_TYPE_NAME, &tableBytes);
    if (table == NULL)
        return false;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        if (!IsIntact(module, table, tableBytes, CarriedKind::Recording, UpgradePlan[i].resourceId, SOUND_RESOURCE_TYPE))
            return false;
    }
    return IsIntact(module, table, tableBytes, CarriedKind::Payload, IDR_PAYLOAD, PAYLOAD_TYPE_NAME);
}
