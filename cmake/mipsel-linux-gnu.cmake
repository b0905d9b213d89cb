# Cross build for the handheld's CPU class: 32-bit little-endian MIPS, Debian's
# mipsel-linux-gnu toolchain. Test executables run under qemu user emulation.
#   cmake -S . -B build-mips -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-linux-gnu.cmake \
#         -DVMU_CORE_ONLY=ON
# (the target tree has no SDL or libpng; scripts/test-mips.sh does all of this).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(VMU_CROSS_TRIPLE mipsel-linux-gnu)
set(VMU_CROSS_SYSROOT /usr/${VMU_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${VMU_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VMU_CROSS_TRIPLE}-g++)

# Libraries and headers come from the target's tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH ${VMU_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest, test discovery and build-time custom commands run target programs through this.
find_program(VMU_QEMU qemu-mipsel REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VMU_QEMU} -L ${VMU_CROSS_SYSROOT})
