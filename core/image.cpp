// Placeholder image loading.
#include "cpu.h"

int do_vmsgame(const char*, const char*) { return 0; }
int loadflash(const char*) { return 0; }
int initflash(int) { return 0; }
void check_gamesize() {}
int loadbios(const char*) { return 0; }
int initbios(int) { return 0; }
