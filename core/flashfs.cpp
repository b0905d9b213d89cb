// Placeholder flash file system.
#include "cpu.h"

void fakeflash(const char*, int) {}
