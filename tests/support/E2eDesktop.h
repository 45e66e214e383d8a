// Drives the real player in the test run's X server as a person would: starts the binary,
// finds windows by title, types and clicks with xdotool, takes screenshots with `import`,
// and analyses what reached the sound server's null sink.
//
// Everything here runs external programs with a deadline; nothing waits for ever.
#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace e2e {

// True when an X server and xdotool are there to drive.
bool haveDesktop();
// True when a sound server answers (the test run starts one with a null sink "testsink").
bool haveSoundServer();

// Runs a program and returns its standard output; empty on failure or timeout.
QString run(const QString& program, const QStringList& args, int timeoutMs = 10000);

// The first visible window whose title matches the regular expression, polling until the
// deadline; nullopt when none appeared.
std::optional<QString> waitForWindow(const QString& titleRegex, int timeoutMs = 10000);
// Waits until no visible window's title matches.
bool waitForNoWindow(const QString& titleRegex, int timeoutMs = 10000);
QStringList visibleWindows(const QString& titleRegex);

// The window's client area and its outer frame (client plus the window manager's frame) in
// screen coordinates.
QRect clientRect(const QString& window);
QRect frameRect(const QString& window);

// A window's old-style WM_NAME property as X tools and taskbars read it: its type (STRING is
// Latin-1, UTF8_STRING, COMPOUND_TEXT) and its text decoded by that type.
struct WindowName {
    QString type;
    QString text;
};
WindowName oldStyleWindowName(const QString& window);
// The ICCCM WM_STATE: "Normal", "Iconic", "Withdrawn" or empty.
QString windowState(const QString& window);

// True while the sound server has a stream playing for the process `pid`.
bool hasSoundStream(qint64 pid);

void key(const QString& keys);                  // to the focused window, e.g. "alt+i", "Return"
void typeText(const QString& text);
void click(int x, int y);                       // screen coordinates, left button
void focus(const QString& window);

QImage screenshot();                            // the whole screen
QImage capture(const QString& window);          // one window, by `import -window`

// Pixels of the image (within `area`, or all) that match a colour test, and their centre.
struct ColourHits {
    int count = 0;
    QPoint centre;
};
ColourHits findColour(const QImage& image, bool (*match)(QRgb), QRect area = {});
bool isGreen(QRgb c);
bool isYellow(QRgb c);
bool isRed(QRgb c);

// The player binary under test, started with the test run's environment.
class Player {
public:
    Player();
    ~Player();
    bool start();
    // Started with an environment of its own (e.g. without LANG).
    bool start(const QProcessEnvironment& environment);
    qint64 pid() const;
    // False once the player has ended, whoever noticed it first (waitForExit() answers false
    // when the event loop already has).
    bool running() const;
    // Sends a signal, as a logoff, a shutdown or `kill` does.
    void signal(int number);
    // The main window ("Video"), once mapped.
    std::optional<QString> mainWindow(int timeoutMs = 15000);
    bool waitForExit(int timeoutMs = 10000);
    // Keeps what the player writes to standard output and error from the next start on,
    // instead of passing it to the test log.
    void captureOutput();
    QByteArray capturedOutput();
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;

private:
    QProcess process_;
};

// Analysis of a recording of the sink (its first channel, see SinkMonitor).
struct Tone {
    double seconds = 0;        // length of the stretch that carries sound
    double startSeconds = -1;  // where it starts in the recording
    double frequencyHz = 0;    // from zero crossings within that stretch
    int peak = 0;
};
Tone analyseTone(const std::vector<std::int16_t>& samples);

}  // namespace e2e
