target_sources(quorix_base PRIVATE
  storage/BoundedRead.cpp storage/BoundedRead.h
  storage/EarningsLedger.cpp storage/EarningsLedger.h
  storage/PreferencesFile.cpp storage/PreferencesFile.h
  storage/PreferencesStore.cpp storage/PreferencesStore.h
  storage/ReplacementFile.cpp storage/ReplacementFile.h
  storage/StoredSignIn.cpp storage/StoredSignIn.h
  storage/TokenProtection.cpp storage/TokenProtection.h)
