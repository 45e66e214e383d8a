// DeviceCommands over the scripted media layer, with no widget: what each button and device
// method sends with which flags, which one-shot rule each command follows, the track rules of
// Next and Prev, opening and closing with the enabled set they leave, the notices, and the
// refusals while no device is open.
#include "DeviceCommands.h"
#include "Exception.h"
#include "FakeMci.h"
#include "MciCallText.h"
#include "RigSteps.h"

#include <QtTest>

#include <functional>

using namespace media;

namespace {

// Stands where the bar's widget stands: the object the layer posts notices to, which hands
// them to the device.
class Receiver : public QObject {
public:
    // Null until the Rig constructor sets it. event() follows it unchecked, so a notice may be
    // delivered only once the rig is complete.
    DeviceCommands* device = nullptr;
    int notices = 0;

protected:
    bool event(QEvent* e) override
    {
        // The type test is what makes the static_cast below valid; other events take the ordinary
        // QObject route.
        if (e->type() != MciNotifyEvent::eventType())
            return QObject::event(e);
        device->handleNotice(*static_cast<MciNotifyEvent*>(e));
        // Counted after the device has handled the notice, so a higher count means handling has
        // finished.
        ++notices;
        return true;
    }
};

// Shows up in the expected command texts as "!280" behind the command that failed.
constexpr MCIERROR kFailed = MCIERR_DEVICE_FAILED;

// Member order matters. The fake exists before it is installed, and the receiver and the counter
// exist before the device that is given them. Destruction runs backwards, so the device goes while
// the fake is still installed and the receiver still alive.
struct Rig {
    FakeMci fake;
    FakeMci::Installed installed{fake};
    Receiver receiver;
    // Raised by the callback handed to the device. The notice tests compare it before and after to
    // learn whether the enabled set was replaced.
    int setChanges = 0;
    DeviceCommands device{&receiver, [this] { ++setChanges; }};

    // The link back can only be made here, because the device is declared after the receiver and
    // needs the receiver's address itself.
    Rig() { receiver.device = &device; }

