// The transport bar's pure rules as tables: layout, hit-testing, focus movement, the enabled
// set after an open / a click / a stopped notice, the one-shot flag rules, the file dialog's
// filter parsing and placement, and the glyph bitmaps.
#include "AutoEnable.h"
#include "BarLayout.h"
#include "MPGlyphs.h"
#include "OneShotRequest.h"
#include "TMPBtnType.h"
#include "TMPDeviceTypes.h"
#include "TOpenDialog.h"

#include <MciLayer.h>

#include <QSet>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace media;

// The types declared here serve as columns in the data tables, and QtTest stores and fetches
// columns through Qt's meta-type system. A value streamed into a row must have exactly the
// column's type, which is why rows cast enums with int(...) where the column is an int.
Q_DECLARE_METATYPE(TButtonSet)
Q_DECLARE_METATYPE(TMPBtnType)
Q_DECLARE_METATYPE(GlyphLook)

namespace {

TButtonSet setOf(std::initializer_list<TMPBtnType> kinds) { return TButtonSet(kinds); }

// Sets are compared as text so that a failed QCOMPARE prints both of them in readable form.
QString describe(TButtonSet s) { return QString::fromStdString(describeButtons(s)); }

// Smallest button the layout rows assume. glyphMinimumButton checks MPGlyphs against the same 29
// by 20, so if the glyphs grow, this value and the layout table have to change together.
const BarSize kMinButton{29, 20};

}  // namespace

// QtTest runs the private slots in declaration order. A slot named X_data fills a table, then X
// runs once per row and reads it by column name with QFETCH or QTEST, so a renamed column must be
// renamed in both. The class keeps no state: each row builds its own inputs, so rows can be added,
// removed or run singly.
class TestBarRules : public QObject {
    Q_OBJECT
private slots:
    void buttonSet();

    void layout_data();
    void layout();

    void hitTest_data();
    void hitTest();

    void neighbour_data();
    void neighbour();

    void afterOpen_data();
    void afterOpen();

    void afterClick_data();
    void afterClick();

    void afterStopped_data();
    void afterStopped();

    void canStep_data();
    void canStep();

    void flagRules_data();
    void flagRules();

    void deviceTypeNames();

    void filterParsing_data();
    void filterParsing();

    void dialogPlacement_data();
    void dialogPlacement();

    void glyphs_data();
    void glyphs();
    void glyphMinimumButton();
    void glyphsAtDevicePixelRatio_data();
    void glyphsAtDevicePixelRatio();
};

// The other tables are built from this set type, so look here first when many of them fail at
// once.
void TestBarRules::buttonSet()
{
    TButtonSet s;
    QVERIFY(s.empty());
    s.add(btPlay).add(btEject);
    QVERIFY(s.contains(btPlay));
    QVERIFY(s.contains(btEject));
    QVERIFY(!s.contains(btStop));
    QCOMPARE(s.count(), 2);
    s.remove(btPlay);
    QVERIFY(!s.contains(btPlay));
    // Just btEject is left, and it sits at bit 8. The exact value pins its place in the bit order,
    // so inserting a button before it shows up here.
    QCOMPARE(s.bits(), std::uint16_t(1u << 8));
    QCOMPARE(TButtonSet::all().count(), 9);
    // 0xFFFF has sixteen bits set, yet the result equals the nine-button set: bits without a
    // button are dropped, so they cannot make two sets with the same buttons compare unequal.
    QCOMPARE(TButtonSet::fromBits(0xFFFF), TButtonSet::all());
    QVERIFY(setOf({btStop, btPause}) == setOf({btPause, btStop}));
}

