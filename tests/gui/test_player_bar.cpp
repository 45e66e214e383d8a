// TMediaPlayer against the scripted media layer: each button reached by mouse, keyboard and
// forwarding, the enabled set after each step, the completion notices, mouse and keyboard
// input, painting, and destruction. Real widgets, offscreen. What each command sends, flag by
// flag, is test_device_commands' (unit).
#include "BarRig.h"
#include "FakeMci.h"
#include "MciCallText.h"
#include "RigSteps.h"

#include "Exception.h"
#include "MPGlyphs.h"
#include "TMediaPlayer.h"
#include "TOpenDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace media;

namespace {

// The shell's dispatch point in miniature: whatever escapes an event handler is caught here
// and kept, so a test can prove that nothing escaped.
class CatchingApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Returning true marks the event as handled, so the event loop carries on after a caught
    // error. Only an Exception is kept; anything else thrown passes through.
    bool notify(QObject* receiver, QEvent* e) override
    {
        try {
            return QApplication::notify(receiver, e);
        } catch (const Exception& ex) {
            caught << ex.message();
            return true;
        }
    }
    QStringList caught;
};

// The cast holds only because main() creates a CatchingApplication before any test runs.
CatchingApplication* app() { return static_cast<CatchingApplication*>(qApp); }

// Sets are compared as text, so a failing comparison prints the buttons by name.
QString describe(TButtonSet s) { return QString::fromStdString(describeButtons(s)); }

// The result that fail() scripts; the command text shows it as "!280".
constexpr MCIERROR kFailed = MCIERR_DEVICE_FAILED;

// The bar's window, recording the bar's notices and clicks; a click can be vetoed.
struct Rig : BarRig {
    int notices = 0;
    QList<TMPBtnType> clicks;
    QList<TMPBtnType> postClicks;
    bool veto = false;

    // The slots capture this, so a Rig has to stay where it was built. The error list belongs to
    // the application and outlives the rig, hence the clearing: each test starts without errors
    // left by the one before.
    Rig()
    {
        QObject::connect(player, &TMediaPlayer::Notify, [this](QObject*) { ++notices; });
        QObject::connect(player, &TMediaPlayer::Click, [this](QObject*, TMPBtnType b, bool& doDefault) {
            // The click is recorded before the veto, so a vetoed click still counts. doDefault is
            // written only to refuse; otherwise the player's own value stands.
            clicks << b;
            if (veto)
                doDefault = false;
        });
        QObject::connect(player, &TMediaPlayer::PostClick, [this](QObject*, TMPBtnType b) { postClicks << b; });
        app()->caught.clear();
    }
    bool ready() { return QTest::qWaitForWindowExposed(&window); }

    QPoint centre(TMPBtnType b) const { return player->buttonRect(b).center(); }
    void click(TMPBtnType b) { QTest::mouseClick(player, Qt::LeftButton, {}, centre(b)); }
    void key(Qt::Key k) { QTest::keyClick(player, k); }
    // postNotice() only queues the event. Sending the posted events of this one type to the player
    // delivers it before the helper returns, so the notice count can be read straight afterwards
    // without spinning the event loop.
    void deliver(std::uint32_t value = MCI_NOTIFY_SUCCESSFUL)
    {
        QVERIFY(fake.postNotice(value));
        QCoreApplication::sendPostedEvents(player, MciNotifyEvent::eventType());
    }
};

using Action = RigAction<Rig>;

const Action nothing = [](Rig&) {};
// An Action receives its Rig when it runs, so the data rows can be built before any window or fake
// device exists.
const Action open = [](Rig& r) { r.open(); };
Action click(TMPBtnType b) { return [b](Rig& r) { r.click(b); }; }
Action keys(std::initializer_list<Qt::Key> list)
{
    // The list's elements live only until the end of the caller's full expression, while the
    // Action runs much later, so the keys are copied into a vector that the lambda owns.
    std::vector<Qt::Key> all(list);
    return [all](Rig& r) {
        for (auto k : all)
            r.key(k);
    };
}
Action deliver(std::uint32_t v) { return [v](Rig& r) { r.deliver(v); }; }
Action script(std::function<void(FakeMci&)> f) { return [f](Rig& r) { f(r.fake); }; }
Action onPlayer(std::function<void(TMediaPlayer&)> f) { return [f](Rig& r) { f(*r.player); }; }

// The sets expected after an open, during a play and after a pause click. None holds btEject; the
// eject row, which turns canEject on, spells out its own set.
const TButtonSet kOpened{btPlay, btNext, btPrev, btStep, btBack};
const TButtonSet kPlaying{btPause, btStop, btNext, btPrev, btStep, btBack};
const TButtonSet kPaused{btPlay, btPause, btStop, btNext, btPrev, btStep, btBack};

}  // namespace

