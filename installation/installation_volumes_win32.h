// The volumes of the program's run (Windows): a folder below the installation folder may be a
// mount point of another volume (a disk mounted at a folder, as Disk Management offers), whose
// free space the installation's own volume says nothing about. The look notes the volume of each
// folder it is asked about, once per distinct folder, and only where one of them lies on another
// volume measures the run volume by volume (installation_volumes.h).
#pragma once
#include "installation_rules.h"

struct RunVolumes;

// The volumes' record for a run under folder (the run's folder, with its separator at its end):
// the installation folder's own volume is asked here. Null where there is no memory for it, which
// leaves the run measured on the installation's volume alone.
RunVolumes* BeginRunVolumes(const char* folder);

// Notes the volume that a file or folder made in name (a folder of the run, as the rules name it;
// "" the installation folder) lands on: that folder's, or, where it is missing, the nearest one's
// above it. An archive's name notes its folder.
void NoteVolumeOf(RunVolumes* volumes, const char* name, NameRole role);

// After a look that found nothing in the way: where a folder noted lies on another volume than
// the installation's, the run measured on each such volume, its first NotEnoughSpace; None
// otherwise. alreadyPresent: as LookAtRunVolumes takes it. keepAnswering, when not null, is
// called once per name looked at.
Finding LookAtOtherVolumes(RunVolumes* volumes, const UpgradeRun& run, const bool* alreadyPresent,
                           void (*keepAnswering)());

void EndRunVolumes(RunVolumes* volumes);