// Neighbouring buttons share one border column, so n buttons of width w take n * (w - 1) + 1
// pixels. A bar of 300 with nine buttons gives 299 / 9 = 33, hence w = 34 and a wanted width of 9
// * 33 + 1 = 298.
void TestBarRules::layout_data()
{
    QTest::addColumn<TButtonSet>("visible");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bw");
    QTest::addColumn<int>("wantedWidth");
    QTest::addColumn<int>("wantedHeight");

    const auto all = TButtonSet::all();
    QTest::newRow("main window 253x30 stays") << all << 253 << 30 << 29 << 253 << 30;
    // The button width comes from the width handed in, not from the corrected one: 239 / 9 = 26
    // gives 27, while the wanted width is raised to the minimum of 9 * 28 + 1 = 253. The matching
    // 29 appears once the bar is laid out again at 253, as in the row above.
    QTest::newRow("created 240x30 grows to the minimum") << all << 240 << 30 << 27 << 253 << 30;
    QTest::newRow("wider bar rounds down to whole buttons") << all << 300 << 30 << 34 << 298 << 30;
    QTest::newRow("exact multiple keeps its width") << all << 298 << 30 << 34 << 298 << 30;
    QTest::newRow("too low grows to 20") << all << 253 << 10 << 29 << 253 << 20;
    QTest::newRow("taller keeps its height") << all << 253 << 45 << 29 << 253 << 45;
    QTest::newRow("three visible") << setOf({btPlay, btStop, btEject}) << 100 << 25 << 34 << 100 << 25;
    // The minimum follows the visible count, not the full nine: 3 * 28 + 1 = 85. The button width
    // is still taken from the given 50, as 49 / 3 + 1 = 17.
    QTest::newRow("three visible, narrow") << setOf({btPlay, btStop, btEject}) << 50 << 25 << 17 << 85 << 25;
    QTest::newRow("one visible") << setOf({btStep}) << 50 << 20 << 50 << 50 << 20;
    // Counting an empty set as one button keeps the division by the count defined: 99 / 1 + 1 =
    // 100.
    QTest::newRow("none visible counts as one") << TButtonSet{} << 100 << 30 << 100 << 100 << 30;
    QTest::newRow("none visible, narrow") << TButtonSet{} << 10 << 30 << 10 << 29 << 30;
}

void TestBarRules::layout()
{
    QFETCH(TButtonSet, visible);
    QFETCH(int, width);
    QFETCH(int, height);
    const BarLayout l = layoutBar({width, height}, visible, kMinButton);
    QTEST(l.buttonWidth, "bw");
    QTEST(l.wanted.width, "wantedWidth");
    QTEST(l.wanted.height, "wantedHeight");
}

// Buttons of width 29 start 28 columns apart: 0, 28, 56 and so on up to 224. The rows fit a search
// from the left that takes the first visible button with x <= left + 29, so a shared border column
// and the one after it both go to the left-hand button.
void TestBarRules::hitTest_data()
{
    QTest::addColumn<TButtonSet>("visible");
    QTest::addColumn<int>("bw");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("button");  // -1: no button
    QTest::addColumn<int>("left");

    const auto all = TButtonSet::all();
    QTest::newRow("left end") << all << 29 << 0 << int(btPlay) << 0;
    QTest::newRow("inside first") << all << 29 << 14 << int(btPlay) << 0;
    QTest::newRow("shared border column goes left") << all << 29 << 28 << int(btPlay) << 0;
    QTest::newRow("one past the border still left") << all << 29 << 29 << int(btPlay) << 0;
    // The second button is drawn from column 28, but 30 is the first position that reaches it,
    // since 28 and 29 were already claimed by the first.
    QTest::newRow("second button") << all << 29 << 30 << int(btPause) << 28;
    QTest::newRow("border between 2nd and 3rd") << all << 29 << 56 << int(btPause) << 28;
    QTest::newRow("last button") << all << 29 << 240 << int(btEject) << 224;
    QTest::newRow("right end") << all << 29 << 252 << int(btEject) << 224;
    // By the same rule the last button reaches 224 + 29 = 253, so 254 misses.
    QTest::newRow("past the last column") << all << 29 << 254 << -1 << 0;
    QTest::newRow("left of the bar") << all << 29 << -1 << -1 << 0;
    const auto gaps = setOf({btPlay, btStop, btEject});
    QTest::newRow("gaps: hidden buttons take no room") << gaps << 29 << 30 << int(btStop) << 28;
    QTest::newRow("gaps: third visible") << gaps << 29 << 60 << int(btEject) << 56;
    // Three visible buttons start at 0, 28 and 56, so the catch area ends at 56 + 29 = 85 and 86
    // is outside, however many buttons are hidden.
    QTest::newRow("gaps: beyond") << gaps << 29 << 86 << -1 << 0;
    QTest::newRow("nothing visible") << TButtonSet{} << 29 << 5 << -1 << 0;
}