// Lets the test table carry these types in its columns. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(TButtonSet)

class TestPlayerBar : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row.
    void scenarios_data();
    void scenarios();

    void refusedAfterOpenClosesFirst();
    void commandsGoToTheDevice();
    void postClickNamesTheButtonItEndedOn();

    void spaceWithoutDeviceEscapes();

    void noticeDuringModalDialog();
    void notifyValue_data();
    void notifyValue();

    void pressOnDisabledButton();
    void dragOffAndBack();
    void hitColumns_data();
    void hitColumns();
    void clickKeepsFocus();
    void arrows_data();
    void arrows();

    void paintsGlyphs();
    void paintsGlyphsAtDevicePixelRatio_data();
    void paintsGlyphsAtDevicePixelRatio();
    void createdSize();
    void destructionCloses();
};

void TestPlayerBar::scenarios_data()
{
    // The setup runs before the recorded calls and notices are cleared. Commands and notices
    // therefore describe the action alone, while enabled is the set left at the end of both.
    QTest::addColumn<Action>("setup");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<TButtonSet>("enabled");
    QTest::addColumn<int>("notices");

    const Action play = click(btPlay);
    const Action pause = click(btPause);
    const Action playing = steps({open, play});
    const Action paused = steps({open, play, pause});
    const Action noAutoEnable = onPlayer([](TMediaPlayer& p) { p.setAutoEnable(false); });
    // The rows put this ahead of the open, so the device already works in tracks when the player
    // first meets it.
    const Action tracks = script([](FakeMci& f) { f.useTracks(); });
    const auto at = [](std::uint32_t pos) { return script([pos](FakeMci& f) { f.position = pos; }); };
    // Placed after the open and aimed at one operation, so the open succeeds and just the later
    // command is refused.
    const auto fail = [](MciOp op) { return script([op](FakeMci& f) { f.results[op] = kFailed; }); };
    // The track starts that the rows below expect. With the position at 2,4,10, Next plays from
    // 3,7,0 and Prev goes back to 2,3,0, the start of the track being played.
    const QString t2 = QString::number(tmsf(2, 3, 0));
    const QString t3 = QString::number(tmsf(3, 7, 0));

    // Play, pause, resume, stop.
    QTest::newRow("play") << open << play << "play NOTIFY" << kPlaying << 0;
    // btPlay is still the focused button after the click but is no longer in kPlaying. Space acts
    // on it all the same, because the automatic set does not hold Space back.
    QTest::newRow("a second play by Space still asks for a notice")
        << steps({playing, onPlayer([](TMediaPlayer& p) { p.setFocus(); })}) << keys({Qt::Key_Space}) << "play NOTIFY"
        << kPlaying << 0;
    QTest::newRow("pause while playing") << playing << pause << "pause WAIT" << kPaused << 0;
    // The expected set follows the button clicked, not the device: both pause clicks end on
    // btPause, so the one that resumes leaves kPaused as well.
    QTest::newRow("pause again resumes with notify") << paused << pause << "resume NOTIFY" << kPaused << 0;
    QTest::newRow("stop while playing") << playing << click(btStop) << "stop WAIT" << kOpened << 0;

    // Step and back.
    QTest::newRow("step while playing stops the play look")
        << playing << click(btStep) << "step WAIT FRAMES 10" << kOpened << 0;

    // Next and previous.
    QTest::newRow("next on frames seeks to the end") << open << click(btNext) << "seek WAIT NOTIFY END" << kOpened << 0;
    QTest::newRow("prev on frames seeks to the start") << open << click(btPrev) << "seek WAIT NOTIFY START" << kOpened
                                                       << 0;
    // During a play the seek goes out without NOTIFY, unlike the same click on an idle device in
    // the row for Next on frames.
    QTest::newRow("next while playing frames") << playing << click(btNext) << "seek WAIT END" << kOpened << 0;
    // The click turns into a new play at the next track's start, so the bar keeps the playing set
    // instead of falling back to kOpened as it does on frames.
    QTest::newRow("next on tracks while playing plays the next track")
        << steps({tracks, open, play, at(tmsf(2, 4, 10))}) << click(btNext) << "play NOTIFY FROM=" + t3 << kPlaying
        << 0;
    QTest::newRow("prev on tracks while playing plays from the track start")
        << steps({tracks, open, play, at(tmsf(2, 4, 10))}) << click(btPrev) << "play NOTIFY FROM=" + t2 << kPlaying
        << 0;

    // Record and eject.
    QTest::newRow("record")
        << steps({script([](FakeMci& f) { f.canRecord = true; }), open}) << click(btRecord) << "record NOTIFY"
        << kPlaying << 0;
    QTest::newRow("eject")
        << steps({script([](FakeMci& f) { f.canEject = true; }), open}) << click(btEject)
        << "set WAIT NOTIFY DOOR_OPEN" << TButtonSet{btPlay, btNext, btPrev, btStep, btBack, btEject} << 0;

    // Auto-enable after a click and after Space.
    QTest::newRow("a failed command leaves the set after a click")
        << steps({open, fail(MciOp::Play)}) << play << "play NOTIFY !280" << kOpened << 0;
    // The counterpart of the row above: the same refused play leaves kOpened after a click but
    // gives kPlaying after Space. Neither path lets an error escape, as scenarios() checks for
    // each row.
    QTest::newRow("Space updates the set even when the command failed")
        << steps({open, fail(MciOp::Play), onPlayer([](TMediaPlayer& p) { p.setFocus(); })})
        << keys({Qt::Key_Space}) << "play NOTIFY !280" << kPlaying << 0;
    // Three steps right lead from btPlay over btPause and btStop to btNext. The arrows stop on
    // those two although neither is in kOpened.
    QTest::newRow("Space acts on the focused button") << steps({open, onPlayer([](TMediaPlayer& p) { p.setFocus(); })})
                                                      << keys({Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Space})
                                                      << "seek WAIT NOTIFY END" << kOpened << 0;
    QTest::newRow("Space ignores a button outside EnabledButtons")
        << steps({open, onPlayer([](TMediaPlayer& p) {
                      // This property, unlike the automatic set, does hold Space back. Changing it
                      // leaves the automatic set as it was, so kOpened is still expected.
                      p.setEnabledButtons(TButtonSet{btStop});
                      p.setFocus();
                  })})
        << keys({Qt::Key_Space}) << "" << kOpened << 0;
    // The veto stops the command but not the update of the set: it moves to kPlaying although
    // nothing was sent.
    QTest::newRow("a vetoed click sends nothing") << steps({open, Action([](Rig& r) { r.veto = true; })}) << play << ""
                                                  << kPlaying << 0;

    // Notices.
    QTest::newRow("notice after the play ended restores play")
        << steps({playing, script([](FakeMci& f) { f.mode = MCI_MODE_STOP; })}) << deliver(MCI_NOTIFY_SUCCESSFUL) << ""
        << kOpened << 1;
    // Unlike the row above, nothing puts the device into stop mode, so the notice is counted and
    // the playing set stays.
    QTest::newRow("notice while playing leaves the set") << playing << deliver(MCI_NOTIFY_SUPERSEDED) << ""
                                                         << kPlaying << 1;
    QTest::newRow("notice of an aborted play while paused") << paused << deliver(MCI_NOTIFY_ABORTED) << ""
                                                            << kPaused << 1;
    // The device has stopped, but with AutoEnable off the set is not recomputed. The notice itself
    // still reaches the handler.
    QTest::newRow("notice without AutoEnable leaves the set")
        << steps({playing, noAutoEnable, script([](FakeMci& f) { f.mode = MCI_MODE_STOP; })})
        << deliver(MCI_NOTIFY_SUCCESSFUL) << "" << kPlaying << 1;
    // The second open first closes the device, and that close asks for a notice. It arrives when
    // the new device is already open and must not disturb its set.
    QTest::newRow("notice of the close before a second open")
        << steps({open, open}) << deliver(MCI_NOTIFY_SUCCESSFUL) << "" << kOpened << 1;
    QTest::newRow("a failed notice is passed on too") << playing << deliver(MCI_NOTIFY_FAILURE) << "" << kPlaying << 1;
}

