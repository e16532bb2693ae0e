target_sources(quorix_core PRIVATE
  platform/DataProtection.h
  platform/DisplayAdapters.h platform/DisplayAdapters.cpp
  platform/InstanceLock.h
  platform/NetworkAdapters.h
  platform/UserFolder.h platform/UserFolder.cpp)
if(WIN32)
  target_sources(quorix_core PRIVATE
    platform/win/DataProtectionWin.cpp
    platform/win/InstanceLockWin.cpp
    platform/win/UserFolderWin.cpp)
  target_link_libraries(quorix_core PUBLIC crypt32 version shell32 ole32 uuid)
else()
  target_sources(quorix_core PRIVATE
    platform/unix/DataProtectionUnix.cpp
    platform/unix/DisplayAdaptersUnix.cpp
    platform/unix/InstanceLockUnix.cpp
    platform/unix/NetworkAdaptersUnix.cpp
    platform/unix/PciIds.cpp platform/unix/PciIds.h
    platform/unix/Sysfs.cpp platform/unix/Sysfs.h
    platform/unix/UserFolderUnix.cpp)
  target_link_libraries(quorix_core PUBLIC Qt6Keychain::Qt6Keychain PkgConfig::SODIUM)
endif()
