target_sources(quorix_core PRIVATE
  ui/LoginPage.cpp ui/LoginPage.h
  ui/DashboardPage.cpp ui/DashboardPage.h)