void TestPlayerBar::scenarios()
{
    QFETCH(Action, setup);
    QFETCH(Action, action);
    QFETCH(QString, commands);
    QFETCH(TButtonSet, enabled);
    QFETCH(int, notices);

    Rig r;
    QVERIFY(r.ready());
    setup(r);
    // From here on the records hold only what the action causes.
    r.fake.clearCalls();
    r.notices = 0;
    action(r);
    // Checked first, since an error that escaped a handler would also upset the comparisons below
    // and hide the cause.
    QCOMPARE(app()->caught, QStringList{});
    QCOMPARE(describe(r.fake.commands()), commands);
    QCOMPARE(describe(r.player->autoEnabledButtons()), describe(enabled));
    QCOMPARE(r.notices, notices);
    // A notice is owed for every accepted command that asked for one.
    const int asked = static_cast<int>(std::count_if(r.fake.calls.begin(), r.fake.calls.end(), [](const MciCall& c) {
        // A refused command owes no notice, so only calls with result 0 count.
        return (c.flags & MCI_NOTIFY) && c.result == 0;
    }));
    // Rows that deliver a notice have used one up, so they are left out. The test is "at least"
    // because the setup may have asked too: in the row that pauses a play, the action asks for
    // none while the play before it asked for one.
    if (notices == 0)
        QVERIFY(r.fake.outstandingNotices() >= asked);
}

