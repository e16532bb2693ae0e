target_sources(quorix_base PRIVATE
  platform/DataProtection.h
  platform/FileReplace.h
  platform/InstanceLock.h
  platform/UserFolder.h platform/UserFolder.cpp)
if(WIN32)
  target_sources(quorix_base PRIVATE
    platform/win/DataProtectionWin.cpp
    platform/win/FileReplaceWin.cpp
    platform/win/InstanceLockWin.cpp
    platform/win/UserFolderWin.cpp)
  target_link_libraries(quorix_base PUBLIC crypt32 version shell32 ole32 uuid)
else()
  target_sources(quorix_base PRIVATE
    platform/unix/DataProtectionUnix.cpp
    platform/unix/FileReplaceUnix.cpp
    platform/unix/InstanceLockUnix.cpp
    platform/unix/UserFolderUnix.cpp)
  target_link_libraries(quorix_base PUBLIC Qt6Keychain::Qt6Keychain PkgConfig::SODIUM)
endif()