void TestBarRules::hitTest()
{
    QFETCH(TButtonSet, visible);
    QFETCH(int, bw);
    QFETCH(int, x);
    QFETCH(int, button);
    QFETCH(int, left);
    const auto hit = hitButton(x, visible, bw);
    // In rows without a hit the left column is a filler and is not compared.
    if (button < 0) {
        QVERIFY(!hit);
        return;
    }
    // This check has to come first: a failed QVERIFY leaves the function, so the lines below never
    // dereference an empty result.
    QVERIFY(hit);
    QCOMPARE(int(hit->button), button);
    QCOMPARE(hit->left, left);
}

// Focus moves by one visible button in the direction of step and does not wrap: at either end the
// starting button comes back.
void TestBarRules::neighbour_data()
{
    QTest::addColumn<TButtonSet>("visible");
    QTest::addColumn<TMPBtnType>("from");
    QTest::addColumn<int>("step");
    QTest::addColumn<TMPBtnType>("expected");

    const auto all = TButtonSet::all();
    QTest::newRow("left on the first stays") << all << btPlay << -1 << btPlay;
    QTest::newRow("right on the last stays") << all << btEject << 1 << btEject;
    QTest::newRow("right") << all << btPlay << 1 << btPause;
    QTest::newRow("left") << all << btEject << -1 << btRecord;
    const auto gaps = setOf({btPlay, btStop, btEject});
    QTest::newRow("skips hidden to the right") << gaps << btPlay << 1 << btStop;
    QTest::newRow("skips hidden to the left") << gaps << btEject << -1 << btStop;
    // More buttons follow btStop in the order, but they are all hidden. The search must then
    // return the starting button, not a hidden one.
    QTest::newRow("last visible is an end") << setOf({btPlay, btStop}) << btStop << 1 << btStop;
}

void TestBarRules::neighbour()
{
    QFETCH(TButtonSet, visible);
    QFETCH(TMPBtnType, from);
    QFETCH(int, step);
    QFETCH(TMPBtnType, expected);
    QCOMPARE(neighbourButton(from, step, visible), expected);
}

// btNext and btPrev are expected in every row, whatever the device can do. The rest follow the
// capabilities one by one, with canStep switching both btStep and btBack.
void TestBarRules::afterOpen_data()
{
    QTest::addColumn<bool>("canPlay");
    QTest::addColumn<bool>("canRecord");
    QTest::addColumn<bool>("canEject");
    QTest::addColumn<bool>("canStep");
    QTest::addColumn<TButtonSet>("expected");

    QTest::newRow("video file") << true << false << false << true << setOf({btPlay, btNext, btPrev, btStep, btBack});
    QTest::newRow("sound file") << true << false << false << false << setOf({btPlay, btNext, btPrev});
    QTest::newRow("nothing") << false << false << false << false << setOf({btNext, btPrev});
    QTest::newRow("everything") << true << true << true << true
                                << setOf({btPlay, btNext, btPrev, btStep, btBack, btRecord, btEject});
    QTest::newRow("recorder") << false << true << false << false << setOf({btNext, btPrev, btRecord});
    QTest::newRow("ejecting") << false << false << true << false << setOf({btNext, btPrev, btEject});
}

void TestBarRules::afterOpen()
{
    DeviceCaps caps;
    QFETCH(bool, canPlay);
    QFETCH(bool, canRecord);
    QFETCH(bool, canEject);
    QFETCH(bool, canStep);
    QFETCH(TButtonSet, expected);
    caps.canPlay = canPlay;
    caps.canRecord = canRecord;
    caps.canEject = canEject;
    caps.canStep = canStep;
    // Set in every row, including those that expect no step buttons, which shows that stepping
    // depends on canStep and not on the presence of video.
    caps.hasVideo = true;
    const TButtonSet got = enabledAfterOpen(caps);
    QCOMPARE(describe(got), describe(expected));
    // Stated apart from the table, so a new row with a mistaken expectation cannot let btPause or
    // btStop in after an open.
    QVERIFY(!got.contains(btPause) && !got.contains(btStop));
}