void TestPlayerBar::refusedAfterOpenClosesFirst()
{
    Rig r;
    QVERIFY(r.ready());
    r.open();
    r.fake.clearCalls();
    // Scripted after the first open, so that one succeeds and only the second is refused.
    r.fake.results[MciOp::Open] = MCIERR_UNKNOWN_FORMAT;
    r.player->setFileName(QStringLiteral("/data/notes.txt"));
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, r.player->Open());
    // The order matters: the old device is closed before the new one is tried, so a refusal leaves
    // the player with no device at all, as the next checks confirm. Only the new file name stays.
    QCOMPARE(describe(r.fake.commands()), QStringLiteral("close WAIT NOTIFY; open WAIT ELEMENT !%1").arg(MCIERR_UNKNOWN_FORMAT));
    QVERIFY(!r.player->deviceOpen());
    QCOMPARE(r.player->DeviceID(), MCIDEVICEID(0));
    QVERIFY(r.player->autoEnabledButtons().empty());
    QVERIFY(!r.player->requests().notify.pending);
    QCOMPARE(r.player->FileName(), QStringLiteral("/data/notes.txt"));
    // The close asked for a notice; it arrives and is passed on.
    r.deliver();
    QCOMPARE(r.notices, 1);
}

void TestPlayerBar::commandsGoToTheDevice()
{
    Rig r;
    QVERIFY(r.ready());
    // An unusual number, so a call that names device 7 can only have got it from this open.
    r.fake.nextId = 7;
    // Both abilities are on because the mouse reaches btEject and btRecord only when they are
    // enabled.
    r.fake.canEject = true;
    r.fake.canRecord = true;
    r.open();
    // The layer opens the video window beside the control it is given.
    QCOMPARE(r.fake.calls.front().callback, static_cast<QObject*>(r.player));
    r.fake.clearCalls();
    // The order keeps each button enabled when its turn comes. The second pause resumes and leaves
    // btStop in the set, and the stop after the recording comes before the eject. Eleven clicks
    // must give eleven commands.
    for (auto b : {btPlay, btPause, btPause, btStop, btStep, btBack, btNext, btPrev, btRecord, btStop, btEject})
        r.click(b);
    QCOMPARE(int(r.fake.commands().size()), 11);
    for (const MciCall& c : r.fake.calls) {
        QCOMPARE(c.device, MCIDEVICEID(7));
        // The call list also holds the player's queries. They must name the right device too, but
        // the callback is checked only for real commands.
        if (c.op != MciOp::Status && c.op != MciOp::GetDevCaps)
            QCOMPARE(c.callback, static_cast<QObject*>(r.player));
    }
}

// Next and Prev on a device playing tracks go on playing: the click ends on btPlay, and the
// enabled set follows that.
void TestPlayerBar::postClickNamesTheButtonItEndedOn()
{
    Rig r;
    QVERIFY(r.ready());
    r.fake.useTracks();
    r.open();
    r.click(btPlay);
    r.click(btNext);
    QCOMPARE(r.clicks, (QList<TMPBtnType>{btPlay, btNext}));
    QCOMPARE(r.postClicks, (QList<TMPBtnType>{btPlay, btPlay}));
}

void TestPlayerBar::spaceWithoutDeviceEscapes()
{
    Rig r;
    QVERIFY(r.ready());
    r.player->setFocus();
    QVERIFY(r.player->hasFocus());
    // Every button looks disabled, yet Space acts on the focused one.
    QVERIFY(!r.player->buttonActive(btPlay));
    // A real key press: the error reaches the application's dispatch point, not Qt's frames.
    static QStringList dispatched;
    // The list is static because the handler below captures nothing and could not reach a local.
    // Being static it keeps its content between runs, so it is emptied first.
    dispatched.clear();
    // The error arrives as an exception_ptr; rethrowing it here is what allows sorting it by type.
    // Any type but the expected one leaves a different text and fails the comparison.
    dispatchHandlerError = [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const EMCIDeviceError& e) {
            dispatched << e.message();
        } catch (...) {
            dispatched << QStringLiteral("another error");
        }
    };
    QTest::keyClick(r.player, Qt::Key_Space);
    // The hook is global and has to be taken back, or later tests would report into this list.
    dispatchHandlerError = nullptr;
    QCOMPARE(dispatched, QStringList{QStringLiteral("No MCI device open")});
    // Click fires before the command is tried. The error then cuts the path short, so PostClick
    // never comes, the set stays empty and nothing reaches the media layer.
    QCOMPARE(r.clicks, QList<TMPBtnType>{btPlay});
    QVERIFY(r.postClicks.isEmpty());
    QVERIFY(r.player->autoEnabledButtons().empty());
    QCOMPARE(describe(r.fake.calls), QString());
    // The mouse cannot reach it: the buttons are disabled.
    r.click(btPlay);
    // Still the one click from Space; the mouse added none.
    QCOMPARE(r.clicks.size(), 1);
    QCOMPARE(app()->caught, QStringList{});
}

