// A snapshot taken whole or not at all, for a host that keeps no machine of its own to read
// one into.
#pragma once

#include <cstddef>
#include <cstdint>

#include "snapshot.h"

// read_snapshot into this library's own machine and, when it accepts, restore_snapshot:
// nothing of a refused snapshot reaches vm.
SnapshotCheck load_snapshot(const uint8_t* in, size_t n);
