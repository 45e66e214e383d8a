// TMediaPlayer against the scripted media layer: the open and close operations, every
// button's command with its flags, the enabled set after each step, the completion notices,
// mouse and keyboard input, painting, and destruction. Real widgets, offscreen.
#include "BarRig.h"
#include "FakeMci.h"
#include "MciCallText.h"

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

CatchingApplication* app() { return static_cast<CatchingApplication*>(qApp); }

QString describe(TButtonSet s) { return QString::fromStdString(describeButtons(s)); }

constexpr std::uint32_t tmsf(std::uint32_t track, std::uint32_t minute, std::uint32_t second, std::uint32_t frame = 0)
{
    return track | minute << 8 | second << 16 | frame << 24;
}

constexpr MCIERROR kFailed = MCIERR_DEVICE_FAILED;

// The bar's window, recording the bar's notices and clicks; a click can be vetoed.
struct Rig : BarRig {
    int notices = 0;
    QList<TMPBtnType> clicks;
    QList<TMPBtnType> postClicks;
    bool veto = false;

    Rig()
    {
        QObject::connect(player, &TMediaPlayer::Notify, [this](QObject*) { ++notices; });
        QObject::connect(player, &TMediaPlayer::Click, [this](QObject*, TMPBtnType b, bool& doDefault) {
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
    void deliver(std::uint32_t value = MCI_NOTIFY_SUCCESSFUL)
    {
        QVERIFY(fake.postNotice(value));
        QCoreApplication::sendPostedEvents(player, MciNotifyEvent::eventType());
    }
    void useTracks()
    {
        fake.timeFormat = MCI_FORMAT_TMSF;
        fake.tracks = 3;
        fake.trackStarts = {tmsf(1, 0, 0), tmsf(2, 3, 0), tmsf(3, 7, 0)};
    }
};

using Action = std::function<void(Rig&)>;

Action steps(std::initializer_list<Action> list)
{
    std::vector<Action> all(list);
    return [all](Rig& r) {
        for (const auto& a : all)
            a(r);
    };
}
const Action nothing = [](Rig&) {};
const Action open = [](Rig& r) { r.open(); };
Action click(TMPBtnType b) { return [b](Rig& r) { r.click(b); }; }
Action keys(std::initializer_list<Qt::Key> list)
{
    std::vector<Qt::Key> all(list);
    return [all](Rig& r) {
        for (auto k : all)
            r.key(k);
    };
}
Action deliver(std::uint32_t v) { return [v](Rig& r) { r.deliver(v); }; }
Action script(std::function<void(FakeMci&)> f) { return [f](Rig& r) { f(r.fake); }; }
Action onPlayer(std::function<void(TMediaPlayer&)> f) { return [f](Rig& r) { f(*r.player); }; }

const TButtonSet kOpened{btPlay, btNext, btPrev, btStep, btBack};
const TButtonSet kPlaying{btPause, btStop, btNext, btPrev, btStep, btBack};
const TButtonSet kPaused{btPlay, btPause, btStop, btNext, btPrev, btStep, btBack};

}  // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(TButtonSet)

class TestPlayerBar : public QObject {
    Q_OBJECT
private slots:
    void scenarios_data();
    void scenarios();

    void openQueriesInOrder();
    void openRequest_data();
    void openRequest();
    void openRefused_data();
    void openRefused();
    void refusedAfterOpenClosesFirst();
    void commandsGoToTheDevice();

    void noDevice_data();
    void noDevice();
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
    QTest::addColumn<Action>("setup");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<TButtonSet>("enabled");
    QTest::addColumn<int>("notices");

    const Action play = click(btPlay);
    const Action pause = click(btPause);
    const Action playing = steps({open, play});
    const Action paused = steps({open, play, pause});
    const Action atEnd = script([](FakeMci& f) { f.position = f.length; });
    const Action noAutoEnable = onPlayer([](TMediaPlayer& p) { p.setAutoEnable(false); });
    const Action tracks = [](Rig& r) { r.useTracks(); };
    const auto at = [](std::uint32_t pos) { return script([pos](FakeMci& f) { f.position = pos; }); };
    const auto fail = [](MciOp op) { return script([op](FakeMci& f) { f.results[op] = kFailed; }); };
    const QString t1 = QString::number(tmsf(1, 0, 0));
    const QString t2 = QString::number(tmsf(2, 3, 0));
    const QString t3 = QString::number(tmsf(3, 7, 0));

    // Open and close.
    QTest::newRow("open") << nothing << open << "open WAIT ELEMENT" << kOpened << 0;
    QTest::newRow("open finds the device playing")
        << script([](FakeMci& f) { f.simulate = false; f.mode = MCI_MODE_PLAY; }) << open << "open WAIT ELEMENT"
        << kPlaying << 0;
    QTest::newRow("open a sound device")
        << script([](FakeMci& f) { f.hasVideo = false; f.deviceType = MCI_DEVTYPE_WAVEFORM_AUDIO; }) << open
        << "open WAIT ELEMENT" << TButtonSet{btPlay, btNext, btPrev} << 0;
    QTest::newRow("open a recorder with a door")
        << script([](FakeMci& f) { f.canRecord = true; f.canEject = true; }) << open << "open WAIT ELEMENT"
        << TButtonSet{btPlay, btNext, btPrev, btStep, btBack, btRecord, btEject} << 0;
    QTest::newRow("second open before any command: the close uses the notify request")
        << open << open << "close WAIT NOTIFY; open WAIT ELEMENT" << kOpened << 0;
    QTest::newRow("open after a command: the close waits only")
        << steps({open, click(btStep)}) << open << "close WAIT; open WAIT ELEMENT" << kOpened << 0;
    QTest::newRow("open again from playing works the set out afresh")
        << playing << open << "close WAIT; open WAIT ELEMENT" << kOpened << 0;
    QTest::newRow("a failed close does not stop the open")
        << steps({open, click(btStep), fail(MciOp::Close)}) << open << "close WAIT !280; open WAIT ELEMENT"
        << kOpened << 0;
    QTest::newRow("close") << open << onPlayer([](TMediaPlayer& p) { p.Close(); }) << "close WAIT NOTIFY"
                           << TButtonSet{} << 0;
    QTest::newRow("a failed close keeps the device")
        << steps({open, fail(MciOp::Close)}) << onPlayer([](TMediaPlayer& p) { p.Close(); })
        << "close WAIT NOTIFY !280" << kOpened << 0;

    // The one-shot notify request.
    QTest::newRow("first command after open carries notify") << open << click(btStep)
                                                              << "step WAIT NOTIFY FRAMES 10" << kOpened << 0;
    QTest::newRow("a second step asks for no notice")
        << steps({open, click(btStep)}) << click(btStep) << "step WAIT FRAMES 10" << kOpened << 0;

    // Play, pause, resume, stop.
    QTest::newRow("play") << open << play << "play NOTIFY" << kPlaying << 0;
    QTest::newRow("play at the end rewinds first")
        << steps({open, atEnd}) << play << "seek WAIT START; play NOTIFY" << kPlaying << 0;
    QTest::newRow("play at the end without AutoRewind")
        << steps({open, atEnd, onPlayer([](TMediaPlayer& p) { p.setAutoRewind(false); })}) << play << "play NOTIFY"
        << kPlaying << 0;
    QTest::newRow("a pending start position plays from there without rewinding")
        << steps({open, atEnd, onPlayer([](TMediaPlayer& p) { p.setStartPos(5); })}) << play
        << "play NOTIFY FROM=5" << kPlaying << 0;
    QTest::newRow("a second play by Space still asks for a notice")
        << steps({playing, onPlayer([](TMediaPlayer& p) { p.setFocus(); })}) << keys({Qt::Key_Space}) << "play NOTIFY"
        << kPlaying << 0;
    QTest::newRow("pause while playing") << playing << pause << "pause WAIT" << kPaused << 0;
    QTest::newRow("pause as the first command carries notify")
        << steps({script([](FakeMci& f) { f.simulate = false; f.mode = MCI_MODE_PLAY; }), open}) << pause
        << "pause WAIT NOTIFY" << kPaused << 0;
    QTest::newRow("pause again resumes with notify") << paused << pause << "resume NOTIFY" << kPaused << 0;
    QTest::newRow("a failed resume falls back to play")
        << steps({paused, fail(MciOp::Resume)}) << pause << "resume NOTIFY !280; play NOTIFY" << kPaused << 0;
    QTest::newRow("a failed resume hands its requests to the play")
        << steps({paused, fail(MciOp::Resume), onPlayer([](TMediaPlayer& p) { p.setNotify(false); })}) << pause
        << "resume !280; play" << kPaused << 0;
    QTest::newRow("pause on a stopped device sends nothing")
        << steps({open, noAutoEnable}) << pause << "" << kOpened << 0;
    QTest::newRow("stop while playing") << playing << click(btStop) << "stop WAIT" << kOpened << 0;

    // Step and back.
    QTest::newRow("step at the end rewinds first")
        << steps({open, atEnd}) << click(btStep) << "seek WAIT START; step WAIT NOTIFY FRAMES 10" << kOpened << 0;
    QTest::newRow("back never rewinds")
        << steps({open, atEnd}) << click(btBack) << "step WAIT NOTIFY FRAMES REVERSE 10" << kOpened << 0;
    QTest::newRow("step without video sends nothing")
        << steps({script([](FakeMci& f) { f.hasVideo = false; }), open}) << click(btStep) << "" << kOpened << 0;
    QTest::newRow("back without video sends nothing")
        << steps({script([](FakeMci& f) { f.hasVideo = false; }), open}) << click(btBack) << "" << kOpened << 0;
    QTest::newRow("step while playing stops the play look")
        << playing << click(btStep) << "step WAIT FRAMES 10" << kOpened << 0;

    // Next and previous.
    QTest::newRow("next on frames seeks to the end") << open << click(btNext) << "seek WAIT NOTIFY END" << kOpened << 0;
    QTest::newRow("prev on frames seeks to the start") << open << click(btPrev) << "seek WAIT NOTIFY START" << kOpened
                                                       << 0;
    QTest::newRow("next while playing frames") << playing << click(btNext) << "seek WAIT END" << kOpened << 0;
    QTest::newRow("next on tracks seeks to the next track")
        << steps({tracks, open, at(tmsf(2, 4, 10))}) << click(btNext) << "seek WAIT NOTIFY TO=" + t3 << kOpened << 0;
    QTest::newRow("next on the last track seeks to its start")
        << steps({tracks, open, at(tmsf(3, 8, 0))}) << click(btNext) << "seek WAIT NOTIFY TO=" + t3 << kOpened << 0;
    QTest::newRow("next on tracks while playing plays the next track")
        << steps({tracks, open, play, at(tmsf(2, 4, 10))}) << click(btNext) << "play NOTIFY FROM=" + t3 << kPlaying
        << 0;
    QTest::newRow("prev inside a track goes to its start")
        << steps({tracks, open, at(tmsf(2, 4, 10))}) << click(btPrev) << "seek WAIT NOTIFY TO=" + t2 << kOpened << 0;
    QTest::newRow("prev at a track's start goes to the previous track")
        << steps({tracks, open, at(tmsf(2, 3, 0, 5))}) << click(btPrev) << "seek WAIT NOTIFY TO=" + t1 << kOpened << 0;
    QTest::newRow("prev on the first track stays on it")
        << steps({tracks, open, at(tmsf(1, 0, 0, 3))}) << click(btPrev) << "seek WAIT NOTIFY TO=" + t1 << kOpened << 0;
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
    QTest::newRow("eject on a device without a door sends nothing")
        << steps({open, noAutoEnable}) << click(btEject) << "" << kOpened << 0;

    // Auto-enable after a click and after Space.
    QTest::newRow("a failed command leaves the set after a click")
        << steps({open, fail(MciOp::Play)}) << play << "play NOTIFY !280" << kOpened << 0;
    QTest::newRow("Space updates the set even when the command failed")
        << steps({open, fail(MciOp::Play), onPlayer([](TMediaPlayer& p) { p.setFocus(); })})
        << keys({Qt::Key_Space}) << "play NOTIFY !280" << kPlaying << 0;
    QTest::newRow("Space acts on the focused button") << steps({open, onPlayer([](TMediaPlayer& p) { p.setFocus(); })})
                                                      << keys({Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Space})
                                                      << "seek WAIT NOTIFY END" << kOpened << 0;
    QTest::newRow("Space ignores a button outside EnabledButtons")
        << steps({open, onPlayer([](TMediaPlayer& p) {
                      p.setEnabledButtons(TButtonSet{btStop});
                      p.setFocus();
                  })})
        << keys({Qt::Key_Space}) << "" << kOpened << 0;
    QTest::newRow("a vetoed click sends nothing") << steps({open, Action([](Rig& r) { r.veto = true; })}) << play << ""
                                                  << kPlaying << 0;

    // Notices.
    QTest::newRow("notice after the play ended restores play")
        << steps({playing, script([](FakeMci& f) { f.mode = MCI_MODE_STOP; })}) << deliver(MCI_NOTIFY_SUCCESSFUL) << ""
        << kOpened << 1;
    QTest::newRow("notice while playing leaves the set") << playing << deliver(MCI_NOTIFY_SUPERSEDED) << ""
                                                         << kPlaying << 1;
    QTest::newRow("notice of an aborted play while paused") << paused << deliver(MCI_NOTIFY_ABORTED) << ""
                                                            << kPaused << 1;
    QTest::newRow("notice without AutoEnable leaves the set")
        << steps({playing, noAutoEnable, script([](FakeMci& f) { f.mode = MCI_MODE_STOP; })})
        << deliver(MCI_NOTIFY_SUCCESSFUL) << "" << kPlaying << 1;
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
    r.fake.clearCalls();
    r.notices = 0;
    action(r);
    QCOMPARE(app()->caught, QStringList{});
    QCOMPARE(describe(r.fake.commands()), commands);
    QCOMPARE(describe(r.player->autoEnabledButtons()), describe(enabled));
    QCOMPARE(r.notices, notices);
    // A notice is owed for every accepted command that asked for one.
    const int asked = static_cast<int>(std::count_if(r.fake.calls.begin(), r.fake.calls.end(), [](const MciCall& c) {
        return (c.flags & MCI_NOTIFY) && c.result == 0;
    }));
    if (notices == 0)
        QVERIFY(r.fake.outstandingNotices() >= asked);
}

void TestPlayerBar::openQueriesInOrder()
{
    Rig r;
    QVERIFY(r.ready());
    r.fake.length = 95;
    r.open();
    const QString expected = QStringLiteral(
        "open WAIT ELEMENT; status WAIT ITEM=%1; getDevCaps WAIT ITEM=%2; getDevCaps WAIT ITEM=%3; "
        "getDevCaps WAIT ITEM=%4; getDevCaps WAIT ITEM=%5; getDevCaps WAIT ITEM=%6; status WAIT ITEM=%7")
                                 .arg(MCI_STATUS_LENGTH)
                                 .arg(MCI_GETDEVCAPS_CAN_PLAY)
                                 .arg(MCI_GETDEVCAPS_CAN_RECORD)
                                 .arg(MCI_GETDEVCAPS_CAN_EJECT)
                                 .arg(MCI_GETDEVCAPS_HAS_VIDEO)
                                 .arg(MCI_GETDEVCAPS_DEVICE_TYPE)
                                 .arg(MCI_STATUS_MODE);
    QCOMPARE(describe(r.fake.calls), expected);
    QVERIFY(r.player->deviceOpen());
    QCOMPARE(r.player->DeviceID(), MCIDEVICEID(1));
    QCOMPARE(r.player->stepCount(), 9);
    QVERIFY(r.player->Capabilities().canStep);
    QVERIFY(r.player->Capabilities().hasVideo);
    QVERIFY(r.player->requests().notify.pending);
}

void TestPlayerBar::openRequest_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<bool>("shareable");
    QTest::addColumn<QString>("calls");  // commands only
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("typeName");

    QTest::newRow("auto-select") << "/data/clip.avi" << int(dtAutoSelect) << false << "open WAIT ELEMENT"
                                 << QByteArray("/data/clip.avi") << QByteArray();
    QTest::newRow("spaces and non-Latin letters pass unchanged")
        << QStringLiteral("/data/mine film/Ærø – 東京.avi") << int(dtAutoSelect) << false << "open WAIT ELEMENT"
        << QStringLiteral("/data/mine film/Ærø – 東京.avi").toUtf8() << QByteArray();
    const QString longPath = QStringLiteral("/data/") + QString(300, QLatin1Char('a')) + QStringLiteral("/clip.avi");
    QTest::newRow("a path longer than 259 characters") << longPath << int(dtAutoSelect) << false << "open WAIT ELEMENT"
                                                       << longPath.toUtf8() << QByteArray();
    QTest::newRow("a URL-looking name stays a name") << "http://x/y.avi" << int(dtAutoSelect) << false
                                                     << "open WAIT ELEMENT" << QByteArray("http://x/y.avi")
                                                     << QByteArray();
    QTest::newRow("no file name names nothing") << "" << int(dtAutoSelect) << false << "open WAIT" << QByteArray()
                                                << QByteArray();
    QTest::newRow("a named device type") << "/a.wav" << int(dtWaveAudio) << false << "open WAIT ELEMENT TYPE"
                                         << QByteArray("/a.wav") << QByteArray("WaveAudio");
    QTest::newRow("shareable") << "/a.avi" << int(dtAutoSelect) << true << "open WAIT ELEMENT SHAREABLE"
                               << QByteArray("/a.avi") << QByteArray();
    QTest::newRow("CD audio switches to tracks")
        << "" << int(dtCDAudio) << false
        << QStringLiteral("open WAIT TYPE; set WAIT TIME_FORMAT=%1").arg(MCI_FORMAT_TMSF) << QByteArray()
        << QByteArray("CDAudio");
    QTest::newRow("videodisc switches to tracks")
        << "" << int(dtVideodisc) << false
        << QStringLiteral("open WAIT TYPE; set WAIT TIME_FORMAT=%1").arg(MCI_FORMAT_TMSF) << QByteArray()
        << QByteArray("Videodisc");
}

void TestPlayerBar::openRequest()
{
    QFETCH(QString, fileName);
    QFETCH(int, deviceType);
    QFETCH(bool, shareable);
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, typeName);

