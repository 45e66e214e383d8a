// The shell's pure rules: application title, the error box's "." rule, the start-up failure
// text, MulDiv rounding, the desktop's DPI, adapting the layout to the screen, centring, scroll
// ranges, the message box's text width and which of Qt's messages the program keeps off the
// terminal.
#include "ApplicationTitle.h"
#include "DesktopDpi.h"
#include "ErrorBoxText.h"
#include "FormLayout.h"
#include "MessageBox.h"
#include "RuntimeDirNotice.h"

#include <QtTest>

// Each test slot with a partner ending in _data runs once for each row of that table, and the
// row's name appears in a failure. Expected values are written out in the rows, so a changed rule
// shows as a failing row.
class AppRules : public QObject {
    Q_OBJECT

private slots:
    // Only the notice that the variable is unset; Qt's complaints about an unsafe or
    // unusable runtime folder still reach the terminal.
    void runtimeDirNotice_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("variable not set")
            << "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'" << true;
        // This row and the next two begin with the same "QStandardPaths: " as the dropped notice,
        // so the prefix alone must not be enough to drop a message. The last row shows that the
        // variable's name and "not set" are not enough either.
        QTest::newRow("wrong permissions")
            << "QStandardPaths: wrong permissions on runtime directory /tmp/runtime-root, 0755 instead of 0700"
            << false;
        QTest::newRow("not owned") << "QStandardPaths: runtime directory '/run/user/1000' is not owned by UID 0, "
                                      "but a directory permissions 0700 owned by UID 1000 GID 1000"
                                   << false;
        QTest::newRow("cannot be made")
            << "QStandardPaths: error creating runtime directory '/tmp/runtime-x': Permission denied" << false;
        QTest::newRow("another warning naming the variable") << "XDG_RUNTIME_DIR not set" << false;
    }
    void runtimeDirNotice()
    {
        QFETCH(QString, message);
        QFETCH(bool, dropped);
        QCOMPARE(isRuntimeDirNotice(message), dropped);
    }

    // The title is the file name up to its first dot, with the first letter as it stands and the
    // rest in lower case: "/opt/PLAYER.EXE" gives "PLAYER", then "Player".
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("upper case with extension") << "/opt/PLAYER.EXE" << "Player";
        QTest::newRow("lower case stays") << "/usr/bin/player.exe" << "player";
        QTest::newRow("cut at the first dot") << "/x/My.Player.exe" << "My";
        QTest::newRow("no extension") << "/usr/local/bin/video" << "video";
        QTest::newRow("no folder") << "VIDEO" << "Video";
        QTest::newRow("first letter kept as it is") << "/a.b/vIDEO.bin" << "video";
        // The folder has a dot as well, so the folder must be removed before the cut; cutting
        // first would leave "/home/x". The first letter also lies outside ASCII and must survive.
        QTest::newRow("folder dots ignored") << "/home/x.y/Øst.EXE" << "Øst";
        QTest::newRow("leading dot leaves nothing") << "/bin/.hidden" << "";
    }
    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(applicationTitle(path), title);
    }

    // A dot is added when the last character sorts after "." (0x2E). Space, "!", ")", "," and "-"
    // sort before it and stay alone, while "/" (0x2F), ":" (0x3A) and "?" (0x3F) get one, however
    // odd "?." looks.
    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Fil ikke fundet" << "Fil ikke fundet.";
        QTest::newRow("digit") << "Fejl 42" << "Fejl 42.";
        QTest::newRow("dot") << "Slut." << "Slut.";
        QTest::newRow("exclamation") << "Stop!" << "Stop!";
        QTest::newRow("question mark") << "Hvorfor?" << "Hvorfor?.";
        QTest::newRow("colon") << "Fil:" << "Fil:.";
        QTest::newRow("comma") << "a," << "a,";
        QTest::newRow("hyphen") << "a-" << "a-";
        QTest::newRow("closing parenthesis") << "(a)" << "(a)";
        QTest::newRow("space") << "a " << "a ";
        QTest::newRow("slash sorts after the dot") << "a/" << "a/.";
        // There is no last character to compare, and no lone dot may appear.
        QTest::newRow("empty") << "" << "";
        // Letters and signs beyond ASCII sort after the dot too. A comparison on signed 8-bit
        // characters would see them as negative and leave the dot out.
        QTest::newRow("letter above 0x7F") << "Fejl i filen på" << "Fejl i filen på.";
        QTest::newRow("sign above 0x7F") << "Pris 5 €" << "Pris 5 €.";
    }
    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // The leading :: is needed because this slot has the name of the function under test and
        // would hide it.
        QCOMPARE(::errorBoxText(message), shown);
    }

    // The address is shown as eight upper-case hexadecimal digits padded with zeros, so 0x4A3F2C
    // becomes 004A3F2C. The message follows on a line of its own and gets its closing dot by the
    // error box's rule.
    void startupFailureText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<quintptr>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("message without dot")
            << "Resource TVideoForm not found" << quintptr(0)
            << "Exception EResNotFound in module video at 00000000.\nResource TVideoForm not found.";
        QTest::newRow("message with dot")
            << "Done." << quintptr(0x4A3F2C) << "Exception EResNotFound in module video at 004A3F2C.\nDone.";
        QTest::newRow("question mark gets a dot too")
            << "Why?" << quintptr(0) << "Exception EResNotFound in module video at 00000000.\nWhy?.";
        // With no message the text still ends in its line break, and no dot follows.
        QTest::newRow("empty message") << "" << quintptr(0) << "Exception EResNotFound in module video at 00000000.\n";
        // Filling the text with chained QString::arg calls could take "%1" inside an inserted
        // message for a place still to fill; the message must come through unchanged.
        QTest::newRow("percent signs are not placeholders")
            << "%1 of %2" << quintptr(0) << "Exception EResNotFound in module video at 00000000.\n%1 of %2.";
    }
    void startupFailureText()
    {
        QFETCH(QString, message);
        QFETCH(quintptr, address);
        QFETCH(QString, text);
        QCOMPARE(::startupFailureText(QStringLiteral("EResNotFound"), QStringLiteral("video"), address, message), text);
    }

    // The result is number * numerator / denominator, rounded to the nearest integer with halves
    // going away from zero: 5 * 1 / 2 is 2.5 and gives 3, -13 * 144 / 96 is -19.5 and gives -20.
    // Adding half the denominator without regard to sign would get the negative rows wrong.
    void mulDiv_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<int>("result");
        QTest::newRow("exact") << 16 << 20 << 16 << 20;
        QTest::newRow("below half rounds down") << 35 << 20 << 16 << 44;  // 43.75
        QTest::newRow("half rounds up") << 5 << 1 << 2 << 3;
        QTest::newRow("negative half rounds away from zero") << -13 << 144 << 96 << -20;  // -19.5
        QTest::newRow("negative quarter rounds toward zero") << -13 << 120 << 96 << -16;  // -16.25
        QTest::newRow("negative denominator") << 5 << 1 << -2 << -3;
        QTest::newRow("both negative") << -5 << 1 << -2 << 3;
        // The product is 10,000,000,000, which does not fit in 32 bits, although the operands and
        // the result do. The multiplication has to be done in a wider type.
        QTest::newRow("no 32-bit overflow") << 100000 << 100000 << 100000 << 100000;
        // Dividing by zero is answered with -1. The same number can be a true result, so callers
        // cannot tell the two apart by the value.
        QTest::newRow("zero denominator") << 7 << 3 << 0 << -1;
    }
    void mulDiv()
    {
        QFETCH(int, number);
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        QFETCH(int, result);
        QCOMPARE(MulDiv(number, numerator, denominator), result);
    }

    // A usable Xft.dpi entry decides; without one the result comes from the screen's height in
    // pixels and millimetres, rounded to the nearest integer. The rows choose screens whose own
    // figure differs from the entry, so it is clear which source was used.
    void desktopDpi_data()
    {
        QTest::addColumn<QByteArray>("resources");
        QTest::addColumn<int>("heightPixels");
        QTest::addColumn<int>("heightMillimetres");
        QTest::addColumn<int>("dpi");
        // 768 pixels over 203 mm is 96 per inch, over 135 mm 144.5, over 102 mm 191.2.
        QTest::newRow("Xft.dpi wins over the screen") << QByteArray("Xft.dpi:\t144\n") << 768 << 203 << 144;
        // The resource is not a lower limit: this screen works out at 144, yet the entry's 96 is
        // the answer.
        QTest::newRow("Xft.dpi below the screen's") << QByteArray("Xft.dpi:\t96\n") << 768 << 135 << 96;
        QTest::newRow("among other resources")
            << QByteArray("Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n") << 768 << 203
            << 192;
        QTest::newRow("spaces around the colon") << QByteArray("Xft.dpi :  120") << 768 << 203 << 120;
        QTest::newRow("fraction rounds") << QByteArray("Xft.dpi:\t120.6\n") << 768 << 203 << 121;
        QTest::newRow("no resources: the screen's") << QByteArray() << 768 << 135 << 144;
        QTest::newRow("screen's rounds to nearest") << QByteArray() << 768 << 102 << 191;
        QTest::newRow("screen at 96") << QByteArray() << 768 << 203 << 96;
        // A longer name, a wildcard and a name with a further part must not pass for Xft.dpi. Had
        // one matched, the result would be 144 or 1 instead of the screen's 96.
        QTest::newRow("other names only") << QByteArray("Xft.dpix:\t144\n*dpi:\t144\nXft.dpi.x:\t1\n") << 768
                                          << 203 << 96;
        // An entry that is not a positive number counts as absent, so this row and the next two
        // fall back to the screen's 144.
        QTest::newRow("not a number") << QByteArray("Xft.dpi:\tlarge\n") << 768 << 135 << 144;
        QTest::newRow("zero") << QByteArray("Xft.dpi:\t0\n") << 768 << 135 << 144;
        QTest::newRow("negative") << QByteArray("Xft.dpi:\t-96\n") << 768 << 135 << 144;
        QTest::newRow("later line replaces earlier") << QByteArray("Xft.dpi:\t120\nXft.dpi:\t144\n") << 768 << 203
                                                     << 144;
        // A height of 0 mm cannot be divided by, so the result is 0 for unknown, and a caller has
        // to handle that before scaling with it. The next row shows that a resource still works
        // without the screen's measurements.
        QTest::newRow("unknown millimetres, no resource") << QByteArray() << 768 << 0 << 0;
        QTest::newRow("unknown millimetres, resource") << QByteArray("Xft.dpi:\t120\n") << 768 << 0 << 120;
    }
    void desktopDpi()
    {
        QFETCH(QByteArray, resources);
        QFETCH(int, heightPixels);
        QFETCH(int, heightMillimetres);
        QFETCH(int, dpi);
        QCOMPARE(::desktopDpi(resources, heightPixels, heightMillimetres), dpi);
    }

    // Starting from -13 at 96 per inch, the height is -13 * ppi / 96 with MulDiv's rounding. 144
    // gives -19.5 and so -20, while 120 gives -16.25 and so -16; the sign is kept throughout.
    void fontHeight_data()
    {
        QTest::addColumn<int>("ppi");
        QTest::addColumn<int>("height");
        QTest::newRow("96") << 96 << -13;
        QTest::newRow("120") << 120 << -16;
        QTest::newRow("144") << 144 << -20;
        QTest::newRow("192") << 192 << -26;
        QTest::newRow("191") << 191 << -26;  // -25.86
        QTest::newRow("72") << 72 << -10;  // -9.75
    }
    void fontHeight()
    {
        QFETCH(int, ppi);
        QFETCH(int, height);
        QCOMPARE(scaledFontHeight(-13, ppi, 96), height);
    }

    // The stored rectangles belong to a text height of 16, and x, y, width and height are each
    // scaled and rounded separately. For 20, the player's x is 35 * 20 / 16 = 43.75, so 44, and
    // its width 316.25, so 316.
    void layout_data()
    {
        QTest::addColumn<int>("textHeight");
        QTest::addColumn<QRect>("player");
        QTest::addColumn<QRect>("start");
        QTest::addColumn<QSize>("range");
        QTest::newRow("16: as stored") << 16 << QRect(35, 16, 253, 30) << QRect(123, 64, 75, 25) << QSize(288, 89);
        QTest::newRow("20") << 20 << QRect(44, 20, 316, 38) << QRect(154, 80, 94, 31) << QSize(360, 111);
        QTest::newRow("18") << 18 << QRect(39, 18, 285, 34) << QRect(138, 72, 85, 28) << QSize(324, 100);
        QTest::newRow("23") << 23 << QRect(50, 23, 364, 43) << QRect(177, 92, 108, 36) << QSize(414, 128);
        QTest::newRow("32") << 32 << QRect(70, 32, 506, 60) << QRect(246, 128, 150, 50) << QSize(576, 178);
        QTest::newRow("19") << 19 << QRect(42, 19, 300, 36) << QRect(146, 76, 89, 30) << QSize(342, 106);
        QTest::newRow("12") << 12 << QRect(26, 12, 190, 23) << QRect(92, 48, 57, 19) << QSize(216, 67);
    }
    void layout()
    {
        QFETCH(int, textHeight);
        QFETCH(QRect, player);
        QFETCH(QRect, start);
        QFETCH(QSize, range);
        const QRect scaledPlayer = scaleControl(QRect(35, 16, 253, 30), textHeight, 16);
        const QRect scaledStart = scaleControl(QRect(123, 64, 75, 25), textHeight, 16);
        QCOMPARE(scaledPlayer, player);
        QCOMPARE(scaledStart, start);
        // The range reaches the farthest right and bottom edges of the controls after scaling. At
        // 20 these are 44 + 316 = 360 from the player and 80 + 31 = 111 from the start button.
        // QRect's right() and bottom() are one less than x + width and y + height, so they would
        // come out short.
        QCOMPARE(scrollRange({scaledPlayer, scaledStart}), range);
    }

    // With no controls there is no edge to measure, and the range must be empty rather than
    // undefined.
    void scrollRangeOfNothing() { QCOMPARE(scrollRange({}), QSize(0, 0)); }

    // Half the space left beside the window, rounded down: for 1024x768 and a window of 331x139 it
    // is (1024 - 331) / 2 = 346.5, so 346, and (768 - 139) / 2 = 314.5, so 314.
    void centring_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("1024x768") << QSize(1024, 768) << QPoint(346, 314);
        QTest::newRow("1920x1200") << QSize(1920, 1200) << QPoint(794, 530);
        QTest::newRow("odd remainder truncates") << QSize(332, 140) << QPoint(0, 0);
        QTest::newRow("exactly the window") << QSize(331, 139) << QPoint(0, 0);
        // A screen narrower than the window would give a negative position and hide the left edge,
        // so that axis stops at 0. The axes are independent: y is still 314 here.
        QTest::newRow("narrower") << QSize(300, 768) << QPoint(0, 314);
        QTest::newRow("lower") << QSize(1024, 100) << QPoint(346, 0);
        QTest::newRow("both smaller") << QSize(200, 100) << QPoint(0, 0);
    }
    void centring()
    {
        QFETCH(QSize, screen);
        QFETCH(QPoint, position);
        QCOMPARE(centredPosition(screen, QSize(331, 139)), position);
    }

    // The width is the line's own, at most half the screen, but never less than the longest word.
    // For 900 and 700 the half-screen limit gives 512, and the word then raises it to 700.
    void messageTextWidth_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("longestWord");
        QTest::addColumn<int>("width");
        QTest::newRow("short text keeps its width") << 200 << 60 << 200;
        QTest::newRow("long text wraps at half the screen") << 1500 << 80 << 512;
        QTest::newRow("longer word widens the box") << 900 << 700 << 700;
        QTest::newRow("exactly half") << 512 << 100 << 512;
    }
    void messageTextWidth()
    {
        QFETCH(int, line);
        QFETCH(int, longestWord);
        QFETCH(int, width);
        // The screen width is fixed at 1024, which is where the 512 in the rows comes from.
        QCOMPARE(::messageTextWidth(line, longestWord, 1024), width);
    }
};

// No application object is created, so functions tested here must not need one.
QTEST_APPLESS_MAIN(AppRules)
#include "test_app_rules.moc"
