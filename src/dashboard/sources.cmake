target_sources(quorix_core PRIVATE
  dashboard/BannerPageController.cpp dashboard/BannerPageController.h
  dashboard/Continuation.cpp dashboard/Continuation.h
  dashboard/DashboardPageState.cpp dashboard/DashboardPageState.h
  dashboard/SessionController.cpp
  dashboard/Dialogs.cpp dashboard/Dialogs.h)
