// The machine a snapshot is checked in lives here, not in the core, whose only state is vm.
#include "loadstate.h"

SnapshotCheck load_snapshot(const uint8_t* in, size_t n) {
    static Machine staging;
    const SnapshotCheck c = read_snapshot(in, n, &staging);
    if (c.fault == SnapshotFault::NONE) restore_snapshot(staging);
    return c;
}