void TestPlayerBar::noticeDuringModalDialog()
{
    Rig r;
    QVERIFY(r.ready());
    r.open();
    r.click(btPlay);
    r.fake.mode = MCI_MODE_STOP;  // the play reaches its end while the dialog shows
    TOpenDialog dialog;
    dialog.setFilter(QStringLiteral("AVI-filer (*.AVI)|*.AVI"));
    int seenInside = -1;
    TButtonSet setInside;
    // Declared before it is assigned so that the lambda can refer to itself when it sets the next
    // timer.
    std::function<void()> poll;
    poll = [&] {
        // Execute() blocks in its own event loop, so the test continues from a timer inside that
        // loop, looking every 10 ms until the dialog is up.
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd) {
            QTimer::singleShot(10, poll);
            return;
        }
        r.fake.postNotice(MCI_NOTIFY_SUCCESSFUL);
        QElapsedTimer t;
        t.start();
        // The limit of five seconds turns a lost notice into a failed comparison instead of a test
        // that hangs.
        while (r.notices == 0 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Read while the dialog is still open. Read after Execute(), the same values could come
        // from a notice delivered once the dialog had closed.
        seenInside = r.notices;
        setInside = r.player->autoEnabledButtons();
        fd->reject();
    };
    QTimer::singleShot(0, poll);
    QVERIFY(!dialog.Execute());
    QCOMPARE(seenInside, 1);
    QCOMPARE(describe(setInside), describe(kOpened));
}

void TestPlayerBar::notifyValue_data()
{
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("successful") << uint(MCI_NOTIFY_SUCCESSFUL) << int(nvSuccessful);
    QTest::newRow("superseded") << uint(MCI_NOTIFY_SUPERSEDED) << int(nvSuperseded);
    QTest::newRow("aborted") << uint(MCI_NOTIFY_ABORTED) << int(nvAborted);
    QTest::newRow("failure") << uint(MCI_NOTIFY_FAILURE) << int(nvFailure);
    // 99 matches none of the values above, so the property keeps what the first notice of
    // notifyValue() gave it, which is nvAborted.
    QTest::newRow("other values leave it") << 99u << int(nvAborted);
}

void TestPlayerBar::notifyValue()
{
    QFETCH(uint, value);
    Rig r;
    QVERIFY(r.ready());
    r.open();
    // A first notice puts NotifyValue into a known state, so the row with an unknown value can
    // show that nothing changed.
    FakeMci::postTo(r.player, 1, MCI_NOTIFY_ABORTED);
    QTRY_COMPARE(r.notices, 1);
    FakeMci::postTo(r.player, 1, value);
    // Posted, so it arrives through the event loop, not inside the call.
    QCOMPARE(r.notices, 1);
    QTRY_COMPARE(r.notices, 2);
    QTEST(int(r.player->NotifyValue()), "expected");
}

void TestPlayerBar::pressOnDisabledButton()
{
    Rig r;
    QVERIFY(r.ready());
    // No device is open yet, so the automatic set is empty and the click goes nowhere.
    r.click(btPlay);
    QVERIFY(r.clicks.isEmpty());
    r.open();
    r.click(btPause);  // not in the set after an open
    r.click(btStop);
    QVERIFY(r.clicks.isEmpty());
    // The open is the only command, so none of the clicks reached the device.
    QCOMPARE(describe(r.fake.commands()), QStringLiteral("open WAIT ELEMENT"));
    // Only the left button presses.
    QTest::mouseClick(r.player, Qt::RightButton, {}, r.centre(btPlay));
    QVERIFY(r.clicks.isEmpty());
}

