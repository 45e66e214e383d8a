// AccessibleModalDialog: the program's dialogs (the message boxes, the open-file dialog) as
// assistive tools see them: a dialog named by its caption that says it is modal while it
// blocks the rest of the program. Qt's own interface for a dialog leaves the modal state out,
// so a screen reader cannot tell the user that nothing else answers until it is closed.
//
// GUI thread only. Qt owns the interfaces (its accessibility cache).
#pragma once

// Makes Qt ask us for the accessible side of every QDialog that no more specific interface
// claims (a QMessageBox keeps Qt's). Idempotent; call after the application object exists.
void installDialogAccessibility();
