// The window at the desktop's DPI, in a real X server with a window manager: the DPI is set as
// a desktop sets it, before the window manager starts (Xft.dpi merged into the resources, or
// the server's own resolution), and the controls' geometry and scroll bars are read from the
// screen.
#include "E2eDesktop.h"
#include "OwnDesktop.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Bounding boxes of the 8-connected groups of pixels that differ from `background`.
QList<QRect> blobs(const QImage& image, QRgb background)
{
    const int w = image.width();
    const int h = image.height();
    auto differs = [&](int x, int y) {
        const QRgb c = image.pixel(x, y);
        return std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background))
                   + std::abs(qBlue(c) - qBlue(background))
            > 24;
    };
    std::vector<char> seen(size_t(w) * h, 0);
    QList<QRect> found;
    std::vector<QPoint> stack;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[size_t(y0) * w + x0] || !differs(x0, y0))
                continue;
            QRect box(x0, y0, 1, 1);
            stack.assign(1, QPoint(x0, y0));
            seen[size_t(y0) * w + x0] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                box |= QRect(p, QSize(1, 1));
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = p.x() + dx, y = p.y() + dy;
                        if (x < 0 || y < 0 || x >= w || y >= h || seen[size_t(y) * w + x] || !differs(x, y))
                            continue;
                        seen[size_t(y) * w + x] = 1;
                        stack.emplace_back(x, y);
                    }
                }
            }
            found.append(box);
        }
    }
    return found;
}

// The window's content as the controls lie in it: the menu bar ends in a line across the whole
// width, and below it the two largest groups are the transport bar and the Start button.
struct Layout {
    int menuHeight = -1;
    QRect player;  // relative to the top-left of the area below the menu bar
    QRect start;
};

std::optional<Layout> readLayout(const QImage& image)
{
    // The bottom-right corner is clear of the controls when the window is large.
    const QList<QRect> found = blobs(image, image.pixel(image.width() - 3, image.height() - 3));
    Layout l;
    QList<QRect> below;
    for (const QRect& r : found) {
        if (r.width() == image.width() && r.height() == 1 && l.menuHeight < 0)
            l.menuHeight = r.y() + 1;
    }
    if (l.menuHeight < 0)
        return std::nullopt;
    for (const QRect& r : found) {
        if (r.y() >= l.menuHeight)
            below.append(r.translated(0, -l.menuHeight));
    }
    std::sort(below.begin(), below.end(),
              [](const QRect& a, const QRect& b) { return a.width() * a.height() > b.width() * b.height(); });
    if (below.size() < 2)
        return std::nullopt;
    l.player = below[0];
    l.start = below[1];
    return l;
}

// Whether the window's content moves when the wheel turns over the empty top-left of the area
// below the menu bar, one way (buttons 5 and 7: down, right) or, at the end already, back (4 and
// 6): it does exactly while that scroll bar is shown.
bool wheelMoves(const QString& window, int button)
{
    const QImage before = e2e::capture(window);
    e2e::run("xdotool", {"click", QString::number(button)});
    // A change shows at once; that none comes can only be waited out (generously).
    QDeadlineTimer deadline(2000);
    do {
        if (e2e::capture(window) != before)
            return true;
    } while (!deadline.hasExpired());
    return false;
}

bool scrolls(const QString& window, int menuHeight, Qt::Orientation orientation)
{
    const QRect client = e2e::clientRect(window);
    // Without --sync: that waits for a motion, and there is none when the pointer is there.
    e2e::run("xdotool", {"mousemove", QString::number(client.x() + 3), QString::number(client.y() + menuHeight + 3)});
    const bool vertical = orientation == Qt::Vertical;
    return wheelMoves(window, vertical ? 5 : 7) || wheelMoves(window, vertical ? 4 : 6);
}

struct Bars {
    bool horizontal = false;
    bool vertical = false;
    friend bool operator==(const Bars&, const Bars&) = default;
};

// Which scroll bars an area of `client` shows for content reaching to `range`, with bars
// `thickness` pixels thick: a bar takes room from the other direction.
Bars barsFor(QSize client, QSize range, int thickness)
{
    Bars b{client.width() < range.width(), client.height() < range.height()};
    if (b.horizontal && !b.vertical)
        b.vertical = client.height() - thickness < range.height();
    if (b.vertical && !b.horizontal)
        b.horizontal = client.width() - thickness < range.width();
    return b;
}

}  // namespace

