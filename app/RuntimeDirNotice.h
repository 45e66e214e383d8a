// Without XDG_RUNTIME_DIR (su, ssh, containers, a bare system without a login manager) Qt
// falls back to a private folder of its own in /tmp, made with the permissions the variable's
// folder would have, and says so on standard error every time the program starts. That is no
// fault of anyone's and nothing the user should act on, and the program writes nothing to the
// terminal in normal use: the notice is dropped. Qt's fallback itself is kept rather than
// replaced by a folder of ours in the variable: the sound library looks for the sound server
// under XDG_RUNTIME_DIR too, and a variable pointing elsewhere would hide a server it now finds.
// Qt's warnings that the folder is unsafe or cannot be made still reach the terminal.
#pragma once

class QString;

// True for Qt's notice that XDG_RUNTIME_DIR is not set.
bool isRuntimeDirNotice(const QString& message);

// Puts a message handler in front of the current one that drops that notice. Call once,
// before the application object is made.
void dropRuntimeDirNotice();