    // What the Start button's handler does after a confirmed choice.
    void open(const QString& path = QStringLiteral("/data/clip.avi"))
    {
        // The notify request is set after Open, so the open itself goes out with WAIT alone and
        // the request stays pending for the next command. If Open throws, no request is left
        // behind.
        device.fileName = path;
        device.Open();
        device.setNotify(true);
    }
    // A button as a mouse click that worked runs it.
    void click(TMPBtnType b)
    {
        // The enabled set is worked out from the button pressed, not from the one runButton
        // returns, which can differ.
        device.runButton(b);
        device.applyAutoEnable(b);
    }
    // Posts a notice and dispatches it at once, since no event loop runs inside a test function. A
    // failing QVERIFY leaves only this helper; the calling test goes on.
    void deliver(std::uint32_t value)
    {
        QVERIFY(fake.postNotice(value));
        QCoreApplication::sendPostedEvents(&receiver, MciNotifyEvent::eventType());
    }
};

using Action = RigAction<Rig>;

// Gives rows without any setup an action that can still be run.
const Action nothing = [](Rig&) {};
const Action open = [](Rig& r) { r.open(); };
// This factory and those below capture by value, because the action runs long after the factory's
// arguments are gone.
Action click(TMPBtnType b) { return [b](Rig& r) { r.click(b); }; }
Action script(std::function<void(FakeMci&)> f) { return [f](Rig& r) { f(r.fake); }; }
Action onDevice(std::function<void(DeviceCommands&)> f) { return [f](Rig& r) { f(r.device); }; }
Action deliver(std::uint32_t v) { return [v](Rig& r) { r.deliver(v); }; }
// Reads the length when the action runs, not when the table is built, so it follows a length set
// by an earlier step.
const Action atEnd = script([](FakeMci& f) { f.position = f.length; });
const Action tracks = script([](FakeMci& f) { f.useTracks(); });
Action at(std::uint32_t pos) { return script([pos](FakeMci& f) { f.position = pos; }); }
// The result is set per operation, so other commands still succeed. That lets a failed resume be
// followed by a play that works.
Action fail(MciOp op) { return script([op](FakeMci& f) { f.results[op] = kFailed; }); }
// Changes the mode behind the device's back: no command is sent and no notice posted, so the
// enabled set and the pending requests stay as they were.
Action inMode(std::uint32_t mode) { return script([mode](FakeMci& f) { f.mode = mode; }); }

// Sets are compared as text so that a mismatch prints the button names.
QString describe(TButtonSet s) { return QString::fromStdString(describeButtons(s)); }

// These three sets hold for the rig's default device, which plays and has video but neither
// records nor ejects. Playing trades Play for Pause and Stop; pausing brings Play back beside
// them.
const TButtonSet kOpened{btPlay, btNext, btPrev, btStep, btBack};
const TButtonSet kPlaying{btPause, btStop, btNext, btPrev, btStep, btBack};
const TButtonSet kPaused{btPlay, btPause, btStop, btNext, btPrev, btStep, btBack};

// The pending requests a command may find, and the wait and notify flags each rule gives then.
struct Request {
    const char* name;
    Action make;
    // For commands that wait by default: WAIT unless refused, NOTIFY only when requested.
    const char* waitRule;
    // For commands that notify by default: NOTIFY unless refused, WAIT only when requested.
    const char* notifyRule;
};
// A request moves one flag and leaves the other at the command's default. Refusing wait leaves a
// stop with no flags at all, but changes nothing for a play, which did not wait anyway.
const Request kRequests[] = {
    {"no request", nothing, "WAIT", "NOTIFY"},
    {"notify requested", onDevice([](DeviceCommands& d) { d.setNotify(true); }), "WAIT NOTIFY", "NOTIFY"},
    {"notify refused", onDevice([](DeviceCommands& d) { d.setNotify(false); }), "WAIT", ""},
    {"wait refused", onDevice([](DeviceCommands& d) { d.setWait(false); }), "", "NOTIFY"},
    {"wait requested", onDevice([](DeviceCommands& d) { d.setWait(true); }), "WAIT", "WAIT NOTIFY"},
};

}  // namespace

// QTest columns and QFETCH need these types known to the meta-type system, and the macro has to
// stand outside the namespaces.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(TButtonSet)

class TestDeviceCommands : public QObject {
    Q_OBJECT
private slots:
    // Qt Test fills the table from the _data slot and then runs the slot of the same name once per
    // row. openQueriesInOrder has no table and runs once.
    void buttons_data();
    void buttons();
    void flagRule_data();
    void flagRule();

    void openAndClose_data();
    void openAndClose();
    void openQueriesInOrder();
    void openRequest_data();
    void openRequest();
    void openRefused_data();
    void openRefused();

    void notices_data();
    void notices();

    void noDevice_data();
    void noDevice();
};

