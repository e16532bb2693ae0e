target_sources(quorix_app PRIVATE
  app/AppLog.cpp app/AppLog.h
  app/HandOver.cpp app/HandOver.h
  app/MainWindow.cpp app/MainWindow.h
  app/PlatformServices.cpp app/PlatformServices.h
  app/QuorixApp.cpp app/QuorixApp.h
  app/RootNavigator.cpp app/RootNavigator.h
  app/SingleInstance.cpp app/SingleInstance.h
  app/Startup.cpp app/Startup.h
  app/SystemTray.cpp app/SystemTray.h
  app/TrayIcon.cpp app/TrayIcon.h
  app/Theme.cpp app/Theme.h)
# Per OS: how to tell that web links can be opened.
if(WIN32)
  target_sources(quorix_app PRIVATE app/win/UrlOpeningWin.cpp)
  target_link_libraries(quorix_app PUBLIC shlwapi)
else()
  target_sources(quorix_app PRIVATE app/unix/UrlOpeningUnix.cpp)
endif()
