# CMake toolchain for Debian's MinGW-w64 cross compiler, posix thread model (std::thread
# and std::mutex through winpthreads), used by scripts/cross-build-windows.sh for the
# dependencies and for the program. ZORFEL_WINDOWS_DEPS names the folder the script
# installs the dependencies into; find_package() and find_library() look only there and
# in the compiler's own sysroot, never in the build machine's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "ranlib")

if(NOT ZORFEL_WINDOWS_DEPS AND DEFINED ENV{ZORFEL_WINDOWS_DEPS})
  set(ZORFEL_WINDOWS_DEPS $ENV{ZORFEL_WINDOWS_DEPS})
endif()
# try_compile() projects get a fresh cache: pass the folder on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZORFEL_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ZORFEL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# One static executable: the program imports only system DLLs, so it runs from any
# folder without the compiler's runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Tests and tools started under Wine from CTest.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