// The rule has three cases. Play and Record give way to Pause and Stop; Pause adds Play and keeps
// what is there; the remaining six take Pause and Stop away and bring Play back. Record returns in
// the last two cases when the device can record. Buttons outside these rules carry over from the
// set before.
void TestBarRules::afterClick_data()
{
    QTest::addColumn<TButtonSet>("before");
    QTest::addColumn<TMPBtnType>("button");
    QTest::addColumn<bool>("canRecord");
    QTest::addColumn<TButtonSet>("expected");

    const auto opened = setOf({btPlay, btNext, btPrev, btStep, btBack});
    const auto playing = setOf({btPause, btStop, btNext, btPrev, btStep, btBack});
    const auto paused = setOf({btPlay, btPause, btStop, btNext, btPrev, btStep, btBack});
    QTest::newRow("play") << opened << btPlay << false << playing;
    // btPrev is missing before and after, so the rule edits the given set and does not rebuild it
    // from the capabilities.
    QTest::newRow("record also plays") << setOf({btPlay, btRecord, btNext}) << btRecord << true
                                       << setOf({btPause, btStop, btNext});
    QTest::newRow("pause adds play, keeps pause and stop") << playing << btPause << false << paused;
    QTest::newRow("pause adds record when it can") << playing << btPause << true
                                                   << setOf({btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord});
    QTest::newRow("pause again changes nothing") << paused << btPause << false << paused;
    // The six buttons share one outcome. btEject is not in the starting set, so the result depends
    // on which button was clicked, not on whether it was enabled.
    for (auto b : {btStop, btNext, btPrev, btStep, btBack, btEject})
        QTest::addRow("%s after play", buttonName(b)) << playing << b << false << opened;
    QTest::newRow("stop adds record when it can") << playing << btStop << true
                                                  << setOf({btPlay, btNext, btPrev, btStep, btBack, btRecord});
    // From an empty set btPlay alone appears: the rule adds it even where it was not enabled
    // before, and does not add btStep itself.
    QTest::newRow("step when nothing could play") << TButtonSet{} << btStep << false << setOf({btPlay});
}

void TestBarRules::afterClick()
{
    QFETCH(TButtonSet, before);
    QFETCH(TMPBtnType, button);
    QFETCH(bool, canRecord);
    QFETCH(TButtonSet, expected);
    DeviceCaps caps;
    // True for every row, so the table varies recording alone.
    caps.canPlay = true;
    caps.canRecord = canRecord;
    // The leading :: is needed because the slot of the same name hides the free function inside
    // this class. The same holds for afterStopped below.
    QCOMPARE(describe(::afterClick(before, button, caps)), describe(expected));
}

// A stopped notice drops btPause and btStop, then adds btPlay and btRecord, each according to its
// own capability. A device with neither is left with btNext and btPrev.
void TestBarRules::afterStopped_data()
{
    QTest::addColumn<bool>("canPlay");
    QTest::addColumn<bool>("canRecord");
    QTest::addColumn<TButtonSet>("expected");
    QTest::newRow("player") << true << false << setOf({btPlay, btNext, btPrev});
    QTest::newRow("recorder too") << true << true << setOf({btPlay, btNext, btPrev, btRecord});
    QTest::newRow("neither") << false << false << setOf({btNext, btPrev});
}

void TestBarRules::afterStopped()
{
    QFETCH(bool, canPlay);
    QFETCH(bool, canRecord);
    QFETCH(TButtonSet, expected);
    DeviceCaps caps;
    caps.canPlay = canPlay;
    caps.canRecord = canRecord;
    // The starting set has no step buttons and no row expects any, so the rule does not bring them
    // in.
    QCOMPARE(describe(::afterStopped(setOf({btPause, btStop, btNext, btPrev}), caps)), describe(expected));
}

