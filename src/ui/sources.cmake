target_sources(quorix_core PRIVATE
  ui/LoginPage.cpp ui/LoginPage.h
  ui/DashboardPage.cpp ui/DashboardPage.h)
include(${CMAKE_CURRENT_LIST_DIR}/dialog/sources.cmake)
