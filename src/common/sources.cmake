target_sources(quorix_base PRIVATE
  common/Log.cpp common/Log.h
  common/Money.cpp common/Money.h
  common/DisplayText.cpp common/DisplayText.h
  common/DialogHost.cpp common/DialogHost.h
  common/JsonDepth.cpp common/JsonDepth.h
  common/WebAddress.cpp common/WebAddress.h
  common/Notifier.cpp common/Notifier.h
  common/Timings.h
  common/MachineReading.cpp common/MachineReading.h
  common/Throttle.h
  common/Limits.h
  common/AsciiText.h
  common/Json.h)