// Stepping is decided from the type number alone. Types with a picture are not accepted as a
// group: the videodisc is refused while the VCR and the overlay pass.
void TestBarRules::canStep_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<bool>("canStep");
    QTest::newRow("VCR") << uint(MCI_DEVTYPE_VCR) << true;
    QTest::newRow("videodisc") << uint(MCI_DEVTYPE_VIDEODISC) << false;
    QTest::newRow("overlay") << uint(MCI_DEVTYPE_OVERLAY) << true;
    QTest::newRow("CD audio") << uint(MCI_DEVTYPE_CD_AUDIO) << false;
    QTest::newRow("animation") << uint(MCI_DEVTYPE_ANIMATION) << true;
    QTest::newRow("digital video") << uint(MCI_DEVTYPE_DIGITAL_VIDEO) << true;
    QTest::newRow("wave audio") << uint(MCI_DEVTYPE_WAVEFORM_AUDIO) << false;
    QTest::newRow("sequencer") << uint(MCI_DEVTYPE_SEQUENCER) << false;
    // A type of 0 must give a plain refusal.
    QTest::newRow("zero") << 0u << false;
}

void TestBarRules::canStep()
{
    QFETCH(uint, type);
    QTEST(deviceTypeCanStep(type), "canStep");
}

// Each rule has a flag it sends by default: MCI_WAIT for the wait rule, MCI_NOTIFY for the notify
// rule. A pending request replaces that default, even with false; the other flag is sent only if
// it is pending and true. With wait false pending, the wait rule sends 0 while the notify rule
// still sends MCI_NOTIFY.
void TestBarRules::flagRules_data()
{
    QTest::addColumn<int>("wait");    // -1 none pending, 0 false, 1 true
    QTest::addColumn<int>("notify");  // likewise
    QTest::addColumn<uint>("waitRule");
    QTest::addColumn<uint>("notifyRule");

    const uint W = MCI_WAIT;
    const uint N = MCI_NOTIFY;
    QTest::newRow("nothing pending") << -1 << -1 << W << N;
    QTest::newRow("notify true pending (after an open)") << -1 << 1 << (W | N) << N;
    QTest::newRow("notify false pending") << -1 << 0 << W << 0u;
    QTest::newRow("wait true pending") << 1 << -1 << W << (W | N);
    QTest::newRow("wait false pending") << 0 << -1 << 0u << N;
    QTest::newRow("both true") << 1 << 1 << (W | N) << (W | N);
    QTest::newRow("both false") << 0 << 0 << 0u << 0u;
}

void TestBarRules::flagRules()
{
    QFETCH(int, wait);
    QFETCH(int, notify);
    QFETCH(uint, waitRule);
    QFETCH(uint, notifyRule);
    // Builds fresh requests for each rule, because the take functions clear the marks. A column of
    // -1 makes no request, which differs from requesting false.
    const auto make = [&] {
        CommandRequests r;
        if (wait >= 0)
            r.wait.request(wait == 1);
        if (notify >= 0)
            r.notify.request(notify == 1);
        return r;
    };

    CommandRequests r = make();
    QCOMPARE(uint(takeWaitRuleFlags(r)), waitRule);
    // Both marks are cleared, including one that was false and so added no flag.
    QVERIFY(!r.wait.pending && !r.notify.pending);
    // The values survive; a second command sees nothing pending.
    QCOMPARE(r.notify.value, notify == 1);
    // With the marks gone the second call falls back to the default, whatever the row asked for. A
    // request therefore affects one command.
    QCOMPARE(uint(takeWaitRuleFlags(r)), uint(MCI_WAIT));

    r = make();
    QCOMPARE(uint(takeNotifyRuleFlags(r)), notifyRule);
    QVERIFY(!r.wait.pending && !r.notify.pending);
    QCOMPARE(uint(takeNotifyRuleFlags(r)), uint(MCI_NOTIFY));

    // Resume has the notify rule's flags but leaves the marks to its caller.
    r = make();
    QCOMPARE(uint(peekResumeFlags(r)), notifyRule);
    QCOMPARE(r.wait.pending, wait >= 0);
    QCOMPARE(r.notify.pending, notify >= 0);
    // Peeking left the marks set, so the caller has to clear them; otherwise the next command
    // would pick up the same flags.
    consumeRequests(r);
    QVERIFY(!r.wait.pending && !r.notify.pending);
}

