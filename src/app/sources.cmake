target_sources(quorix_core PRIVATE
  app/QuorixApp.cpp app/QuorixApp.h)