void TestDeviceCommands::buttons_data()
{
    QTest::addColumn<Action>("setup");
    QTest::addColumn<int>("button");
    // Commands only, joined by "; ", each with its flags and then its parameters. Status and
    // capability queries are left out of this text.
    QTest::addColumn<QString>("commands");
    // The button runButton returns. It differs from the pressed one when Next or Prev turns into a
    // play.
    QTest::addColumn<int>("endedOn");

    const Action playing = steps({open, click(btPlay)});
    const Action paused = steps({playing, click(btPause)});
    const Action noVideo = script([](FakeMci& f) { f.hasVideo = false; });
    // Where the fake's three tracks start: 0:00, 3:00 and 7:00. A position of 4:10 in track 2 is
    // therefore well inside that track.
    const QString t1 = QString::number(tmsf(1, 0, 0));
    const QString t2 = QString::number(tmsf(2, 3, 0));
    const QString t3 = QString::number(tmsf(3, 7, 0));

    // The one-shot notify request of the open.
    QTest::newRow("the first command after an open carries notify")
        << open << int(btStep) << "step WAIT NOTIFY FRAMES 10" << int(btStep);
    // The first step has used up the request from the open, so the second falls back to WAIT
    // alone.
    QTest::newRow("a second step asks for no notice")
        << steps({open, click(btStep)}) << int(btStep) << "step WAIT FRAMES 10" << int(btStep);

    // Play, pause, resume.
    QTest::newRow("play at the end rewinds first")
        << steps({open, atEnd}) << int(btPlay) << "seek WAIT START; play NOTIFY" << int(btPlay);
    QTest::newRow("play at the end without AutoRewind")
        << steps({open, atEnd, onDevice([](DeviceCommands& d) { d.autoRewind = false; })}) << int(btPlay)
        << "play NOTIFY" << int(btPlay);
    // The position is at the end, which would normally cause a rewind, but a pending start of 5
    // already says where to play from, so no seek is sent.
    QTest::newRow("a pending start position plays from there without rewinding")
        << steps({open, atEnd, onDevice([](DeviceCommands& d) { d.setStartPos(5); })}) << int(btPlay)
        << "play NOTIFY FROM=5" << int(btPlay);
    QTest::newRow("a pending end position plays to there without rewinding")
        << steps({open, atEnd, onDevice([](DeviceCommands& d) { d.setEndPos(50); })}) << int(btPlay)
        << "play NOTIFY TO=50" << int(btPlay);
    // The first play takes the start position 5 with it; after the stop, the second play carries
    // no FROM.
    QTest::newRow("a position is used by one play only")
        << steps({open, onDevice([](DeviceCommands& d) { d.setStartPos(5); }), click(btPlay), click(btStop)})
        << int(btPlay) << "play NOTIFY" << int(btPlay);
    // With simulate off the fake keeps the play mode set here through the open, so Pause can be
    // the first command and find the notify request still pending.
    QTest::newRow("pause as the first command carries notify")
        << steps({script([](FakeMci& f) { f.simulate = false; f.mode = MCI_MODE_PLAY; }), open}) << int(btPause)
        << "pause WAIT NOTIFY" << int(btPause);
    // The fallback still reports btPause, although the last command sent was a play.
    QTest::newRow("a failed resume falls back to play")
        << steps({paused, fail(MciOp::Resume)}) << int(btPause) << "resume NOTIFY !280; play NOTIFY" << int(btPause);
    // The refusal removes NOTIFY from both commands, so a failed resume must not use the request
    // up before the play has read it.
    QTest::newRow("a failed resume hands its requests to the play")
        << steps({paused, fail(MciOp::Resume), onDevice([](DeviceCommands& d) { d.setNotify(false); })})
        << int(btPause) << "resume !280; play" << int(btPause);
    QTest::newRow("pause on a stopped device sends nothing") << open << int(btPause) << "" << int(btPause);
    QTest::newRow("pause while seeking sends nothing")
        << steps({open, inMode(MCI_MODE_SEEK)}) << int(btPause) << "" << int(btPause);

    // Step and back.
    QTest::newRow("step at the end rewinds first")
        << steps({open, atEnd}) << int(btStep) << "seek WAIT START; step WAIT NOTIFY FRAMES 10" << int(btStep);
    // At the end there are still frames behind the position, so Back steps in reverse from where
    // it is.
    QTest::newRow("back never rewinds")
        << steps({open, atEnd}) << int(btBack) << "step WAIT NOTIFY FRAMES REVERSE 10" << int(btBack);
    // The video setting comes before the open because the device reads its capabilities while
    // opening.
    QTest::newRow("step without video sends nothing") << steps({noVideo, open}) << int(btStep) << "" << int(btStep);
    QTest::newRow("back without video sends nothing") << steps({noVideo, open}) << int(btBack) << "" << int(btBack);

    // Next and previous: the frames format seeks to an end, the tracks format to a track.
    QTest::newRow("next while playing frames seeks")
        << playing << int(btNext) << "seek WAIT END" << int(btNext);
    QTest::newRow("next on tracks seeks to the next track")
        << steps({tracks, open, at(tmsf(2, 4, 10))}) << int(btNext) << "seek WAIT NOTIFY TO=" + t3 << int(btNext);
    // From 8:00 in track 3 there is no later track, so Next goes back to 7:00, the start of the
    // same track.
    QTest::newRow("next on the last track seeks to its start")
        << steps({tracks, open, at(tmsf(3, 8, 0))}) << int(btNext) << "seek WAIT NOTIFY TO=" + t3 << int(btNext);
    // While playing, the move is made by a play from the track start instead of a seek, so the
    // command ends on btPlay.
    QTest::newRow("next on tracks while playing plays the next track")
        << steps({tracks, open, click(btPlay), at(tmsf(2, 4, 10))}) << int(btNext) << "play NOTIFY FROM=" + t3
        << int(btPlay);
    QTest::newRow("prev inside a track goes to its start")
        << steps({tracks, open, at(tmsf(2, 4, 10))}) << int(btPrev) << "seek WAIT NOTIFY TO=" + t2 << int(btPrev);
    // Five frames past 3:00 still counts as the start of track 2, so Prev goes on to track 1.
    // Without that margin a second press would keep returning to the same track.
    QTest::newRow("prev at a track's start goes to the previous track")
        << steps({tracks, open, at(tmsf(2, 3, 0, 5))}) << int(btPrev) << "seek WAIT NOTIFY TO=" + t1 << int(btPrev);
    // Three frames in also counts as the start, but there is no track before the first, so the
    // target stays 0:00.
    QTest::newRow("prev on the first track stays on it")
        << steps({tracks, open, at(tmsf(1, 0, 0, 3))}) << int(btPrev) << "seek WAIT NOTIFY TO=" + t1 << int(btPrev);
    QTest::newRow("prev on tracks while playing plays from the track start")
        << steps({tracks, open, click(btPlay), at(tmsf(2, 4, 10))}) << int(btPrev) << "play NOTIFY FROM=" + t2
        << int(btPlay);
    // Only playing turns the move into a play; a paused device is sent a seek. The play before it
    // already took the notify request.
    QTest::newRow("prev on tracks while paused seeks")
        << steps({tracks, open, click(btPlay), click(btPause), at(tmsf(2, 4, 10))}) << int(btPrev)
        << "seek WAIT TO=" + t2 << int(btPrev);

    // Record and eject.
    QTest::newRow("record at the end does not rewind")
        << steps({script([](FakeMci& f) { f.canRecord = true; }), open, atEnd}) << int(btRecord) << "record NOTIFY"
        << int(btRecord);
    QTest::newRow("eject on a device without a door sends nothing") << open << int(btEject) << "" << int(btEject);
}