// The layer tells device types apart by name alone: automatic selection names none, and
// every other type a name of its own.
void TestBarRules::deviceTypeNames()
{
    QCOMPARE(QString::fromLatin1(deviceTypeName(dtAutoSelect)), QString());
    QSet<QString> seen;
    // The loop relies on the enumerators from dtAVIVideo to dtWaveAudio being consecutive; a gap
    // would be cast to a value with no enumerator. A type added outside this range is not covered.
    for (int t = dtAVIVideo; t <= dtWaveAudio; ++t) {
        // Lower case makes names that differ only in case count as duplicates.
        const QString name = QString::fromLatin1(deviceTypeName(static_cast<TMPDeviceTypes>(t))).toLower();
        QVERIFY2(!name.isEmpty(), qPrintable(QString::number(t)));
        QVERIFY2(!seen.contains(name), qPrintable(name));
        seen.insert(name);
    }
}

// A filter is a list of label and pattern pairs separated by '|', and one pattern part may hold
// several patterns separated by ';'. So "Video|*.avi;*.mpg|Alle|*.*" yields two entries, the first
// with two patterns.
void TestBarRules::filterParsing_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("patterns");  // one entry per label, joined by ' '

    QTest::newRow("the program's filter") << "AVI-filer (*.AVI)|*.AVI" << QStringList{"AVI-filer (*.AVI)"}
                                          << QStringList{"*.AVI"};
    QTest::newRow("two entries") << "Video|*.avi;*.mpg|Alle|*.*" << QStringList{"Video", "Alle"}
                                 << QStringList{"*.avi *.mpg", "*.*"};
    // The third part has no pattern to pair with, so it produces no entry, and the complete pair
    // before it survives.
    QTest::newRow("dangling label dropped") << "A|*.a|B" << QStringList{"A"} << QStringList{"*.a"};
    QTest::newRow("empty") << "" << QStringList{} << QStringList{};
}

void TestBarRules::filterParsing()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, patterns);
    const auto entries = parseFilter(filter);
    // Compared before the loop, since a mismatch returns here and keeps the indexing into labels
    // and patterns within range.
    QCOMPARE(entries.size(), labels.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i].label, labels[i]);
        QCOMPARE(entries[i].patterns.join(QLatin1Char(' ')), patterns[i]);
    }
}

// The dialog is centred across and placed a third of the way down the free height. For 1024x768
// and 600x400 that is 424 / 2 = 212 and 368 / 3 = 122, with the remainder cut off.
void TestBarRules::dialogPlacement_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("1024x768") << QSize(1024, 768) << QSize(600, 400) << QPoint(212, 122);
    QTest::newRow("odd remainders truncate") << QSize(1025, 769) << QSize(600, 400) << QPoint(212, 123);
    // Both differences are -101. Integer division gives -50 and -33; rounding down would give -51
    // and -34.
    QTest::newRow("larger than the screen truncates toward zero") << QSize(500, 300) << QSize(601, 401)
                                                                  << QPoint(-50, -33);
}

void TestBarRules::dialogPlacement()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, dialog);
    QTEST(dialogPosition(screen, dialog), "expected");
}

// The table is the product of three looks and nine buttons, 27 rows, each named after its glyph so
// a failure says which bitmap is wrong.
void TestBarRules::glyphs_data()
{
    QTest::addColumn<GlyphLook>("look");
    QTest::addColumn<TMPBtnType>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");

    const std::pair<TMPBtnType, QSize> sizes[] = {
        {btPlay, {17, 16}}, {btPause, {13, 16}}, {btStop, {17, 16}},   {btNext, {21, 16}},  {btPrev, {20, 16}},
        {btStep, {21, 16}}, {btBack, {21, 16}},  {btRecord, {13, 13}}, {btEject, {19, 16}},
    };
    const std::pair<GlyphLook, const char*> looks[] = {
        {GlyphLook::Enabled, "EN"}, {GlyphLook::Disabled, "DI"}, {GlyphLook::Colored, "CL"}};
    for (const auto& [look, prefix] : looks) {
        for (const auto& [kind, size] : sizes) {
            // The disabled pause glyph is 12 wide while its other looks are 13, so size depends on
            // look as well as on button.
            const QSize s = (look == GlyphLook::Disabled && kind == btPause) ? QSize(12, 16) : size;
            // The glyph name is the look's prefix, "_MP" and the button name in capitals without
            // its first two characters.
            const QString name = QStringLiteral("%1_MP%2").arg(QString::fromLatin1(prefix),
                                                               QString::fromLatin1(buttonName(kind) + 2).toUpper());
            QTest::newRow(qPrintable(name)) << look << kind << name << s;
        }
    }
}