    Rig r;
    QVERIFY(r.ready());
    r.player->setDeviceType(static_cast<TMPDeviceTypes>(deviceType));
    r.player->setShareable(shareable);
    r.open(fileName);
    QTEST(describe(r.fake.commands()), "calls");
    const MciCall& call = r.fake.calls.front();
    QCOMPARE(QByteArray::fromStdString(call.element), element);
    QCOMPARE(QByteArray::fromStdString(call.deviceType), typeName);
    QCOMPARE(call.callback, static_cast<QObject*>(r.player));
}

void TestPlayerBar::openRefused_data()
{
    QTest::addColumn<bool>("haveText");
    QTest::addColumn<QString>("message");
    QTest::newRow("the layer's text") << true << QStringLiteral("Filen findes ikke");
    QTest::newRow("no text") << false << QStringLiteral("Unknown error code");
}

void TestPlayerBar::openRefused()
{
    QFETCH(bool, haveText);
    QFETCH(QString, message);
    Rig r;
    QVERIFY(r.ready());
    r.fake.results[MciOp::Open] = MCIERR_FILE_NOT_FOUND;
    if (haveText)
        r.fake.texts[MCIERR_FILE_NOT_FOUND] = "Filen findes ikke";
    r.player->setFileName(QStringLiteral("/nowhere/x.avi"));
    try {
        r.player->Open();
        QFAIL("the open did not raise");
    } catch (const EMCIDeviceError& e) {
        QCOMPARE(e.message(), message);
    }
    QVERIFY(!r.player->deviceOpen());
    QCOMPARE(r.player->Error(), MCIERR_FILE_NOT_FOUND);
    QVERIFY(r.player->autoEnabledButtons().empty());
    QCOMPARE(describe(r.fake.calls), QStringLiteral("open WAIT ELEMENT !%1").arg(MCIERR_FILE_NOT_FOUND));
}

