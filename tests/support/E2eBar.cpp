/*
 * Reads the bar's state from screen captures and works it with simulated input. lookAtBar counts
 * coloured pixels, the predicates judge the counts, and waitForBar polls with one of them; the
 * BarLook it hands back supplies the glyph that clickGlyph aims at.
 */
#include "E2eBar.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QtTest>

namespace e2e {

BarLook lookAtBar(const QString& window)
{
    const QImage shot = capture(window);
    return {findColour(shot, isGreen), findColour(shot, isYellow), findColour(shot, isRed)};
}

bool nothingEnabled(const BarLook& b) { return b.play.count == 0 && b.pause.count == 0 && b.stop.count == 0; }
// Enabled takes more than 20 pixels and disabled exactly none, so a count of 1 to 20 satisfies
// neither and waitForBar keeps polling.
bool playEnabled(const BarLook& b) { return b.play.count > 20; }
bool playEnabledOnly(const BarLook& b) { return b.play.count > 20 && b.pause.count == 0 && b.stop.count == 0; }
bool playingLook(const BarLook& b) { return b.play.count == 0 && b.pause.count > 20 && b.stop.count > 20; }
bool pausedLook(const BarLook& b) { return b.play.count > 20 && b.pause.count > 20 && b.stop.count > 20; }

bool waitForBar(const QString& window, bool (*wanted)(const BarLook&), BarLook* last, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    BarLook b;
    // Looks at least once, even with a timeout of 0.
    do {
        b = lookAtBar(window);
        if (last)
            *last = b;
        if (wanted(b))
            return true;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    const QString shot = QDir::temp().filePath(QString("video-e2e-%1.png").arg(QTest::currentTestFunction()));
    screenshot().save(shot);
    qWarning("bar: play %d pause %d stop %d; screen kept in %s", b.play.count, b.pause.count, b.stop.count,
             qPrintable(shot));
    return false;
}

void clickGlyph(const QString& window, const ColourHits& glyph)
{
    const QRect client = clientRect(window);
    // The centre counts from the capture's corner, click() from the screen's, so the client origin
    // is added.
    click(client.x() + glyph.centre.x(), client.y() + glyph.centre.y());
}

bool chooseFile(const QString& window, const QString& path)
{
    focus(window);
    key("s");
    const auto dialog = waitForWindow("^Åbn$", 10000);
    if (!dialog) {
        qWarning("S showed no open-file dialog");
        return false;
    }
    focus(*dialog);
    // Selects any text already in the field, so that the typed path replaces it.
    key("ctrl+a");
    typeText(path);
    key("Return");
    if (!waitForNoWindow("^Åbn$", 10000)) {
        qWarning("the open-file dialog stayed");
        return false;
    }
    return true;
}

}  // namespace e2e
