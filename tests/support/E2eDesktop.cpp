/*
 * Wraps command-line X11 and sound tools in functions for tests, and runs the player as a child
 * process. Most queries go through run(), which yields text or nothing, and pick their values out
 * of it with regular expressions; a missing value becomes 0, an empty string or an empty result.
 * Window ids travel as the strings xdotool prints. findColour and analyseTone work on data already
 * captured and start no program.
 */
#include "E2eDesktop.h"

#include "SinkMonitor.h"
#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <vector>

namespace e2e {

namespace {

void pause(int ms) { QThread::msleep(ms); }

// The label is escaped and so taken literally. "Width: 330" gives 330, a missing label 0; the
// optional minus is for windows that reach past the screen's left or top edge.
int intAfter(const QString& text, const QString& label)
{
    const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral("\\s*(-?\\d+)"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

}  // namespace

bool haveDesktop()
{
    // The cheap checks come first; xdpyinfo then shows that a server really answers at DISPLAY,
    // since run() returns nothing otherwise.
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !QStandardPaths::findExecutable("xdotool").isEmpty()
        && !run("xdpyinfo", {}, 5000).isEmpty();
}

bool haveSoundServer()
{
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER") && run("pactl", {"info"}, 5000).contains("Server");
}

// Starting and finishing each get the full timeout, so a call can last about twice timeoutMs, plus
// a second to reap a killed program.
QString run(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs))
        return {};
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList visibleWindows(const QString& titleRegex)
{
    // xdotool matches titles without regard to case ("Video" and "video" are different
    // windows here), so its matches are checked again by their exact names.
    const QRegularExpression re(titleRegex);
    QStringList found;
    const auto ids = run("xdotool", {"search", "--onlyvisible", "--name", titleRegex}, 5000)
                         .split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        QString name = run("xdotool", {"getwindowname", id.trimmed()}, 5000);
        // Only the line feed xdotool adds is removed; other white space belongs to the title and
        // takes part in the match.
        if (name.endsWith(QLatin1Char('\n')))
            name.chop(1);
        if (re.match(name).hasMatch())
            found << id.trimmed();
    }
    return found;
}

std::optional<QString> waitForWindow(const QString& titleRegex, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Looks once before it checks the deadline, so a timeout of 0 still gives one try.
    do {
        const auto found = visibleWindows(titleRegex);
        if (!found.isEmpty())
            return found.first().trimmed();
        pause(100);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

bool waitForNoWindow(const QString& titleRegex, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (visibleWindows(titleRegex).isEmpty())
            return true;
        pause(100);
    } while (!deadline.hasExpired());
    return false;
}

QRect clientRect(const QString& window)
{
    const QString info = run("xwininfo", {"-id", window}, 5000);
    return QRect(intAfter(info, "Absolute upper-left X:"), intAfter(info, "Absolute upper-left Y:"),
                 intAfter(info, "Width:"), intAfter(info, "Height:"));
}

QRect frameRect(const QString& window)
{
    const QRect client = clientRect(window);
    // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
    const QString extents = run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}, 5000);
    const auto m = QRegularExpression("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)").match(extents);
    if (!m.hasMatch())
        return client;
    // The property lists left, right, top, bottom, but adjusted() takes left, top, right, bottom,
    // hence captures 1, 3, 2, 4. A client of 330x90 at (100, 100) with extents 4, 4, 24, 4 gives a
    // frame of 338x118 at (96, 76).
    return client.adjusted(-m.captured(1).toInt(), -m.captured(3).toInt(), m.captured(2).toInt(),
                           m.captured(4).toInt());
}

WindowName oldStyleWindowName(const QString& window)
{
    // Asked for as bytes, so xprop's own locale does not reinterpret them.
    const QString out = run("xprop", {"-id", window, "-f", "WM_NAME", "8x", "WM_NAME"}, 5000);
    const auto m = QRegularExpression("WM_NAME\\((\\w+)\\) = (.*)").match(out);
    if (!m.hasMatch())
        return {};
    // The 8x format prints hexadecimal bytes with commas between them: "0x56, 0x69" becomes "Vi".
    // Types other than STRING are decoded as UTF-8.
    QByteArray bytes;
    for (const QString& b : m.captured(2).split(',', Qt::SkipEmptyParts))
        bytes.append(char(b.trimmed().toUInt(nullptr, 16)));
    WindowName name{m.captured(1), {}};
    name.text = name.type == QLatin1String("STRING") ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    return name;
}

QString windowState(const QString& window)
{
    const QString out = run("xprop", {"-id", window, "WM_STATE"}, 5000);
    const auto m = QRegularExpression("window state: (\\w+)").match(out);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool hasSoundStream(qint64 pid)
{
    const QString out = run("pactl", {"list", "sink-inputs"}, 5000);
    // The closing quote is part of the search, so process 12 does not match a stream of process
    // 123.
    return out.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid));
}

