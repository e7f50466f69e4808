# Builds for a receiver's CPU with Debian's cross compiler, linked statically
# so that the box needs nothing beside the binary but its wget.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/cross-toolchain.cmake
#         -DORVANE_TRIPLET=arm-linux-gnueabihf -DORVANE_SYSROOT=DIR ...
#
# ORVANE_TRIPLET names the compiler (arm-linux-gnueabihf-g++) and the
# multiarch directory of the libraries; ORVANE_SYSROOT holds the CPU's SQLite,
# expat, utf8proc, zlib, liblzma and GoogleTest (usr/include,
# usr/lib/TRIPLET), unpacked from Debian's -dev packages by
# scripts/cross-build.sh. The C library is the cross
# compiler's own (/usr/TRIPLET), which the compiler finds by itself.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT ORVANE_TRIPLET)
  message(FATAL_ERROR "ORVANE_TRIPLET is not set (e.g. arm-linux-gnueabihf)")
endif()
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${ORVANE_TRIPLET}")
# try_compile projects see only the cache, not this file's variables.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_TRIPLET ORVANE_SYSROOT)

set(CMAKE_C_COMPILER ${ORVANE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ORVANE_TRIPLET}-g++)
set(CMAKE_STRIP ${ORVANE_TRIPLET}-strip CACHE FILEPATH "")
set(CMAKE_LIBRARY_ARCHITECTURE ${ORVANE_TRIPLET})

set(CMAKE_FIND_ROOT_PATH ${ORVANE_SYSROOT} /usr/${ORVANE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# 64-bit time on the 32-bit CPUs too: Debian 12's armhf and mipsel default to
# a 32-bit time_t, with which mktime fails for the times before 1901 and after
# January 2038 that the time coding must still carry (and every guide date
# past 2038 would be lost). glibc offers the 64-bit calls under these macros
# (on a 64-bit CPU they change nothing); GoogleTest is built with them too.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")

# Static archives only, and a static link. SQLite's archive needs the maths
# library, which a static link must name.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lm -lpthread -ldl" CACHE STRING "")
set(CMAKE_C_STANDARD_LIBRARIES "-lm -lpthread -ldl" CACHE STRING "")

# pkg-config (utf8proc) reads the CPU's .pc files in the sysroot, never the
# host's.
set(ENV{PKG_CONFIG_LIBDIR} "${ORVANE_SYSROOT}/usr/lib/${ORVANE_TRIPLET}/pkgconfig:${ORVANE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ORVANE_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")
