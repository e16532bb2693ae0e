# The navigator's dialogs (error, session ended).