void TestBarRules::glyphs()
{
    QFETCH(GlyphLook, look);
    QFETCH(TMPBtnType, kind);
    QFETCH(QString, name);
    QFETCH(QSize, size);

    QCOMPARE(glyphName(look, kind), name);
    const QImage img = drawGlyph(look, kind);
    QCOMPARE(img.size(), size);

    const QRgb olive = kGlyphTransparent.rgb();
    const QRgb dark = kGlyphEdgeDark.rgb();
    const QRgb light = kGlyphEdgeLight.rgb();
    const QRgb fill = glyphFillColor(kind).rgb();
    // Forcing the alpha byte to opaque lets pixels be compared directly with the colours above,
    // which QColor::rgb() returns as opaque.
    const auto at = [&](int x, int y) { return img.pixel(x, y) | 0xFF000000u; };

    // The background is olive: all four corners.
    QCOMPARE(at(0, 0), olive);
    QCOMPARE(at(size.width() - 1, 0), olive);
    QCOMPARE(at(0, size.height() - 1), olive);
    QCOMPARE(at(size.width() - 1, size.height() - 1), olive);

    int black = 0, filled = 0, darks = 0, whites = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb c = at(x, y);
            black += c == qRgb(0, 0, 0);
            filled += c == fill;
            darks += c == dark;
            whites += c == light;
        }
    }
    QVERIFY(darks > 0);
    QVERIFY(whites > 0);

    // The shape as the enabled look draws it; the disabled look must be hollow inside it.
    const QImage enabled = drawGlyph(GlyphLook::Enabled, kind);
    // Positions outside the image count as not part of the shape. The edge checks below probe one
    // pixel beyond each side, and QImage::pixel must not be called there.
    const auto shape = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < enabled.width() && y < enabled.height() &&
               (enabled.pixel(x, y) | 0xFF000000u) == qRgb(0, 0, 0);
    };
    switch (look) {
    case GlyphLook::Enabled:
    case GlyphLook::Colored: {
        // The two looks differ in the colour of the body: black when enabled, the button's own
        // fill when coloured. The threshold of 10 just rules out an empty or nearly empty drawing.
        QVERIFY(look == GlyphLook::Enabled ? black > 10 : filled > 10);
        if (look == GlyphLook::Enabled)
            QCOMPARE(filled, 0);
        // The engraved edge: just outside the shape, dark above and left of it, white below and
        // right of it; nothing else outside the shape is drawn.
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Pixels of the body were covered by the counts above; the comparison here is for
                // everything around them.
                if (shape(x, y))
                    continue;
                // The order of the tests matters, as dark wins where both edges would fall on one
                // pixel. For a lone shape pixel at (5,5), (4,5) and (5,4) are dark, (6,5) and
                // (5,6) are light, and diagonal neighbours such as (4,4) stay olive.
                QRgb expected = olive;
                if (shape(x + 1, y) || shape(x, y + 1))
                    expected = dark;
                else if (shape(x - 1, y) || shape(x, y - 1))
                    expected = light;
                QVERIFY2(at(x, y) == expected, qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
        break;
    }
    case GlyphLook::Disabled: {
        QCOMPARE(black, 0);
        QCOMPARE(filled, 0);
        bool hollow = false;
        // One pixel is enough: its four neighbours belong to the enabled shape, yet here it shows
        // background. Both loops stop once it is found.
        for (int y = 0; y < size.height() && !hollow; ++y)
            for (int x = 0; x < size.width() && !hollow; ++x)
                hollow = shape(x - 1, y) && shape(x + 1, y) && shape(x, y - 1) && shape(x, y + 1) && at(x, y) == olive;
        QVERIFY2(hollow, "the disabled look is an outline only");
        break;
    }
    }
}

void TestBarRules::glyphMinimumButton()
{
    const MPGlyphs glyphs;
    // The widest glyph in the table is 21 and the tallest 16, so a minimum button leaves 8 columns
    // and 4 rows around it.
    QCOMPARE(glyphs.minimumButton(), QSize(29, 20));
    // Olive is masked out of every drawable glyph.
    for (auto look : {GlyphLook::Enabled, GlyphLook::Disabled, GlyphLook::Colored})
        for (auto kind : kAllButtons)
            QVERIFY(!glyphs.pixmap(look, kind).mask().isNull());
}