void TestDeviceCommands::buttons()
{
    QFETCH(Action, setup);
    QFETCH(int, button);
    Rig r;
    setup(r);
    // Drops what the setup sent, so the comparison below sees only this button's commands.
    r.fake.clearCalls();
    // This line also runs the button, so it has to come before the checks on what was sent.
    QTEST(int(r.device.runButton(TMPBtnType(button))), "endedOn");
    QTEST(describe(r.fake.commands()), "commands");
    // Queries must name the open device too, but only real commands must carry the receiver as
    // callback, since the notice for them is posted there.
    for (const MciCall& c : r.fake.calls) {
        QCOMPARE(c.device, r.device.DeviceID());
        if (c.op != MciOp::Status && c.op != MciOp::GetDevCaps)
            QCOMPARE(c.callback, static_cast<QObject*>(&r.receiver));
    }
}

// Each command takes its wait and notify flags by its own rule, and uses the requests up.
void TestDeviceCommands::flagRule_data()
{
    QTest::addColumn<Action>("setup");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("flags");

    // The stop uses up the open's notify request.
    const Action opened =
        steps({script([](FakeMci& f) { f.canRecord = true; f.canEject = true; }), open, click(btStop)});
    // The mode is set straight on the fake, as a click on Play or Pause would be another command
    // with its own effect on the requests.
    const Action playing = inMode(MCI_MODE_PLAY);
    const Action paused = inMode(MCI_MODE_PAUSE);
    const struct {
        const char* name;
        TMPBtnType button;
        // The mode the button must find. Pause and resume are the same button and differ only in
        // this.
        Action state;
        // Picks which of the request's two expected texts applies.
        bool waitRule;
    } commands[] = {
        {"stop", btStop, nothing, true},   {"pause", btPause, playing, true}, {"next", btNext, nothing, true},
        {"prev", btPrev, nothing, true},   {"step", btStep, nothing, true},   {"back", btBack, nothing, true},
        {"eject", btEject, nothing, true}, {"play", btPlay, nothing, false},  {"record", btRecord, nothing, false},
        {"resume", btPause, paused, false},
    };
    // Ten commands times five requests give fifty rows, so a command that ignores or mixes up one
    // request shows by name.
    for (const auto& c : commands) {
        for (const Request& q : kRequests) {
            // The request is made last; placed before the stop in the setup, it would be used up
            // there.
            QTest::addRow("%s, %s", c.name, q.name)
                << steps({opened, c.state, q.make}) << int(c.button)
                << QString::fromLatin1(c.waitRule ? q.waitRule : q.notifyRule);
        }
    }
}