void TestPlayerBar::dragOffAndBack()
{
    Rig r;
    QVERIFY(r.ready());
    r.open();
    r.fake.clearCalls();

    // Pressed on one button and released on another: neither of them acts, and the set stays as
    // the open left it.
    QTest::mousePress(r.player, Qt::LeftButton, {}, r.centre(btPlay));
    QTest::mouseMove(r.player, r.centre(btStep));
    QTest::mouseRelease(r.player, Qt::LeftButton, {}, r.centre(btStep));
    QCOMPARE(describe(r.fake.commands()), QString());
    QVERIFY(r.clicks.isEmpty());
    QCOMPARE(describe(r.player->autoEnabledButtons()), describe(kOpened));

    // Off the bar entirely and back onto the pressed button.
    QTest::mousePress(r.player, Qt::LeftButton, {}, r.centre(btPlay));
    // At y 60 the pointer is below the bar, which is 30 pixels high. The press is still remembered
    // there.
    QTest::mouseMove(r.player, QPoint(r.centre(btPlay).x(), 60));
    // A few pixels from where the press began: coming back to the button is enough, the exact
    // point does not matter.
    QTest::mouseMove(r.player, r.centre(btPlay) + QPoint(3, 2));
    QTest::mouseRelease(r.player, Qt::LeftButton, {}, r.centre(btPlay) + QPoint(3, 2));
    QCOMPARE(describe(r.fake.commands()), QStringLiteral("play NOTIFY"));
    QCOMPARE(r.clicks, QList<TMPBtnType>{btPlay});
    QCOMPARE(r.postClicks, QList<TMPBtnType>{btPlay});
}

void TestPlayerBar::hitColumns_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("button");
    // Each button is 29 pixels wide and shares its border column with the next, so they start 28
    // apart: play covers 0 to 28, pause 28 to 56, and the ninth 224 to 252. A shared column
    // belongs to the button on its left, so x 28 is still play.
    QTest::newRow("first column") << 0 << int(btPlay);
    QTest::newRow("shared border column of play and pause") << 28 << int(btPlay);
    QTest::newRow("first column of pause after the border") << 30 << int(btPause);
    QTest::newRow("shared border of pause and stop") << 56 << int(btPause);
    QTest::newRow("last column") << 252 << int(btEject);
}

void TestPlayerBar::hitColumns()
{
    QFETCH(int, x);
    Rig r;
    QVERIFY(r.ready());
    // The columns in the data rows are only right for this width.
    QCOMPARE(r.player->buttonWidth(), 29);
    r.player->setAutoEnable(false);  // every button enabled
    // No device is open, so the veto lets the click be recorded without a command being tried.
    r.veto = true;
    QTest::mouseClick(r.player, Qt::LeftButton, {}, QPoint(x, 15));
    QCOMPARE(r.clicks.size(), 1);
    QTEST(int(r.clicks.front()), "button");
}

void TestPlayerBar::clickKeepsFocus()
{
    Rig r;
    QVERIFY(r.ready());
    // A widget gets the keyboard focus only in an active window, so the focus checks would mean
    // nothing before this.
    QVERIFY(QTest::qWaitForWindowActive(&r.window));
    r.start->setFocus();
    QTRY_VERIFY(r.start->hasFocus());
    r.open();
    r.click(btStep);
    QVERIFY(r.start->hasFocus());
    QVERIFY(!r.player->hasFocus());
    // The pressed button still becomes the bar's focused button.
    QCOMPARE(r.player->focusedButton(), btStep);
    // The bar takes the focus by Tab and not by mouse, which is why the click left it with the
    // start button.
    QCOMPARE(r.player->focusPolicy(), Qt::TabFocus);
}

void TestPlayerBar::arrows_data()
{
    QTest::addColumn<TButtonSet>("visible");
    QTest::addColumn<QString>("keys");  // L / R
    QTest::addColumn<int>("expected");
    const auto all = TButtonSet::all();
    QTest::newRow("left on the first stays") << all << "L" << int(btPlay);
    QTest::newRow("right") << all << "RR" << int(btStop);
    // Eight steps reach the last of the nine buttons. The other four must be dropped, not
    // remembered: in the next row a single step back then lands on btRecord.
    QTest::newRow("right on the last stays") << all << "RRRRRRRRRRRR" << int(btEject);
    QTest::newRow("and back") << all << "RRRRRRRRRRRRL" << int(btRecord);
    QTest::newRow("hidden buttons are skipped") << TButtonSet{btPlay, btStop, btEject} << "R" << int(btStop);
}

void TestPlayerBar::arrows()
{
    QFETCH(TButtonSet, visible);
    QFETCH(QString, keys);
    Rig r;
    QVERIFY(r.ready());
    r.player->setVisibleButtons(visible);
    r.player->setFocus();
    for (QChar k : keys)
        r.key(k == QLatin1Char('L') ? Qt::Key_Left : Qt::Key_Right);
    QTEST(int(r.player->focusedButton()), "expected");
    // Moving between buttons is purely visual and sends nothing. It also works with no device
    // open, when each button is disabled.
    QVERIFY(r.fake.calls.empty());
}

