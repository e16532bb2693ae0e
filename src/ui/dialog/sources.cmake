# The navigator's dialogs (error, session ended).
target_sources(quorix_core PRIVATE
  ui/dialog/MessageDialog.cpp ui/dialog/MessageDialog.h)
