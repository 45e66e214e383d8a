// The MPRIS 2 service against the fake media layer, on a private bus, as a desktop's media
// controls reach it: what it says of the bar (status, file, length, position, Can*), the
// changes it announces, and which of the bar's buttons each request presses, when it presses
// nothing at all, and where an error it raises goes.
#include "FakeMci.h"
#include "PrivateSessionBus.h"

#include "Exception.h"
#include "MprisService.h"
#include "PlayerWatch.h"
#include "TMediaPlayer.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDialog>
#include <QtTest>

#include <memory>
#include <optional>

using namespace media;

namespace {

// The expected bus name in full; init() checks it against busName(), and the last test appends an
// instance suffix to it.
const QString kName = QStringLiteral("org.mpris.MediaPlayer2.video");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A function-local static, so the messages outlive each test; init() empties the list so that one
// test's errors don't show up in the next.
QStringList& dispatched()
{
    static QStringList errors;
    return errors;
}

// Rethrowing is the only way to get at the type behind an exception_ptr. An exception of a foreign
// type is recorded as "?", so the checks that the list is empty fail on it as well.
void dispatchToTest(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        dispatched() << e.message();
    } catch (...) {
        dispatched() << QStringLiteral("?");
    }
}

}  // namespace

// What the client side hears.
class Heard : public QObject {
    Q_OBJECT
public:
    // One map per signal in order of arrival, never merged, so a test can ask both for the latest
    // value and for whether a name was announced at all.
    QList<QVariantMap> changes;
    QList<qlonglong> seeks;

    // A name appears once for each signal that carried it, so the list can hold duplicates; it is
    // meant for contains().
    QStringList changedNames() const
    {
        QStringList names;
        for (const QVariantMap& c : changes)
            names << c.keys();
        return names;
    }
    // Searches from the newest signal backwards. A property that was never announced gives an
    // invalid QVariant, which differs from an announced false.
    QVariant lastChange(const QString& name) const
    {
        for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
            if (it->contains(name))
                return it->value(name);
        }
        return {};
    }

public slots:
    // PropertiesChanged serves all interfaces on the path, so those of the root interface are
    // dropped here. The names in the third argument, invalidated without a value, are not
    // recorded.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface == kPlayer)
            changes << changed;
    }
    void seeked(qlonglong position) { seeks << position; }
};

class MprisMapping : public QObject {
    Q_OBJECT

    e2e::PrivateSessionBus bus_;
    // Optional because the connection can only be made once the private bus runs, in
    // initTestCase().
    std::optional<QDBusConnection> client_;
    QTemporaryDir dir_;

    std::unique_ptr<FakeMci> fake_;
    std::unique_ptr<FakeMci::Installed> installed_;
    std::unique_ptr<QWidget> window_;
    // Owned by window_, which is its parent widget; it dangles once cleanup() has reset the
    // window.
    TMediaPlayer* bar_ = nullptr;
    std::unique_ptr<desktop::PlayerWatch> watch_;
    std::unique_ptr<desktop::MprisService> service_;
    std::unique_ptr<Heard> heard_;
    int raised_ = 0;
    int quits_ = 0;

