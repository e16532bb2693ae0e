target_sources(quorix_state PRIVATE
  state/AutoRentPolicy.cpp state/AutoRentPolicy.h
  state/AutoRenter.cpp state/AutoRenter.h
  state/BannerPageController.cpp state/BannerPageController.h
  state/Continuation.cpp state/Continuation.h
  state/DashboardPageState.cpp state/DashboardPageState.h
  state/Dialogs.cpp state/Dialogs.h
  state/EarningsHistory.cpp state/EarningsHistory.h
  state/EarningsRecorder.cpp state/EarningsRecorder.h
  state/ImageStore.cpp state/ImageStore.h
  state/LoginPageState.cpp state/LoginPageState.h
  state/PeriodicTimer.h
  state/PictureError.h
  state/RentalSession.cpp state/RentalSession.h
  state/SignIn.cpp state/SignIn.h
  state/AutoRentStatus.cpp state/AutoRentStatus.h
  state/RentalState.h
  state/TrayBridge.cpp state/TrayBridge.h)
