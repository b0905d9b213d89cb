# Cross build for the handheld's CPU class: 32-bit little-endian MIPS, Debian's
# mipsel-linux-gnu toolchain. Test executables run under qemu user emulation.
#   cmake -S . -B build-mips -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-linux-gnu.cmake \
#         -DVMU_CORE_ONLY=ON
# builds the parts without SDL or libpng against the toolchain's own tree. With
# -DVMU_MIPS_SYSROOT=DIR (a tree from scripts/mips-sysroot.sh: Debian's mipsel SDL, SDL_image,
# libpng and giflib) it builds everything, the SDL program too; scripts/test-mips.sh does both.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(VMU_CROSS_TRIPLE mipsel-linux-gnu)
set(VMU_CROSS_SYSROOT /usr/${VMU_CROSS_TRIPLE})
set(VMU_MIPS_SYSROOT "" CACHE PATH "A mipsel sysroot with SDL (scripts/mips-sysroot.sh)")
# try_compile projects read this file again and need the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VMU_MIPS_SYSROOT)

set(CMAKE_C_COMPILER ${VMU_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VMU_CROSS_TRIPLE}-g++)

# Libraries and headers come from the target's tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH ${VMU_CROSS_SYSROOT})
set(VMU_QEMU_ROOT ${VMU_CROSS_SYSROOT})
if(VMU_MIPS_SYSROOT)
    # The compiler keeps its own C++ library and finds everything else in the sysroot.
    set(CMAKE_SYSROOT ${VMU_MIPS_SYSROOT})
    list(APPEND CMAKE_FIND_ROOT_PATH ${VMU_MIPS_SYSROOT})
    set(VMU_QEMU_ROOT ${VMU_MIPS_SYSROOT})
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VMU_MIPS_SYSROOT})
    set(ENV{PKG_CONFIG_LIBDIR}
        "${VMU_MIPS_SYSROOT}/usr/lib/${VMU_CROSS_TRIPLE}/pkgconfig:${VMU_MIPS_SYSROOT}/usr/share/pkgconfig")
    unset(ENV{PKG_CONFIG_PATH})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest, test discovery and build-time custom commands run target programs through this.
find_program(VMU_QEMU qemu-mipsel REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VMU_QEMU} -L ${VMU_QEMU_ROOT})