    // Service and client share one thread. A plain blocking call would stop the event loop that
    // has to produce the answer, and would end in the five-second timeout; BlockWithGui keeps the
    // loop turning while it waits.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kName, kPath, interface, method);
        m.setArguments(args);
        // The service answers from this thread's event loop.
        return client_->call(m, QDBus::BlockWithGui, 5000);
    }
    // Get wraps its value in a QDBusVariant, and a map inside that arrives still marshalled as a
    // QDBusArgument, so both layers are taken off here. An error reply becomes an invalid
    // QVariant.
    QVariant get(const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Get", {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        const QVariant v = reply.arguments().value(0).value<QDBusVariant>().variant();
        if (v.userType() == qMetaTypeId<QDBusArgument>())
            return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
        return v;
    }
    // Checks only that the request was answered without a D-Bus error, not that it did anything. A
    // failing QCOMPARE returns from this helper alone: the test is marked as failed but runs on.
    void ask(const QString& method, const QVariantList& args = {})
    {
        QCOMPARE(call(kPlayer, method, args).type(), QDBusMessage::ReplyMessage);
    }
    // The requests run from the event loop once answered; two turns of it see them through.
    void settle()
    {
        // Beyond the two turns, the wait gives the signals time to cross the bus and reach Heard.
        // Checks of heard_ or commands() after a request depend on this.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QTest::qWait(50);
    }
    // Reduces the calls to their operations so that a whole sequence can be compared at once;
    // flags are checked on fake_->commands() directly.
    std::vector<MciOp> commands() const
    {
        std::vector<MciOp> ops;
        for (const MciCall& c : fake_->commands())
            ops.push_back(c.op);
        return ops;
    }
    // Clearing the calls after Open() leaves commands() with only what later requests cause. The
    // closing settle() lets the announcements of the new file arrive before the test looks at
    // them.
    void open(const QString& name)
    {
        bar_->setFileName(dir_.filePath(name));
        bar_->Open();
        bar_->setNotify(true);
        fake_->clearCalls();
        settle();
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class, so a machine without a bus gives
        // no false failures.
        if (!bus_.start())
            QSKIP(qPrintable("no private session bus: " + bus_.error()));
        client_ = bus_.connectAgain("client");
        QVERIFY(client_->isConnected());
        QVERIFY(dir_.isValid());
        dispatchHandlerError = &dispatchToTest;
    }

    // Built from the bottom up, since each step uses the one before: the fake is installed before
    // the bar exists, the watch takes the bar, and the service takes the watch.
    void init()
    {
        fake_ = std::make_unique<FakeMci>();
        installed_ = std::make_unique<FakeMci::Installed>(*fake_);
        window_ = std::make_unique<QWidget>();
        bar_ = new TMediaPlayer(window_.get());
        window_->show();
        watch_ = std::make_unique<desktop::PlayerWatch>(bar_);
        raised_ = quits_ = 0;
        service_ = std::make_unique<desktop::MprisService>(
            bus_.connection(), *watch_, desktop::DesktopActions{[this] { ++raised_; }, [this] { ++quits_; }});
        // Claiming the plain name works only if the previous test's service has let go of it,
        // which is why cleanup() destroys the service each time.
        QVERIFY(service_->publish());
        QCOMPARE(service_->busName(), kName);
        heard_ = std::make_unique<Heard>();
        // The empty service name accepts signals from any sender on this path. The SLOT text is
        // matched by signature at run time, so a mismatch shows only as a false return.
        QVERIFY(client_->connect(QString(), kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", heard_.get(),
                                 SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        QVERIFY(client_->connect(QString(), kPath, kPlayer, "Seeked", heard_.get(), SLOT(seeked(qlonglong))));
        dispatched().clear();
    }

    // Takes things down in dependency order: the service before the watch it refers to, the watch
    // before the bar that dies with the window, and the fake last, after its installation is
    // undone.
    void cleanup()
    {
        service_.reset();
        watch_.reset();
        window_.reset();
        heard_.reset();
        installed_.reset();
        fake_.reset();
    }

    void nothingOpen()
    {
        QCOMPARE(get(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
        QVERIFY(get(kPlayer, "Metadata").toMap().isEmpty());
        // Compared as QVariant instead of through toBool(), which would also read a failed Get, an
        // invalid QVariant, as false.
        for (const char* name : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
            QVERIFY2(get(kPlayer, name) == QVariant(false), name);
        QCOMPARE(get(kPlayer, "CanControl"), QVariant(true));
        QCOMPARE(get(kPlayer, "Position").toLongLong(), 0);
        QCOMPARE(get(kRoot, "Identity").toString(), QStringLiteral("Video"));
        QCOMPARE(get(kRoot, "DesktopEntry").toString(), QStringLiteral("video"));
        QCOMPARE(get(kRoot, "SupportedUriSchemes").toStringList(), QStringList());

        // Nothing to press: every button is off.
        for (const char* method : {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"})
            ask(method);
        settle();
        QVERIFY(commands().empty());
        QVERIFY(dispatched().isEmpty());
    }

    void describesTheOpenFile()
    {
        open(QStringLiteral("Små film.avi"));
        QCOMPARE(heard_->lastChange("CanPlay"), QVariant(true));
        QCOMPARE(heard_->lastChange("CanGoNext"), QVariant(true));
        // Only real changes may be announced. Opening leaves the bar stopped with nothing to
        // pause, so these two properties keep the values they had before.
        QVERIFY(!heard_->changedNames().contains("CanPause"));
        QVERIFY(!heard_->changedNames().contains("PlaybackStatus"));
        const QVariantMap announced = qdbus_cast<QVariantMap>(heard_->lastChange("Metadata").value<QDBusArgument>());

        const QVariantMap m = get(kPlayer, "Metadata").toMap();
        QCOMPARE(m, announced);
        QCOMPARE(m.value("xesam:title").toString(), QStringLiteral("Små film.avi"));
        // The space becomes %20 and å its two UTF-8 bytes, %C3%A5. The slash is excluded from
        // encoding in the directory part so that the path keeps its separators.
        QCOMPARE(m.value("xesam:url").toString(),
                 QStringLiteral("file://") + QString::fromUtf8(QUrl::toPercentEncoding(dir_.path(), "/")) +
                     QStringLiteral("/Sm%C3%A5%20film.avi"));
        QCOMPARE(m.value("mpris:length").toLongLong(), 4000000);  // 100 frames at 25 per second
        QCOMPARE(m.value("mpris:trackid").value<QDBusObjectPath>().path(), QStringLiteral("/video/track/1"));

        // Frame 50 at 25 per second is 2 seconds, or 2000000 microseconds. The fake is moved
        // without any signal, so Position has to be worked out when it is asked for.
        fake_->position = 50;
        QCOMPARE(get(kPlayer, "Position").toLongLong(), 2000000);

        // A new file is a new track.
        open(QStringLiteral("Anden.avi"));
        QCOMPARE(get(kPlayer, "Metadata").toMap().value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/video/track/2"));
    }

    void soundOnlyCountsInMilliseconds()
    {
        // The fake must be set up before open(), which reads the new device. Length and position
        // then count in milliseconds, so 1500 becomes 1500000 microseconds with no frame rate
        // involved.
        fake_->hasVideo = false;
        fake_->deviceType = MCI_DEVTYPE_WAVEFORM_AUDIO;
        fake_->timeFormat = MCI_FORMAT_MILLISECONDS;
        fake_->length = 1500;
        open(QStringLiteral("lyd.avi"));
        QCOMPARE(get(kPlayer, "Metadata").toMap().value("mpris:length").toLongLong(), 1500000);
        fake_->position = 700;
        QCOMPARE(get(kPlayer, "Position").toLongLong(), 700000);
    }

    void requestsPressTheBarsButtons()
    {
        open(QStringLiteral("film.avi"));
        ask("Play");
        settle();
        QCOMPARE(commands(), std::vector<MciOp>{MciOp::Play});
        QVERIFY(fake_->commands().front().flags & MCI_NOTIFY);
        QCOMPARE(get(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Playing"));
        QCOMPARE(heard_->lastChange("PlaybackStatus").toString(), QStringLiteral("Playing"));
        QCOMPARE(heard_->lastChange("CanPause"), QVariant(true));
        QCOMPARE(get(kPlayer, "CanPlay"), QVariant(true));  // PlayPause pauses now

        // Play while playing: its button is off.
        ask("Play");
        settle();
        // The calls were not cleared since the first Play, so a count of one means the second
        // request added nothing.
        QCOMPARE(commands().size(), std::size_t(1));

        fake_->clearCalls();
        ask("PlayPause");
        settle();
        QCOMPARE(commands(), std::vector<MciOp>{MciOp::Pause});
        QCOMPARE(heard_->lastChange("PlaybackStatus").toString(), QStringLiteral("Paused"));

        fake_->clearCalls();
        ask("PlayPause");
        settle();
        QCOMPARE(commands(), std::vector<MciOp>{MciOp::Play});

        fake_->clearCalls();
        ask("Stop");
        settle();
        QCOMPARE(commands(), std::vector<MciOp>{MciOp::Stop});
        QCOMPARE(heard_->lastChange("PlaybackStatus").toString(), QStringLiteral("Stopped"));

        fake_->clearCalls();
        ask("Next");
        settle();
        QCOMPARE(commands(), std::vector<MciOp>{MciOp::Seek});
        QVERIFY(fake_->commands().front().flags & MCI_SEEK_TO_END);
        // The seek to the end is announced as the full length, 4000000 microseconds, in exactly
        // one Seeked signal.
        QCOMPARE(heard_->seeks, QList<qlonglong>{4000000});

        fake_->clearCalls();
        ask("Previous");
        settle();
        QCOMPARE(commands(), std::vector<MciOp>{MciOp::Seek});
        QVERIFY(fake_->commands().front().flags & MCI_SEEK_TO_START);
        // The list is not cleared between the two requests, so the return to the start adds a 0
        // after the earlier value. The extra parentheses keep the commas in the braces from
        // splitting the macro's arguments.
        QCOMPARE(heard_->seeks, (QList<qlonglong>{4000000, 0}));

        // No seeking, no opening: nothing happens.
        fake_->clearCalls();
        ask("Seek", {qlonglong(1000000)});
        ask("SetPosition", {QVariant::fromValue(QDBusObjectPath("/video/track/1")), qlonglong(1000000)});
        ask("OpenUri", {QStringLiteral("file:///etc/passwd")});
        settle();
        QVERIFY(commands().empty());
        QCOMPARE(get(kPlayer, "CanSeek"), QVariant(false));

        // Volume and rate stay as they are.
        QCOMPARE(call("org.freedesktop.DBus.Properties", "Set",
                      {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(0.25))})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(get(kPlayer, "Volume").toDouble(), 1.0);
        QVERIFY(dispatched().isEmpty());
    }

    void nothingWhileAModalWindowIsShown()
    {
        open(QStringLiteral("film.avi"));
        QDialog box;
        box.setModal(true);
        box.show();
        // A precondition: if the dialog were not the active modal window, the checks below would
        // prove nothing.
        QCOMPARE(QApplication::activeModalWidget(), &box);
        ask("Play");
        call(kRoot, "Quit");
        settle();
        QVERIFY(commands().empty());
        QCOMPARE(quits_, 0);
        // The properties still answer.
        QCOMPARE(get(kPlayer, "CanPlay"), QVariant(true));
        box.hide();

        ask("Play");
        settle();
        // Exactly one Play shows that the request made under the dialog was dropped, not saved
        // until it closed. The single quit below shows the same for Quit.
        QCOMPARE(commands(), std::vector<MciOp>{MciOp::Play});
        call(kRoot, "Raise");
        call(kRoot, "Quit");
        settle();
        QCOMPARE(raised_, 1);
        QCOMPARE(quits_, 1);
    }

    // ask() still expects an ordinary reply: the request is answered before the button is pressed,
    // so the error turns up in dispatched() and not as a D-Bus error.
    void errorsGoToTheDispatchPoint()
    {
        // Every button on, no device: Play raises the bar's error, as a click would.
        bar_->setAutoEnable(false);
        settle();
        ask("Play");
        settle();
        QCOMPARE(dispatched(), QStringList{QStringLiteral("No MCI device open")});
    }

    // The service from init() still holds the plain name, so this one falls back to a name ending
    // in the process id: process 4711 would give ".instance4711". It needs a connection of its
    // own, because a bus name belongs to a connection.
    void secondServiceTakesAnInstanceName()
    {
        // Declared before the service that refers to it, so it is destroyed after it.
        desktop::PlayerWatch otherWatch(bar_);
        QDBusConnection other = bus_.connectAgain("second");
        desktop::MprisService second(other, otherWatch, {});
        QVERIFY(second.publish());
        QCOMPARE(second.busName(), kName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()));
    }
};

QTEST_MAIN(MprisMapping)
#include "test_desktop_mpris.moc"