void key(const QString& keys) { run("xdotool", {"key", "--delay", "60", keys}); }

void typeText(const QString& text) { run("xdotool", {"type", "--delay", "15", text}, 30000); }

void click(int x, int y)
{
    // Waits for the pointer to arrive before the button goes down, or the click could land at the
    // old place.
    run("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y)});
    pause(50);
    run("xdotool", {"click", "1"});
}

void focus(const QString& window)
{
    run("xdotool", {"windowactivate", "--sync", window});
}

QImage screenshot()
{
    return capture(QStringLiteral("root"));
}

QImage capture(const QString& window)
{
    QImage image;
    // Has its own process because run() decodes the output as UTF-8, which would spoil the PNG
    // bytes. A failure or timeout leaves the image null.
    QProcess p;
    p.start("import", {"-window", window, "png:-"});
    if (p.waitForFinished(15000))
        image.loadFromData(p.readAllStandardOutput(), "PNG");
    return image;
}

ColourHits findColour(const QImage& image, bool (*match)(QRgb), QRect area)
{
    if (area.isNull())
        area = image.rect();
    // Cuts the area to the image, because pixel() must not be asked for points outside it.
    area &= image.rect();
    ColourHits hits;
    qint64 sx = 0, sy = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!match(image.pixel(x, y)))
                continue;
            ++hits.count;
            sx += x;
            sy += y;
        }
    }
    if (hits.count > 0)
        hits.centre = QPoint(int(sx / hits.count), int(sy / hits.count));
    return hits;
}

// The three tests exclude each other: green needs red below 90 where the others need it above 150,
// and red needs green below 90 where yellow needs it above 150.
bool isGreen(QRgb c) { return qGreen(c) > 100 && qRed(c) < 90 && qBlue(c) < 90; }
bool isYellow(QRgb c) { return qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) < 90; }
bool isRed(QRgb c) { return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90; }

// What the player prints goes into the test log, where a failure can be read beside it.
Player::Player() { process_.setProcessChannelMode(QProcess::ForwardedChannels); }

Player::~Player()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // A player still running is killed and reaped here, so none outlives its test.
    process_.kill();
    process_.waitForFinished(5000);
}

bool Player::start()
{
    return start(QProcessEnvironment::systemEnvironment());
}

bool Player::start(const QProcessEnvironment& environment)
{
    process_.setProcessEnvironment(environment);
    process_.start(testenv::playerBinary(), {});
    return process_.waitForStarted(10000);
}

void Player::captureOutput() { process_.setProcessChannelMode(QProcess::MergedChannels); }

// Hands out only what has arrived since the previous call.
QByteArray Player::capturedOutput() { return process_.readAll(); }

qint64 Player::pid() const { return process_.processId(); }

void Player::signal(int number)
{
    // Without a running process the id is 0, and kill() with 0 would signal the test's own process
    // group.
    if (process_.processId() > 0)
        ::kill(pid_t(process_.processId()), number);
}

std::optional<QString> Player::mainWindow(int timeoutMs) { return waitForWindow("^Video$", timeoutMs); }

bool Player::waitForExit(int timeoutMs) { return process_.waitForFinished(timeoutMs); }

int Player::exitCode() const { return process_.exitCode(); }

QProcess::ExitStatus Player::exitStatus() const { return process_.exitStatus(); }

bool Player::running() const { return process_.state() != QProcess::NotRunning; }

// Finds the first and last samples that reach the threshold and measures the stretch between them;
// quieter samples inside it still belong to it. In a recording that stays below the threshold only
// `peak` is set, and startSeconds remains -1.
Tone analyseTone(const std::vector<std::int16_t>& samples)
{
    Tone tone;
    const auto* s = samples.data();
    const auto frames = qsizetype(samples.size());
    constexpr int rate = testsound::SinkMonitor::kRate;
    constexpr int threshold = 300;
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < frames; ++i) {
        // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
        const int v = std::abs(int(s[i]));
        tone.peak = std::max(tone.peak, v);
        if (v < threshold)
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    if (first < 0)
        return tone;
    tone.startSeconds = double(first) / rate;
    tone.seconds = double(last - first) / rate;
    int crossings = 0;
    for (qsizetype i = first + 1; i <= last; ++i) {
        // Zero counts as positive, so 5, 0, -3 is one crossing.
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    }
    // A wave crosses zero twice a period: 880 crossings in one second give 440 Hz. A single loud
    // sample makes a stretch of length 0, which must not be divided by.
    if (tone.seconds > 0)
        tone.frequencyHz = crossings / 2.0 / tone.seconds;
    return tone;
}

}  // namespace e2e