void TestPlayerBar::paintsGlyphs()
{
    Rig r;
    QVERIFY(r.ready());
    const QRgb olive = qRgb(128, 128, 0);
    // Finds out whether the colour shows anywhere in the image. The alpha bits are set before
    // comparing because qRgb() gives an opaque value and a grabbed image need not.
    const auto noOlive = [&](const QImage& img) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) | 0xFF000000u) == olive)
                    return false;
        return true;
    };
    // The middle of the play triangle: hollow when disabled, green when coloured, black when not.
    const QPoint mid = r.player->buttonRect(btPlay).center();
    const QPoint inTriangle(mid.x() - 2, r.player->height() / 2);
    const QRgb face = r.player->palette().color(QPalette::Button).rgb();

    // No device is open, so play is drawn disabled and the button face shows through the triangle.
    QImage img = r.player->grab().toImage();
    QVERIFY(noOlive(img));
    QCOMPARE(img.pixel(inTriangle) | 0xFF000000u, face | 0xFF000000u);

    r.open();
    img = r.player->grab().toImage();
    QVERIFY(noOlive(img));
    QCOMPARE(img.pixel(inTriangle) | 0xFF000000u, qRgb(0, 255, 0));

    r.player->setColoredButtons({});
    img = r.player->grab().toImage();
    QCOMPARE(img.pixel(inTriangle) | 0xFF000000u, qRgb(0, 0, 0));

    // A disabled control shows every glyph disabled.
    r.player->setEnabled(false);
    img = r.player->grab().toImage();
    QCOMPARE(img.pixel(inTriangle) | 0xFF000000u, face | 0xFF000000u);
    // The remaining checks press buttons and give the bar the focus, which a disabled control
    // would not accept.
    r.player->setEnabled(true);

    // The outline and the shared borders are the frame colour.
    const QRgb frame = r.player->palette().color(QPalette::Shadow).rgb() | 0xFF000000u;
    img = r.player->grab().toImage();
    QCOMPARE(img.pixel(0, 0) | 0xFF000000u, frame);
    QCOMPARE(img.pixel(28, 15) | 0xFF000000u, frame);
    QCOMPARE(img.pixel(252, 29) | 0xFF000000u, frame);

    // Pressed look: the glyph moves one pixel right and down; dragging off restores it.
    const QRect stepBox = r.player->buttonRect(btStep);
    // Where the glyph is centred, with the same whole-number division: 29/2 - 21/2 is 14 - 10 = 4
    // columns in, and 15 - 8 = 7 rows down.
    const QRect glyphArea(stepBox.left() + 29 / 2 - 21 / 2, 30 / 2 - 16 / 2, 21, 16);
    const QImage raised = r.player->grab().toImage();
    QTest::mousePress(r.player, Qt::LeftButton, {}, stepBox.center());
    const QImage pressed = r.player->grab().toImage();
    QCOMPARE(pressed.copy(glyphArea.translated(1, 1)), raised.copy(glyphArea));
    // Guards the comparison above, which an evenly coloured area would pass without having moved.
    QVERIFY(pressed.copy(glyphArea) != raised.copy(glyphArea));
    // Off the bar the whole image, not just the glyph, must match the one taken before the press.
    QTest::mouseMove(r.player, QPoint(stepBox.center().x(), 200));
    QCOMPARE(r.player->grab().toImage(), raised);
    QTest::mouseRelease(r.player, Qt::LeftButton, {}, QPoint(stepBox.center().x(), 200));

    // Focus draws a dotted rectangle inside the focused button; losing it removes it.
    const QImage before = r.player->grab().toImage();
    r.player->setFocus();
    const QImage focused = r.player->grab().toImage();
    QVERIFY(before != focused);
    // Pause is not the focused button, so the focus rectangle must leave its box alone.
    QCOMPARE(focused.copy(r.player->buttonRect(btPause)), before.copy(r.player->buttonRect(btPause)));
}

void TestPlayerBar::paintsGlyphsAtDevicePixelRatio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1.5") << qreal(1.5);
    QTest::newRow("2") << qreal(2.0);
}

