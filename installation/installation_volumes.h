// Every volume one run of the upgrade writes on, each measured on its own: a folder below the
// installation folder may be the mount point of another volume, whose free space and free files
// (inodes) the installation's own volume says nothing about.
#pragma once
#include "installation_rules.h"

#include <cstdint>

// One volume as the edge measured it.
struct VolumeAt {
    bool known = false;
    std::uint64_t id = 0;              // the same for every folder on one volume
    std::uint64_t freeBytes = 0;
    std::uint64_t clusterBytes = 1;
    bool filesKnown = false;           // the volume tells how many more files it can take
    std::uint64_t freeFiles = 0;
};

// The edge's volumes: volumeOf fills *volume for the volume that a file or folder made in folder
// (a name as NameFacts' names; "" the installation folder) lands on; for a folder that is not
// there, the volume of the nearest folder above it that is. archiveBytes tells an archive's
// length (false: no file there) without opening it, which the rules' look has done already.
struct VolumeEdge {
    void* context;
    void (*volumeOf)(void* context, const char* folder, VolumeAt* volume);
    bool (*archiveBytes)(void* context, const char* archive, std::uint64_t* bytes);
};

// The run measured volume by volume, in its order, changing nothing: on each volume the most it
// adds at any point (an archive's new copy beside the old one, then the archives' and the payload
// files' growth and the folders made, in whole clusters of that volume) against its free bytes,
// and the files and folders it makes there (a new copy of an archive among them while it stands)
// against its free files where the volume tells them. The installation folder's own volume
// (volumeOf "") is measured by bytes in LookAtUpgradeRun and here only by files. alreadyPresent
// (stepCount flags from RunMeasures, or null) leaves out the recordings an archive already holds.
// Each volume short of either is one NotEnoughSpace finding, at the archive or payload folder where
// the run first writes on it (neededFiles and freeFiles set where files run short), reported in
// the run's order; the first is returned (None: every volume has room).
Finding LookAtRunVolumes(const UpgradeRun& run, const InstallationEdge& edge, const VolumeEdge& volumes,
                         const bool* alreadyPresent, void (*report)(void* context, const Finding& finding),
                         void* reportContext);
