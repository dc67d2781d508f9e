// The recordings of the plan as they ship (see upgrade_plan.h). Apart from the plan itself, so
// that the program, which never reads them, does not carry them.
#include "upgrade_plan.h"

const RecordingShape UpgradeRecordings[] = {
    {250, 10764, 8},
    {232, 7168, 8},
    {228, 160238, 8},
    {229, 89018, 16},
    {230, 79802, 16},
    {231, 112466, 8},
};
static_assert(sizeof UpgradeRecordings / sizeof UpgradeRecordings[0] == 6, "one per row of the plan");

const RecordingShape* FindRecordingShape(unsigned resourceId)
{
    for (const RecordingShape& shape : UpgradeRecordings) {
        if (shape.resourceId == resourceId)
            return &shape;
    }
    return nullptr;
}