void TestDeviceCommands::flagRule()
{
    QFETCH(Action, setup);
    QFETCH(int, button);
    Rig r;
    setup(r);
    r.fake.clearCalls();
    r.device.runButton(TMPBtnType(button));
    const auto sent = r.fake.commands();
    // A mismatch returns from the test, so front() below is not reached with an empty list. It
    // also catches an unexpected rewind or fallback.
    QCOMPARE(int(sent.size()), 1);
    QStringList names;
    if (sent.front().flags & MCI_WAIT)
        names << QStringLiteral("WAIT");
    if (sent.front().flags & MCI_NOTIFY)
        names << QStringLiteral("NOTIFY");
    QTEST(names.join(QLatin1Char(' ')), "flags");
    // Both requests must be gone even where they made no difference, such as a refused wait on a
    // play; otherwise they would leak into the next command.
    QVERIFY(!r.device.requests().wait.pending);
    QVERIFY(!r.device.requests().notify.pending);
}

void TestDeviceCommands::openAndClose_data()
{
    QTest::addColumn<Action>("setup");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<TButtonSet>("enabled");

    const Action close = onDevice([](DeviceCommands& d) { d.Close(); });
    QTest::newRow("open") << nothing << open << "open WAIT ELEMENT" << kOpened;
    // The set follows the mode read at the open, not an assumed stop: a device already playing
    // gets Pause and Stop at once.
    QTest::newRow("open finds the device playing")
        << script([](FakeMci& f) { f.simulate = false; f.mode = MCI_MODE_PLAY; }) << open << "open WAIT ELEMENT"
        << kPlaying;
    // Without video, Step and Back drop out, while Next and Prev remain because they only seek.
    QTest::newRow("open a sound device")
        << script([](FakeMci& f) { f.hasVideo = false; f.deviceType = MCI_DEVTYPE_WAVEFORM_AUDIO; }) << open
        << "open WAIT ELEMENT" << TButtonSet{btPlay, btNext, btPrev};
    QTest::newRow("open a recorder with a door")
        << script([](FakeMci& f) { f.canRecord = true; f.canEject = true; }) << open << "open WAIT ELEMENT"
        << TButtonSet{btPlay, btNext, btPrev, btStep, btBack, btRecord, btEject};
    // Only Play is lost; moving about in the file is still offered.
    QTest::newRow("open a device that cannot play")
        << script([](FakeMci& f) { f.canPlay = false; }) << open << "open WAIT ELEMENT"
        << TButtonSet{btNext, btPrev, btStep, btBack};
    // Opening closes the old device first, and that close is the next command after the first
    // open, so it takes the pending notify request.
    QTest::newRow("second open before any command: the close uses the notify request")
        << open << open << "close WAIT NOTIFY; open WAIT ELEMENT" << kOpened;
    QTest::newRow("open after a command: the close waits only")
        << steps({open, click(btStep)}) << open << "close WAIT; open WAIT ELEMENT" << kOpened;
    QTest::newRow("open again from playing works the set out afresh")
        << steps({open, click(btPlay)}) << open << "close WAIT; open WAIT ELEMENT" << kOpened;
    // The close result is passed over here and the new device still gets a full set. An explicit
    // Close behaves otherwise, as the row for a failed close shows.
    QTest::newRow("a failed close does not stop the open")
        << steps({open, click(btStep), fail(MciOp::Close)}) << open << "close WAIT !280; open WAIT ELEMENT"
        << kOpened;
    QTest::newRow("close") << open << close << "close WAIT NOTIFY" << TButtonSet{};
    // The device stays open with its buttons, so the user can try again.
    QTest::newRow("a failed close keeps the device")
        << steps({open, fail(MciOp::Close)}) << close << "close WAIT NOTIFY !280" << kOpened;
    // Close without a device is quietly accepted, unlike the button commands, which raise an error
    // then.
    QTest::newRow("close without a device sends nothing") << nothing << close << "" << TButtonSet{};
}

