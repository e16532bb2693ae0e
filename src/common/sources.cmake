target_sources(quorix_core PRIVATE
  common/Log.cpp common/Log.h
  common/Money.cpp common/Money.h
  common/Navigator.cpp common/Navigator.h
  common/Notifier.cpp common/Notifier.h
  common/TrayBridge.cpp common/TrayBridge.h
  common/Timings.h
  common/Limits.h
  common/Json.h)
