# Cross-compiles for Windows x64 with Debian's mingw-w64 (the posix thread
# model: the win32 one has no std::thread). Every program is linked
# statically, so nothing but the .exe file has to travel.
#
# BRINMOOR_WINDOWS_DEPS names the folder scripts/setup-windows built the
# libraries Debian has no mingw package for into.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_AR ${mingw_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT BRINMOOR_WINDOWS_DEPS AND DEFINED ENV{BRINMOOR_WINDOWS_DEPS})
  set(BRINMOOR_WINDOWS_DEPS $ENV{BRINMOOR_WINDOWS_DEPS})
endif()
# try_compile projects see the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRINMOOR_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${BRINMOOR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLLs next to the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs built here run under Wine (tests, test discovery).
find_program(BRINMOOR_WINE wine)
if(BRINMOOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BRINMOOR_WINE})
endif()