// On a screen with more device pixels than logical ones each glyph lands pixel for pixel as
// drawn for that screen, not as 16-pixel art blown up.
void TestPlayerBar::paintsGlyphsAtDevicePixelRatio()
{
    QFETCH(qreal, ratio);
    Rig r;
    QVERIFY(r.ready());
    r.open();
    for (auto look : {GlyphLook::Colored, GlyphLook::Disabled}) {
        // The bar is not enabled again, so the coloured look has to come first in the list.
        if (look == GlyphLook::Disabled)
            r.player->setEnabled(false);
        QImage shot(r.player->size() * ratio, QImage::Format_RGB32);
        // Has to be set before render(): the bar then paints in logical coordinates while the
        // image holds ratio times as many pixels each way.
        shot.setDevicePixelRatio(ratio);
        r.player->render(&shot);
        for (auto kind : {btPlay, btNext, btStep, btBack}) {  // enabled after the open
            const QRect box = r.player->buttonRect(kind);
            const QSize logical = glyphSize(look, kind);
            const QPoint origin(box.left() + r.player->buttonWidth() / 2 - logical.width() / 2,
                                r.player->height() / 2 - logical.height() / 2);
            const QImage glyph = drawGlyph(look, kind, ratio);
            // The glyph must start on a whole device pixel. One that is 16 high starts at row 7 of
            // the 30-pixel bar; at 1.5 that is 10.5, which rounds to 11.
            const QPoint device(int(std::lround(origin.x() * ratio)), int(std::lround(origin.y() * ratio)));
            int compared = 0;
            for (int y = 0; y < glyph.height(); ++y) {
                for (int x = 0; x < glyph.width(); ++x) {
                    const QRgb want = glyph.pixel(x, y) | 0xFF000000u;
                    // Transparent pixels show the button behind the glyph, so there is nothing to
                    // compare.
                    if (want == (kGlyphTransparent.rgb() | 0xFF000000u))
                        continue;
                    ++compared;
                    QVERIFY2((shot.pixel(device + QPoint(x, y)) | 0xFF000000u) == want,
                             qPrintable(QStringLiteral("%1 pixel %2,%3").arg(glyphName(look, kind)).arg(x).arg(y)));
                }
            }
            // Without this, a glyph that came out almost wholly transparent would pass with
            // nothing compared.
            QVERIFY(compared > 20);
        }
    }
}

void TestPlayerBar::createdSize()
{
    FakeMci fake;
    // Declared before the player, so it is destroyed after it and the fake is still in place when
    // the player goes.
    FakeMci::Installed installed(fake);
    TMediaPlayer player;
    // Created at 240×30, the bar grows to fit nine buttons of the minimum width.
    QCOMPARE(player.size(), QSize(253, 30));
    QCOMPARE(player.minimumButtonSize(), QSize(29, 20));
    QCOMPARE(player.focusedButton(), btPlay);
    QVERIFY(player.autoEnabledButtons().empty());
    QVERIFY(!player.deviceOpen());
    QVERIFY(!player.AutoOpen());
    QVERIFY(player.AutoEnable());
    QVERIFY(player.AutoRewind());
    QVERIFY(!player.Shareable());
    QCOMPARE(player.DeviceType(), dtAutoSelect);
    QCOMPARE(player.VisibleButtons(), TButtonSet::all());
    QCOMPARE(player.EnabledButtons(), TButtonSet::all());
    QCOMPARE(player.ColoredButtons(), TButtonSet::all());
    // Any later size is corrected as soon as the bar gets it.
    player.resize(100, 10);
    player.show();
    QCOMPARE(player.size(), QSize(253, 20));
    // Width is cut to what nine equal buttons can fill: (300 - 1) / 9 gives 33, and 9 * 33 + 1 is
    // 298. With its shared border each button is 34 wide.
    player.resize(300, 30);
    QCOMPARE(player.size(), QSize(298, 30));
    QCOMPARE(player.buttonWidth(), 34);
    QVERIFY(fake.calls.empty());
}

void TestPlayerBar::destructionCloses()
{
    FakeMci fake;
    FakeMci::Installed installed(fake);
    {
        TMediaPlayer idle;
    }
    // A player that never opened a device has nothing to close.
    QVERIFY(fake.calls.empty());

    auto player = std::make_unique<TMediaPlayer>();
    player->setFileName(QStringLiteral("/data/clip.avi"));
    player->Open();
    // Both settings ask for the opposite of what destruction must do. It closes with WAIT and
    // without NOTIFY whatever they say, since a notice would find no player to go to.
    player->setNotify(true);
    player->setWait(false);
    fake.clearCalls();
    player.reset();
    QCOMPARE(describe(fake.calls), QStringLiteral("close WAIT"));
    QCOMPARE(fake.calls.front().device, MCIDEVICEID(1));
    QCOMPARE(fake.outstandingNotices(), 0);
}

// Written out instead of using Qt's macro because app() depends on the application being a
// CatchingApplication.
int main(int argc, char** argv)
{
    CatchingApplication application(argc, argv);
    TestPlayerBar test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_player_bar.moc"
