# The navigator's dialogs (error, session ended).
target_sources(quorix_ui PRIVATE
  ui/dialog/MessageDialog.cpp ui/dialog/MessageDialog.h)