void TestPlayerBar::refusedAfterOpenClosesFirst()
{
    Rig r;
    QVERIFY(r.ready());
    r.open();
    r.fake.clearCalls();
    r.fake.results[MciOp::Open] = MCIERR_UNKNOWN_FORMAT;
    r.player->setFileName(QStringLiteral("/data/notes.txt"));
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, r.player->Open());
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
    r.fake.nextId = 7;
    r.fake.canEject = true;
    r.fake.canRecord = true;
    r.open();
    r.fake.clearCalls();
    for (auto b : {btPlay, btPause, btPause, btStop, btStep, btBack, btNext, btPrev, btRecord, btStop, btEject})
        r.click(b);
    QCOMPARE(int(r.fake.commands().size()), 11);
    for (const MciCall& c : r.fake.calls) {
        QCOMPARE(c.device, MCIDEVICEID(7));
        if (c.op != MciOp::Status && c.op != MciOp::GetDevCaps)
            QCOMPARE(c.callback, static_cast<QObject*>(r.player));
    }
}

void TestPlayerBar::noDevice_data()
{
    QTest::addColumn<int>("button");
    for (auto b : kAllButtons)
        QTest::newRow(buttonName(b)) << int(b);
}

void TestPlayerBar::noDevice()
{
    QFETCH(int, button);
    Rig r;
    QVERIFY(r.ready());
    const std::function<void()> commands[] = {
        [&] { r.player->Play(); },  [&] { r.player->Pause(); }, [&] { r.player->Stop(); },
        [&] { r.player->Next(); },  [&] { r.player->Previous(); }, [&] { r.player->Step(); },
        [&] { r.player->Back(); },  [&] { r.player->StartRecording(); }, [&] { r.player->Eject(); },
    };
    try {
        commands[button]();
        QFAIL("no error raised");
    } catch (const EMCIDeviceError& e) {
        QCOMPARE(e.message(), QStringLiteral("No MCI device open"));
    }
    QCOMPARE(describe(r.fake.calls), QString());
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
    dispatched.clear();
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
    dispatchHandlerError = nullptr;
    QCOMPARE(dispatched, QStringList{QStringLiteral("No MCI device open")});
    QCOMPARE(r.clicks, QList<TMPBtnType>{btPlay});
    QVERIFY(r.postClicks.isEmpty());
    QVERIFY(r.player->autoEnabledButtons().empty());
    QCOMPARE(describe(r.fake.calls), QString());
    // The mouse cannot reach it: the buttons are disabled.
    r.click(btPlay);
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
    std::function<void()> poll;
    poll = [&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd) {
            QTimer::singleShot(10, poll);
            return;
        }
        r.fake.postNotice(MCI_NOTIFY_SUCCESSFUL);
        QElapsedTimer t;
        t.start();
        while (r.notices == 0 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
    QTest::newRow("other values leave it") << 99u << int(nvAborted);
}

void TestPlayerBar::notifyValue()
{
    QFETCH(uint, value);
    Rig r;
    QVERIFY(r.ready());
    r.open();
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
    r.click(btPlay);
    QVERIFY(r.clicks.isEmpty());
    r.open();
    r.click(btPause);  // not in the set after an open
    r.click(btStop);
    QVERIFY(r.clicks.isEmpty());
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

    QTest::mousePress(r.player, Qt::LeftButton, {}, r.centre(btPlay));
    QTest::mouseMove(r.player, r.centre(btStep));
    QTest::mouseRelease(r.player, Qt::LeftButton, {}, r.centre(btStep));
    QCOMPARE(describe(r.fake.commands()), QString());
    QVERIFY(r.clicks.isEmpty());
    QCOMPARE(describe(r.player->autoEnabledButtons()), describe(kOpened));

    // Off the bar entirely and back onto the pressed button.
    QTest::mousePress(r.player, Qt::LeftButton, {}, r.centre(btPlay));
    QTest::mouseMove(r.player, QPoint(r.centre(btPlay).x(), 60));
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
    QCOMPARE(r.player->buttonWidth(), 29);
    r.player->setAutoEnable(false);  // every button enabled
    r.veto = true;
    QTest::mouseClick(r.player, Qt::LeftButton, {}, QPoint(x, 15));
    QCOMPARE(r.clicks.size(), 1);
    QTEST(int(r.clicks.front()), "button");
}

void TestPlayerBar::clickKeepsFocus()
{
    Rig r;
    QVERIFY(r.ready());
    QVERIFY(QTest::qWaitForWindowActive(&r.window));
    r.start->setFocus();
    QTRY_VERIFY(r.start->hasFocus());
    r.open();
    r.click(btStep);
    QVERIFY(r.start->hasFocus());
    QVERIFY(!r.player->hasFocus());
    // The pressed button still becomes the bar's focused button.
    QCOMPARE(r.player->focusedButton(), btStep);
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
    QVERIFY(r.fake.calls.empty());
}

void TestPlayerBar::paintsGlyphs()
{
    Rig r;
    QVERIFY(r.ready());
    const QRgb olive = qRgb(128, 128, 0);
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
    r.player->setEnabled(true);

    // The outline and the shared borders are the frame colour.
    const QRgb frame = r.player->palette().color(QPalette::Shadow).rgb() | 0xFF000000u;
    img = r.player->grab().toImage();
    QCOMPARE(img.pixel(0, 0) | 0xFF000000u, frame);
    QCOMPARE(img.pixel(28, 15) | 0xFF000000u, frame);
    QCOMPARE(img.pixel(252, 29) | 0xFF000000u, frame);

    // Pressed look: the glyph moves one pixel right and down; dragging off restores it.
    const QRect stepBox = r.player->buttonRect(btStep);
    const QRect glyphArea(stepBox.left() + 29 / 2 - 21 / 2, 30 / 2 - 16 / 2, 21, 16);
    const QImage raised = r.player->grab().toImage();
    QTest::mousePress(r.player, Qt::LeftButton, {}, stepBox.center());
    const QImage pressed = r.player->grab().toImage();
    QCOMPARE(pressed.copy(glyphArea.translated(1, 1)), raised.copy(glyphArea));
    QVERIFY(pressed.copy(glyphArea) != raised.copy(glyphArea));
    QTest::mouseMove(r.player, QPoint(stepBox.center().x(), 200));
    QCOMPARE(r.player->grab().toImage(), raised);
    QTest::mouseRelease(r.player, Qt::LeftButton, {}, QPoint(stepBox.center().x(), 200));

    // Focus draws a dotted rectangle inside the focused button; losing it removes it.
    const QImage before = r.player->grab().toImage();
    r.player->setFocus();
    const QImage focused = r.player->grab().toImage();
    QVERIFY(before != focused);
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
        if (look == GlyphLook::Disabled)
            r.player->setEnabled(false);
        QImage shot(r.player->size() * ratio, QImage::Format_RGB32);
        shot.setDevicePixelRatio(ratio);
        r.player->render(&shot);
        for (auto kind : {btPlay, btNext, btStep, btBack}) {  // enabled after the open
            const QRect box = r.player->buttonRect(kind);
            const QSize logical = glyphSize(look, kind);
            const QPoint origin(box.left() + r.player->buttonWidth() / 2 - logical.width() / 2,
                                r.player->height() / 2 - logical.height() / 2);
            const QImage glyph = drawGlyph(look, kind, ratio);
            const QPoint device(int(std::lround(origin.x() * ratio)), int(std::lround(origin.y() * ratio)));
            int compared = 0;
            for (int y = 0; y < glyph.height(); ++y) {
                for (int x = 0; x < glyph.width(); ++x) {
                    const QRgb want = glyph.pixel(x, y) | 0xFF000000u;
                    if (want == (kGlyphTransparent.rgb() | 0xFF000000u))
                        continue;
                    ++compared;
                    QVERIFY2((shot.pixel(device + QPoint(x, y)) | 0xFF000000u) == want,
                             qPrintable(QStringLiteral("%1 pixel %2,%3").arg(glyphName(look, kind)).arg(x).arg(y)));
                }
            }
            QVERIFY(compared > 20);
        }
    }
}

void TestPlayerBar::createdSize()
{
    FakeMci fake;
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
    QVERIFY(fake.calls.empty());

    auto player = std::make_unique<TMediaPlayer>();
    player->setFileName(QStringLiteral("/data/clip.avi"));
    player->Open();
    player->setNotify(true);
    player->setWait(false);
    fake.clearCalls();
    player.reset();
    QCOMPARE(describe(fake.calls), QStringLiteral("close WAIT"));
    QCOMPARE(fake.calls.front().device, MCIDEVICEID(1));
    QCOMPARE(fake.outstandingNotices(), 0);
}

int main(int argc, char** argv)
{
    CatchingApplication application(argc, argv);
    TestPlayerBar test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_player_bar.moc"