void TestDeviceCommands::openAndClose()
{
    QFETCH(Action, setup);
    QFETCH(Action, action);
    QFETCH(TButtonSet, enabled);
    Rig r;
    setup(r);
    r.fake.clearCalls();
    action(r);
    QTEST(describe(r.fake.commands()), "commands");
    QCOMPARE(describe(r.device.autoEnabledButtons()), describe(enabled));
    // An ID of 0 means no device, so the two answers have to agree after success and failure
    // alike.
    QCOMPARE(r.device.deviceOpen(), r.device.DeviceID() != 0);
}

void TestDeviceCommands::openQueriesInOrder()
{
    Rig r;
    // Chosen so that a tenth is not whole: the step count checked below is 95 / 10 rounded down,
    // 9.
    r.fake.length = 95;
    r.open();
    // Compares all calls, queries included. The length comes first, then the capabilities, and the
    // mode last. The numbers are filled in from the constants in that order.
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
    QVERIFY(r.device.deviceOpen());
    QCOMPARE(r.device.DeviceID(), MCIDEVICEID(1));
    QCOMPARE(r.device.stepCount(), 9);
    QVERIFY(r.device.Capabilities().canStep);
    QVERIFY(r.device.Capabilities().hasVideo);
    // Still pending because the rig requests it after Open has returned, and the queries did not
    // use it up.
    QVERIFY(r.device.requests().notify.pending);
    QVERIFY(r.setChanges > 0);
}

void TestDeviceCommands::openRequest_data()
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
    // The path is 6 + 300 + 9 = 315 characters long, so a fixed buffer of the old Windows path
    // size would cut it.
    const QString longPath = QStringLiteral("/data/") + QString(300, QLatin1Char('a')) + QStringLiteral("/clip.avi");
    QTest::newRow("a path longer than 259 characters") << longPath << int(dtAutoSelect) << false << "open WAIT ELEMENT"
                                                       << longPath.toUtf8() << QByteArray();
    QTest::newRow("a URL-looking name stays a name") << "http://x/y.avi" << int(dtAutoSelect) << false
                                                     << "open WAIT ELEMENT" << QByteArray("http://x/y.avi")
                                                     << QByteArray();
    // An empty name must leave the ELEMENT flag out, not send an empty element.
    QTest::newRow("no file name names nothing") << "" << int(dtAutoSelect) << false << "open WAIT" << QByteArray()
                                                << QByteArray();
    QTest::newRow("a named device type") << "/a.wav" << int(dtWaveAudio) << false << "open WAIT ELEMENT TYPE"
                                         << QByteArray("/a.wav") << QByteArray("WaveAudio");
    QTest::newRow("shareable") << "/a.avi" << int(dtAutoSelect) << true << "open WAIT ELEMENT SHAREABLE"
                               << QByteArray("/a.avi") << QByteArray();
    // The time format can be set only once the device is open, hence a second command. The disc
    // types take it; the other rows send the open alone.
    QTest::newRow("CD audio switches to tracks")
        << "" << int(dtCDAudio) << false
        << QStringLiteral("open WAIT TYPE; set WAIT TIME_FORMAT=%1").arg(MCI_FORMAT_TMSF) << QByteArray()
        << QByteArray("CDAudio");
    QTest::newRow("videodisc switches to tracks")
        << "" << int(dtVideodisc) << false
        << QStringLiteral("open WAIT TYPE; set WAIT TIME_FORMAT=%1").arg(MCI_FORMAT_TMSF) << QByteArray()
        << QByteArray("Videodisc");
}

