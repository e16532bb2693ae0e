target_sources(quorix_base PRIVATE
  storage/EarningsLedger.cpp storage/EarningsLedger.h
  storage/PreferencesStore.cpp storage/PreferencesStore.h
  storage/StoredSignIn.cpp storage/StoredSignIn.h
  storage/TokenProtection.cpp storage/TokenProtection.h)
