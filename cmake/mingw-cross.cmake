# Toolchain file: cross-compile for Windows x86_64 with Debian's MinGW-w64 (posix threads)
# against the MinGW build of Qt 6.4.2, and run the results under Wine.
#
# The Windows Qt comes as one archive, qt6-mingw-6.4.2.tar.xz, kept beside the repository in
# ../shared/toolchains (override with QUORIX_TOOLCHAINS). It is unpacked once into a cache
# folder outside the sources: QUORIX_TOOLCHAIN_CACHE, by default <build folder>/_toolchain.
# An already unpacked Qt may be named directly with QT_MINGW_PREFIX (a cache variable or an
# environment variable). The host tools (moc, rcc, uic) come from Debian's qt6-base-dev, whose
# version must match the archive's exactly.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QUORIX_MINGW_TRIPLE x86_64-w64-mingw32)

# The -posix compilers use winpthreads; the win32 thread model has no std::thread.
find_program(QUORIX_MINGW_CC NAMES ${QUORIX_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(QUORIX_MINGW_CXX NAMES ${QUORIX_MINGW_TRIPLE}-g++-posix REQUIRED)
set(CMAKE_C_COMPILER ${QUORIX_MINGW_CC})
set(CMAKE_CXX_COMPILER ${QUORIX_MINGW_CXX})
set(CMAKE_RC_COMPILER ${QUORIX_MINGW_TRIPLE}-windres)
set(CMAKE_AR /usr/bin/${QUORIX_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${QUORIX_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(PKG_CONFIG_EXECUTABLE "" CACHE FILEPATH "No pkg-config when cross-compiling")

# Locate (and on first use unpack) the Windows Qt. try_compile re-reads this file in another
# binary folder, so the answer is handed on through the environment of this CMake process.
if(NOT QT_MINGW_PREFIX AND DEFINED ENV{QT_MINGW_PREFIX})
  set(QT_MINGW_PREFIX $ENV{QT_MINGW_PREFIX})
endif()
if(DEFINED ENV{QUORIX_TOOLCHAIN_CACHE})
  set(_quorix_cache $ENV{QUORIX_TOOLCHAIN_CACHE})
else()
  set(_quorix_cache ${CMAKE_BINARY_DIR}/_toolchain)
  set(ENV{QUORIX_TOOLCHAIN_CACHE} ${_quorix_cache})
endif()
if(NOT QT_MINGW_PREFIX)
  if(DEFINED ENV{QUORIX_TOOLCHAINS})
    set(_quorix_toolchains $ENV{QUORIX_TOOLCHAINS})
  else()
    get_filename_component(_quorix_toolchains ${CMAKE_CURRENT_LIST_DIR}/../../shared/toolchains ABSOLUTE)
  endif()
  set(_quorix_qt_archive ${_quorix_toolchains}/qt6-mingw-6.4.2.tar.xz)
  set(QT_MINGW_PREFIX ${_quorix_cache}/qt6-mingw)
  if(NOT EXISTS ${QT_MINGW_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake)
    if(NOT EXISTS ${_quorix_qt_archive})
      message(FATAL_ERROR "The Windows Qt archive is missing: ${_quorix_qt_archive}. "
                          "Set QUORIX_TOOLCHAINS to the folder that holds it, or QT_MINGW_PREFIX to an unpacked Qt.")
    endif()
    message(STATUS "Unpacking ${_quorix_qt_archive} into ${_quorix_cache}")
    file(MAKE_DIRECTORY ${_quorix_cache})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xJf ${_quorix_qt_archive}
                    WORKING_DIRECTORY ${_quorix_cache} RESULT_VARIABLE _quorix_untar)
    if(NOT _quorix_untar EQUAL 0 OR NOT EXISTS ${QT_MINGW_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake)
      message(FATAL_ERROR "Could not unpack ${_quorix_qt_archive}")
    endif()
  endif()
endif()
set(QT_MINGW_PREFIX ${QT_MINGW_PREFIX} CACHE PATH "The Windows (MinGW) Qt 6")
set(ENV{QT_MINGW_PREFIX} ${QT_MINGW_PREFIX})

# Header-only libraries come from the host (nlohmann/json), but /usr/include itself must stay off
# the include path: its C headers would shadow the MinGW ones. A folder holding only a link to
# the library's own folder is offered instead.
if(NOT QUORIX_NLOHMANN_INCLUDE AND EXISTS /usr/include/nlohmann/json.hpp)
  file(MAKE_DIRECTORY ${_quorix_cache}/host-include)
  if(NOT EXISTS ${_quorix_cache}/host-include/nlohmann)
    file(CREATE_LINK /usr/include/nlohmann ${_quorix_cache}/host-include/nlohmann SYMBOLIC)
  endif()
  set(QUORIX_NLOHMANN_INCLUDE ${_quorix_cache}/host-include CACHE PATH "Host nlohmann/json, alone")
endif()

set(QT_HOST_PATH /usr CACHE PATH "Qt for the build host (moc, rcc, uic)")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "CMake folder of the host Qt")

# Headers, libraries and packages come from the MinGW sysroot and the Windows Qt only; programs
# from the Linux host. (The Qt prefix is given as <qt>/lib/cmake: CMake mis-reroots a prefix that
# equals a root, the same work-around as Qt's own qt.toolchain.cmake.)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUORIX_MINGW_TRIPLE})
list(PREPEND CMAKE_FIND_ROOT_PATH ${QT_MINGW_PREFIX})
list(PREPEND CMAKE_PREFIX_PATH ${QT_MINGW_PREFIX}/lib/cmake)
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
list(REMOVE_DUPLICATES CMAKE_PREFIX_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every cross-built executable through Wine, with the Qt and MinGW runtime DLLs on
# the Windows PATH; the Wine prefix comes from WINEPREFIX (scripts/windows/test.sh makes one).
get_filename_component(_quorix_wine_exec ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-exec.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env;QT_MINGW_PREFIX=${QT_MINGW_PREFIX};${_quorix_wine_exec})