class DpiE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char* tool : {"Xvfb", "openbox", "xrdb", "xdotool", "xdpyinfo", "xwininfo", "xprop", "import"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
        // The player's scroll bars come from the same Qt style as this process's own.
        thickness_ = QScrollBar(Qt::Vertical).sizeHint().width();
        QVERIFY(thickness_ > 0);
    }

    void layoutFollowsTheDesktopsDpi_data()
    {
        QTest::addColumn<QStringList>("serverOptions");
        QTest::addColumn<QByteArray>("resources");
        QTest::addColumn<QRect>("player");
        QTest::addColumn<QRect>("start");
        const QStringList screen96{"-dpi", "96"};
        const QRect player16(35, 16, 253, 30), start16(123, 64, 75, 25);
        const QRect player18(39, 18, 285, 34), start18(138, 72, 85, 28);
        const QRect player23(50, 23, 364, 43), start23(177, 92, 108, 36);
        const QRect player32(70, 32, 506, 60), start32(246, 128, 150, 50);
        // "0" in Liberation Sans bold is 16 pixels high at 13 pixels (96 dpi), 18 at 16 (120),
        // 23 at 20 (144) and 32 at 26 (192); the controls scale by that over 16.
        QTest::newRow("96-dpi screen") << screen96 << QByteArray() << player16 << start16;
        QTest::newRow("Xft.dpi 120") << screen96 << QByteArray("Xft.dpi: 120") << player18 << start18;
        QTest::newRow("Xft.dpi 144") << screen96 << QByteArray("Xft.dpi: 144") << player23 << start23;
        QTest::newRow("Xft.dpi 192") << screen96 << QByteArray("Xft.dpi: 192") << player32 << start32;
        QTest::newRow("144-dpi screen") << QStringList{"-dpi", "144"} << QByteArray() << player23 << start23;
        // 768 pixels in whole millimetres: 191 per inch, which gives the font of 192.
        QTest::newRow("192-dpi screen") << QStringList{"-dpi", "192"} << QByteArray() << player32 << start32;
        QTest::newRow("Xft.dpi 96 on a 144-dpi screen")
            << QStringList{"-dpi", "144"} << QByteArray("Xft.dpi: 96") << player16 << start16;
    }
    void layoutFollowsTheDesktopsDpi()
    {
        QFETCH(QStringList, serverOptions);
        QFETCH(QByteArray, resources);
        QFETCH(QRect, player);
        QFETCH(QRect, start);

        e2e::OwnDesktop desktop(serverOptions, resources);
        QVERIFY2(desktop.start(), qPrintable(desktop.error()));
        e2e::Player program;
        QVERIFY(program.start());
        const auto window = program.mainWindow();
        QVERIFY2(window, "the \"Video\" window never appeared");

        // The outer size stays as stored, whatever the DPI.
        QTRY_VERIFY_WITH_TIMEOUT(e2e::frameRect(*window).size() == QSize(331, 139), 5000);
        const QSize client = e2e::clientRect(*window).size();

        // Made large enough for everything, the window shows the controls whole, where the
        // layout put them: resizing neither moves nor stretches them.
        e2e::run("xdotool", {"windowsize", *window, "800", "500"});
        QTRY_VERIFY_WITH_TIMEOUT(e2e::clientRect(*window).size() == QSize(800, 500), 5000);
        std::optional<Layout> seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen = readLayout(e2e::capture(*window))) && seen->start == start, 5000);
        QCOMPARE(seen->player.topLeft(), player.topLeft());
        QCOMPARE(seen->player.height(), player.height());
        // The bar fits its nine buttons, which share border columns, into the width it was given.
        QVERIFY2(seen->player.width() <= player.width() && seen->player.width() >= player.width() - 8,
                 qPrintable(QStringLiteral("bar %1 wide, given %2").arg(seen->player.width()).arg(player.width())));

        // The window shows exactly the scroll bars the controls need: none when the area below
        // the menu bar is as large as they reach, the horizontal one a pixel narrower (which
        // then takes room from the height), and at the window's own size what that gives.
        const QRect reach = seen->player | seen->start;
        const QSize range(reach.right() + 1, reach.bottom() + 1);
        const QSize own(client.width(), client.height() - seen->menuHeight);
        for (const QSize area : {range, range - QSize(1, 0), own}) {
            e2e::run("xdotool", {"windowsize", *window, QString::number(area.width()),
                                 QString::number(area.height() + seen->menuHeight)});
            QTRY_VERIFY_WITH_TIMEOUT(e2e::clientRect(*window).size() == area + QSize(0, seen->menuHeight), 5000);
            const Bars expected = barsFor(area, range, thickness_);
            const QByteArray where = QStringLiteral("area %1x%2 for controls reaching %3x%4")
                                         .arg(area.width()).arg(area.height()).arg(range.width()).arg(range.height())
                                         .toLocal8Bit();
            QVERIFY2(scrolls(*window, seen->menuHeight, Qt::Vertical) == expected.vertical, where.constData());
            QVERIFY2(scrolls(*window, seen->menuHeight, Qt::Horizontal) == expected.horizontal, where.constData());
        }
    }

private:
    int thickness_ = 0;
};

int main(int argc, char** argv)
{
    // This process draws nothing; it asks Qt's style how thick a scroll bar is. The platform
    // is chosen on the command line, so the player started from here still gets the X server.
    QList<char*> args(argv, argv + argc);
    char platformOption[] = "-platform";
    char platform[] = "offscreen";
    args.insert(1, platform);
    args.insert(1, platformOption);
    int appArgc = int(args.size());
    args.append(nullptr);
    QApplication app(appArgc, args.data());
    DpiE2e test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_e2e_dpi.moc"
