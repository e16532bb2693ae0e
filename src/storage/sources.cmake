target_sources(quorix_base PRIVATE
  storage/PreferencesStore.cpp storage/PreferencesStore.h
  storage/StoredSignIn.cpp storage/StoredSignIn.h
  storage/TokenProtection.cpp storage/TokenProtection.h)
