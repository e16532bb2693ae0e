target_sources(quorix_ui PRIVATE
  ui/LoginPage.cpp ui/LoginPage.h
  ui/DashboardPage.cpp ui/DashboardPage.h
  ui/UserCardOverlay.cpp ui/UserCardOverlay.h
  ui/ImageSlot.cpp ui/ImageSlot.h
  ui/WebLinks.cpp ui/WebLinks.h
  ui/Palette.h
  ui/Theme.cpp ui/Theme.h
  ui/widgets/Accessibility.cpp ui/widgets/Accessibility.h
  ui/widgets/ActionButton.cpp ui/widgets/ActionButton.h
  ui/widgets/Avatar.cpp ui/widgets/Avatar.h
  ui/widgets/BannerCarousel.cpp ui/widgets/BannerCarousel.h
  ui/widgets/Card.cpp ui/widgets/Card.h
  ui/widgets/DragScroll.cpp ui/widgets/DragScroll.h
  ui/widgets/IconButton.cpp ui/widgets/IconButton.h
  ui/widgets/Icons.cpp ui/widgets/Icons.h
  ui/widgets/InfoRow.cpp ui/widgets/InfoRow.h
  ui/widgets/LogoView.cpp ui/widgets/LogoView.h
  ui/widgets/Notice.cpp ui/widgets/Notice.h
  ui/widgets/PaintedButton.cpp ui/widgets/PaintedButton.h
  ui/widgets/ScrollColumn.cpp ui/widgets/ScrollColumn.h
  ui/widgets/Spinner.cpp ui/widgets/Spinner.h
  ui/widgets/StatusBadge.cpp ui/widgets/StatusBadge.h
  ui/widgets/TextButton.cpp ui/widgets/TextButton.h
  ui/widgets/TextView.cpp ui/widgets/TextView.h
  ui/widgets/TitleStrip.cpp ui/widgets/TitleStrip.h
  ui/widgets/UserChip.cpp ui/widgets/UserChip.h)
include(${CMAKE_CURRENT_LIST_DIR}/dialog/sources.cmake)