void TestDeviceCommands::openRequest()
{
    QFETCH(QString, fileName);
    QFETCH(int, deviceType);
    QFETCH(bool, shareable);
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, typeName);

    Rig r;
    // Both properties are set before the open, which builds its request from them.
    r.device.deviceType = static_cast<TMPDeviceTypes>(deviceType);
    r.device.shareable = shareable;
    r.open(fileName);
    QTEST(describe(r.fake.commands()), "calls");
    // The open is the first call the rig makes, ahead of the queries that follow a successful
    // open.
    const MciCall& call = r.fake.calls.front();
    QCOMPARE(QByteArray::fromStdString(call.element), element);
    QCOMPARE(QByteArray::fromStdString(call.deviceType), typeName);
    QCOMPARE(call.callback, static_cast<QObject*>(&r.receiver));
}

void TestDeviceCommands::openRefused_data()
{
    QTest::addColumn<bool>("haveText");
    QTest::addColumn<QString>("message");
    QTest::newRow("the layer's text") << true << QStringLiteral("Filen findes ikke");
    // With no text for the code in the layer, the exception carries a fixed message, so it is not
    // empty.
    QTest::newRow("no text") << false << QStringLiteral("Unknown error code");
}

void TestDeviceCommands::openRefused()
{
    QFETCH(bool, haveText);
    QFETCH(QString, message);
    Rig r;
    r.fake.results[MciOp::Open] = MCIERR_FILE_NOT_FOUND;
    if (haveText)
        r.fake.texts[MCIERR_FILE_NOT_FOUND] = "Filen findes ikke";
    r.device.fileName = QStringLiteral("/nowhere/x.avi");
    // Calls Open directly, not through the rig, so nothing follows the exception. QFAIL returns
    // from the function if none is raised.
    try {
        r.device.Open();
        QFAIL("the open did not raise");
    } catch (const EMCIDeviceError& e) {
        QCOMPARE(e.message(), message);
    }
    QVERIFY(!r.device.deviceOpen());
    // The code outlives the exception and can be asked for afterwards.
    QCOMPARE(r.device.Error(), MCIERR_FILE_NOT_FOUND);
    QVERIFY(r.device.autoEnabledButtons().empty());
    // One call in all: after a refusal there is no device to query.
    QCOMPARE(describe(r.fake.calls), QStringLiteral("open WAIT ELEMENT !%1").arg(MCIERR_FILE_NOT_FOUND));
}

