target_sources(quorix_base PRIVATE
  platform/DataProtection.h
  platform/DisplayAdapters.h platform/DisplayAdapters.cpp
  platform/FileAppend.h
  platform/FileReplace.h
  platform/FolderLock.cpp
  platform/FreeMemory.h platform/FreeMemory.cpp
  platform/InstanceLock.h
  platform/NetworkAdapters.h
  platform/NetworkState.h
  platform/Presence.h platform/Presence.cpp
  platform/ProgramEnd.h
  platform/ProxyEnvironment.h platform/ProxyEnvironment.cpp
  platform/RegularFile.h
  platform/SystemProxy.h
  platform/UserFolder.h platform/UserFolder.cpp)
if(WIN32)
  target_sources(quorix_base PRIVATE
    platform/win/DataProtectionWin.cpp
    platform/win/DisplayAdaptersWin.cpp platform/win/DxgiAdapters.h
    platform/win/DisplayDriverKeysWin.cpp platform/win/DisplayDriverKeys.h
    platform/win/FileAppendWin.cpp
    platform/win/FileReplaceWin.cpp
    platform/win/FreeMemoryWin.cpp
    platform/win/FullScreenWin.cpp
    platform/win/InstanceLockWin.cpp
    platform/win/NetworkAdaptersWin.cpp platform/win/NetworkAdapterRows.h
    platform/win/NetworkStateWin.cpp
    platform/win/PowerWin.cpp platform/win/PowerStatus.h
    platform/win/PresenceWin.cpp
    platform/win/ProcessListWin.cpp
    platform/win/ProgramEndWin.cpp
    platform/win/RegularFileWin.cpp
    platform/win/StartAtSignInWin.cpp
    platform/win/SystemProxyWin.cpp
    platform/win/SystemWatchWindow.cpp platform/win/SystemWatchWindow.h
    platform/win/UserFolderWin.cpp)
  # dxgi.dll is loaded at run time from the system folder, so it is not linked.
  target_link_libraries(quorix_base PUBLIC crypt32 version shell32 ole32 uuid advapi32 setupapi iphlpapi
    user32 wtsapi32)
else()
  target_sources(quorix_base PRIVATE
    platform/unix/DataProtectionUnix.cpp
    platform/unix/DBusCall.cpp platform/unix/DBusCall.h
    platform/unix/DesktopEntry.h
    platform/unix/Descriptors.cpp platform/unix/Descriptors.h
    platform/unix/DisplayAdaptersUnix.cpp
    platform/unix/FileAppendUnix.cpp
    platform/unix/FileReplaceUnix.cpp
    platform/unix/FreeMemoryUnix.cpp
    platform/unix/FullScreenUnix.cpp
    platform/unix/InstanceLockUnix.cpp
    platform/unix/NetworkAdaptersUnix.cpp
    platform/unix/NetworkStateUnix.cpp
    platform/unix/PciIds.cpp platform/unix/PciIds.h
    platform/unix/PowerUnix.cpp platform/unix/PowerSupply.h
    platform/unix/PresenceUnix.cpp
    platform/unix/ProcessListUnix.cpp
    platform/unix/ProgramEndUnix.cpp
    platform/unix/RegularFileUnix.cpp
    platform/unix/StartAtSignInUnix.cpp
    platform/unix/Sysfs.cpp platform/unix/Sysfs.h
    platform/unix/SystemProxyUnix.cpp
    platform/unix/UserFolderUnix.cpp
    platform/unix/X11Connection.cpp platform/unix/X11Connection.h)
  # The owner's presence: the X server's idle time and active window through the program's own xcb
  # connection, and the desktop's, logind's and UPower's D-Bus interfaces.
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET GLOBAL xcb xcb-screensaver)
  target_link_libraries(quorix_base PUBLIC Qt6Keychain::Qt6Keychain PkgConfig::SODIUM Qt6::DBus PRIVATE PkgConfig::XCB)
endif()