// The fractional ratios matter most, because there the glyph sizes do not come out as whole device
// pixels.
void TestBarRules::glyphsAtDevicePixelRatio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1") << qreal(1.0);
    QTest::newRow("1.25") << qreal(1.25);
    QTest::newRow("1.5") << qreal(1.5);
    QTest::newRow("2") << qreal(2.0);
    QTest::newRow("3") << qreal(3.0);
}

void TestBarRules::glyphsAtDevicePixelRatio()
{
    QFETCH(qreal, ratio);
    MPGlyphs glyphs(ratio);
    QCOMPARE(glyphs.devicePixelRatio(), ratio);
    // The layout is in logical pixels and does not change.
    QCOMPARE(glyphs.minimumButton(), QSize(29, 20));

    // The colours common to all buttons. The fill differs per button and is therefore tested
    // separately in the pixel loop.
    const QRgb palette[] = {kGlyphTransparent.rgb(), kGlyphEdgeDark.rgb(), kGlyphEdgeLight.rgb(), qRgb(0, 0, 0)};
    for (auto look : {GlyphLook::Enabled, GlyphLook::Disabled, GlyphLook::Colored}) {
        for (auto kind : kAllButtons) {
            const QString name = glyphName(look, kind);
            const QSize logical = glyphSize(look, kind);
            // Sizes round up so that no part of a glyph is cut off: at 1.25 a 17x16 glyph needs
            // 21.25 by 20 and gets 22x20.
            const QSize device(int(std::ceil(logical.width() * ratio)), int(std::ceil(logical.height() * ratio)));
            const QPixmap& pm = glyphs.pixmap(look, kind);
            QCOMPARE(pm.devicePixelRatio(), ratio);
            // One data row covers all 27 glyphs, so the message has to name the one that failed.
            QVERIFY2(pm.size() == device, qPrintable(name));
            QCOMPARE(glyphs.size(look, kind), logical);
            QVERIFY(!pm.mask().isNull());

            // Drawn at that many pixels, not blown up: only the glyph's own colours (nothing
            // blended), and the shape's slopes follow the finer grid.
            const QImage img = drawGlyph(look, kind, ratio);
            QCOMPARE(img.size(), device);
            for (int y = 0; y < img.height(); ++y) {
                for (int x = 0; x < img.width(); ++x) {
                    const QRgb c = img.pixel(x, y) | 0xFF000000u;
                    const bool own = std::find(std::begin(palette), std::end(palette), c) != std::end(palette)
                        || c == glyphFillColor(kind).rgb();
                    QVERIFY2(own, qPrintable(QStringLiteral("%1 pixel %2,%3").arg(name).arg(x).arg(y)));
                }
            }
            // A glyph doubled by plain pixel repetition would pass the colour check too. Comparing
            // 34x32 play glyphs at ratio 2 catches that, since the finer slopes must differ from
            // the repeated ones.
            if (ratio == 2.0 && kind == btPlay) {
                const QImage blownUp = drawGlyph(look, kind).scaled(device, Qt::IgnoreAspectRatio, Qt::FastTransformation);
                // Images of different formats compare as unequal whatever they show, so the
                // formats are matched first to make this a comparison of pixels.
                QVERIFY2(img.convertToFormat(blownUp.format()) != blownUp, qPrintable(name));
            }
        }
    }
    // Asked again for another screen, the glyphs follow.
    glyphs.setDevicePixelRatio(1.0);
    // The same object now has to hand out glyphs at their logical size; pixmaps kept from the
    // earlier ratio would fail here.
    QCOMPARE(glyphs.pixmap(GlyphLook::Enabled, btPlay).size(), QSize(17, 16));
    QCOMPARE(glyphs.pixmap(GlyphLook::Enabled, btPlay).devicePixelRatio(), 1.0);
}

// The glyph tests create pixmaps, which need a GUI application object, and this macro supplies
// one. The .moc include below is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestBarRules)
#include "test_bar_rules.moc"