// A notice that finds the device stopped gives back what can start it; in any other mode, or
// without AutoEnable, the set stays. Whatever the mode, the notice's value is kept.
void TestDeviceCommands::notices_data()
{
    QTest::addColumn<Action>("setup");
    QTest::addColumn<uint>("value");
    QTest::addColumn<TButtonSet>("enabled");
    QTest::addColumn<int>("notifyValue");
    QTest::addColumn<bool>("told");  // whether the set was replaced

    const Action playing = steps({open, click(btPlay)});
    const Action recorder = script([](FakeMci& f) { f.canRecord = true; });
    // Stops the fake without a Stop command, as when a clip runs out, so the set still shows
    // playing until the notice arrives.
    const Action stopped = inMode(MCI_MODE_STOP);
    // The set goes from Pause and Stop back to Play only when the notice is handled, and the
    // change is told once the mode is found to be stop.
    QTest::newRow("stopped: play comes back")
        << steps({playing, stopped}) << uint(MCI_NOTIFY_SUCCESSFUL) << kOpened << int(nvSuccessful) << true;
    QTest::newRow("a stopped recorder gets play and record back")
        << steps({recorder, open, click(btRecord), stopped}) << uint(MCI_NOTIFY_ABORTED)
        << TButtonSet{btPlay, btRecord, btNext, btPrev, btStep, btBack} << int(nvAborted) << true;
    // A superseded notice can arrive while the newer play is running; resetting the buttons then
    // would take Pause and Stop from a playing device.
    QTest::newRow("playing: the set stays") << playing << uint(MCI_NOTIFY_SUPERSEDED) << kPlaying
                                            << int(nvSuperseded) << false;
    QTest::newRow("paused: the set stays") << steps({playing, click(btPause)}) << uint(MCI_NOTIFY_ABORTED) << kPaused
                                           << int(nvAborted) << false;
    QTest::newRow("seeking: the set stays") << steps({playing, inMode(MCI_MODE_SEEK)}) << uint(MCI_NOTIFY_FAILURE)
                                            << kPlaying << int(nvFailure) << false;
    QTest::newRow("without AutoEnable the set stays")
        << steps({playing, stopped, onDevice([](DeviceCommands& d) { d.autoEnable = false; })})
        << uint(MCI_NOTIFY_SUCCESSFUL) << kPlaying << int(nvSuccessful) << false;
    // The setup first leaves nvAborted as the last value. 99 is no known notify value, so
    // nvAborted must still be there afterwards.
    QTest::newRow("an unknown value leaves the last one")
        << steps({playing, click(btStop), deliver(MCI_NOTIFY_ABORTED), click(btPlay)}) << 99u << kPlaying
        << int(nvAborted) << false;
}

void TestDeviceCommands::notices()
{
    QFETCH(Action, setup);
    QFETCH(uint, value);
    QFETCH(TButtonSet, enabled);
    QFETCH(bool, told);
    Rig r;
    setup(r);
    // Both counts are taken after the setup, because opening and earlier notices raise them too.
    const int noticesBefore = r.receiver.notices;
    const int changesBefore = r.setChanges;
    r.deliver(value);
    QCOMPARE(r.receiver.notices, noticesBefore + 1);
    QCOMPARE(describe(r.device.autoEnabledButtons()), describe(enabled));
    QTEST(int(r.device.NotifyValue()), "notifyValue");
    // Tells a set that was replaced from one that was left alone, which the comparison of contents
    // cannot do when both are equal.
    QCOMPARE(r.setChanges > changesBefore, told);
}

void TestDeviceCommands::noDevice_data()
{
    QTest::addColumn<int>("button");
    for (auto b : kAllButtons)
        QTest::newRow(buttonName(b)) << int(b);
}

// Every button's command, and the device methods behind them, refuse without an open device
// and send nothing.
void TestDeviceCommands::noDevice()
{
    QFETCH(int, button);
    Rig r;
    // The button's number is the index into this array, so the entries must stay in the order of
    // TMPBtnType.
    const std::function<void()> commands[] = {
        [&] { r.device.Play(); },  [&] { r.device.Pause(); },          [&] { r.device.Stop(); },
        [&] { r.device.Next(); },  [&] { r.device.Previous(); },       [&] { r.device.Step(); },
        [&] { r.device.Back(); },  [&] { r.device.StartRecording(); }, [&] { r.device.Eject(); },
    };
    // Runs the method first and then the button, so both ways in are shown to refuse by
    // themselves.
    for (const auto& command : {commands[button], std::function<void()>([&] { r.device.runButton(TMPBtnType(button)); })}) {
        try {
            command();
            // Reached only when the command returns normally; it records the failure and leaves
            // the test.
            QFAIL("no error raised");
        } catch (const EMCIDeviceError& e) {
            QCOMPARE(e.message(), QStringLiteral("No MCI device open"));
        }
    }
    // No calls of any kind, so the refusal comes before even a status query.
    QCOMPARE(describe(r.fake.calls), QString());
}

// Makes a QCoreApplication without a GUI, which is enough for posted events. The include after it
// is needed because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestDeviceCommands)
#include "test_device_commands.moc"
