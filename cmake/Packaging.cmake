# The Windows installer: `cpack` in a Windows build (native or cross) makes an NSIS setup program with
# quorix.exe, the Qt libraries and plugins it loads, the MinGW runtime, the tray icon's data folder,
# a Start-menu shortcut, the choice to start with Windows, and an uninstaller.
# Elsewhere `cmake --install` puts the program, a desktop entry, its icon and an autostart entry in the
# usual places (docs/autostart.md), and on Linux `cpack -G DEB` makes a Debian package of the same
# files (docs/linux.md).
if(NOT WIN32)
  include(GNUInstallDirs)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/quorix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/logo.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
          RENAME quorix.png)
  # Read by every desktop that follows the XDG autostart rules when a user's session starts. Desktops
  # read /etc/xdg/autostart, not /usr/local/etc, so a /usr/local install puts it there too.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(_quorix_autostart_default /etc/xdg/autostart)
  else()
    set(_quorix_autostart_default ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart)
  endif()
  set(QUORIX_AUTOSTART_DIR ${_quorix_autostart_default} CACHE PATH "Where the autostart entry is installed")
  install(FILES ${PROJECT_SOURCE_DIR}/assets/quorix-autostart.desktop
          DESTINATION ${QUORIX_AUTOSTART_DIR} RENAME quorix.desktop)

  # The Debian package: quorix_<version>_<arch>.deb with the files above under /usr and /etc, its
  # library dependencies computed by dpkg-shlibdeps (package dpkg-dev).
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME quorix)
  set(CPACK_PACKAGE_VENDOR "${QUORIX_COMPANY}")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "${QUORIX_COMPANY} <support@quorix.example>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_PACKAGE_DESCRIPTION [=[Quorix rents out this computer's graphics adapter on a GPU computing-power
rental service. Sign in, and Quorix learns the adapter and the MAC address;
START opens a rental session, the profit total counts up while it runs, and
END closes it and shows what it earned. It lives in a small window and a tray
icon, and starts in the tray when you sign in to your desktop.]=])
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The autostart entry lives in /etc: a configuration file, kept on removal until a purge (its
  # TryExec keeps desktops from starting a removed program).
  if(QUORIX_AUTOSTART_DIR MATCHES "^/etc/")
    file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${QUORIX_AUTOSTART_DIR}/quorix.desktop\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
  endif()
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

# The Qt libraries and the plugins Qt loads at run time: the platform, the native style, TLS through
# Schannel, and the image formats of the icon and of the service's banner pictures (PNG is built in).
set(_quorix_qt_libraries Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
set(_quorix_qt_plugins
    platforms Qt6::QWindowsIntegrationPlugin
    styles Qt6::QWindowsVistaStylePlugin
    tls Qt6::QSchannelBackendPlugin
    imageformats Qt6::QICOPlugin
    imageformats Qt6::QJpegPlugin
    imageformats Qt6::QGifPlugin)

foreach(_library IN LISTS _quorix_qt_libraries)
  install(FILES $<TARGET_FILE:${_library}> DESTINATION .)
endforeach()
while(_quorix_qt_plugins)
  list(POP_FRONT _quorix_qt_plugins _folder _plugin)
  if(TARGET ${_plugin})
    install(FILES $<TARGET_FILE:${_plugin}> DESTINATION ${_folder})
  else()
    message(WARNING "The Qt plugin ${_plugin} was not found; the installer will lack it")
  endif()
endwhile()

# The MinGW C++ runtime beside the program. Debian's copies carry debug information (libstdc++ alone
# 24 MB), so they are installed stripped.
if(MINGW)
  set(_quorix_runtime_dir ${CMAKE_BINARY_DIR}/mingw-runtime)
  set(_quorix_runtime_files)
  foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    # libstdc++ and libgcc sit in the compiler's own folder, winpthreads in the MinGW sysroot.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll} OUTPUT_VARIABLE _source
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_source}" OR NOT EXISTS "${_source}")
      unset(_source)
      find_file(_source NAMES ${_dll} PATHS /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin
                NO_DEFAULT_PATH NO_CACHE NO_CMAKE_FIND_ROOT_PATH)
    endif()
    if(NOT EXISTS "${_source}")
      message(FATAL_ERROR "The MinGW runtime library ${_dll} was not found")
    endif()
    add_custom_command(OUTPUT ${_quorix_runtime_dir}/${_dll}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${_quorix_runtime_dir}
                       COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${_quorix_runtime_dir}/${_dll} ${_source}
                       DEPENDS ${_source} VERBATIM)
    list(APPEND _quorix_runtime_files ${_quorix_runtime_dir}/${_dll})
  endforeach()
  add_custom_target(quorix_mingw_runtime ALL DEPENDS ${_quorix_runtime_files})
  install(FILES ${_quorix_runtime_files} DESTINATION .)
endif()

# MSVC builds ship the Visual C++ runtime beside the program instead.
if(MSVC)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
  include(InstallRequiredSystemLibraries)
endif()

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Quorix)
set(CPACK_PACKAGE_VENDOR "${QUORIX_COMPANY}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME quorix-${PROJECT_VERSION}-win64-setup)
# Where `cpack` in the build folder writes the setup program (CPack's own variable is overwritten
# while it writes its source-package settings).
set(QUORIX_INSTALLER_FILE ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.exe)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quorix)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Quorix)
# One Start-menu entry, "Quorix", for quorix.exe at the top of the install folder.
set(CPACK_PACKAGE_EXECUTABLES quorix Quorix)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME quorix.exe)
set(CPACK_NSIS_DISPLAY_NAME Quorix)
set(CPACK_NSIS_PACKAGE_NAME Quorix)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# The NSIS text below is taken as it is written.
# - "Target amd64-unicode": a 64-bit setup program for a 64-bit program; it writes the 64-bit registry
#   view, and runs under a 64-bit-only Wine as well.
# - Start with Windows: the finish page offers it, checked; a silent install (/S) takes it unless
#   /NOAUTOSTART is on the command line. Either way a per-user Run value starts the installed program
#   in the tray; the uninstaller removes it.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_NSIS_DEFINES [=[Target amd64-unicode
!include FileFunc.nsh
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Start Quorix when I sign in to Windows"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION QuorixStartWithWindows
Function QuorixStartWithWindows
  WriteRegStr HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Quorix" '"$INSTDIR\quorix.exe" --background'
FunctionEnd]=])
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [=[
  IfSilent 0 quorix_autostart_done
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NOAUTOSTART" $R1
  IfErrors 0 quorix_autostart_done
  Call QuorixStartWithWindows
  quorix_autostart_done:]=])
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [=[
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Quorix"]=])
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/assets/app_icon.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/assets/app_icon.ico)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN quorix.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
