// Placeholder firmware: every vector stops the machine.
#include "cpu.h"

int handle_fwcall(int) { return 0; }
int month_days() { return 31; }
