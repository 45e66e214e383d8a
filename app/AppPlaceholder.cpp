// Replaced by the window and its helpers.
