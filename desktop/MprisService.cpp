/*
 * Puts the player's state on the bus and turns bus requests into button presses. Outward, the
 * watch's changed() leads to sendChanges(), which signals only what differs from the last state
 * and track serial it noted. Inward, ask() queues run(), which drops the request under a modal
 * window and otherwise calls an action or presses the matching button. Change signals need the
 * object registered by publish(), but the comparison state is kept current before that too.
 */
#include "MprisService.h"

#include "DesktopLog.h"
#include "Exception.h"
#include "MprisAdaptors.h"
#include "TMediaPlayer.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QUrl>

#include <unistd.h>

namespace desktop {

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kName = QStringLiteral("org.mpris.MediaPlayer2.video");

const char* requestName(MprisService::Request r)
{
    switch (r) {
    case MprisService::Request::Play: return "Play";
    case MprisService::Request::Pause: return "Pause";
    case MprisService::Request::PlayPause: return "PlayPause";
    case MprisService::Request::Stop: return "Stop";
    case MprisService::Request::Next: return "Next";
    case MprisService::Request::Previous: return "Previous";
    case MprisService::Request::Quit: return "Quit";
    }
    return "?";
}

}  // namespace

MprisService::MprisService(const QDBusConnection& bus, PlayerWatch& watch, DesktopActions actions, QObject* parent)
    : QObject(parent), bus_(bus), watch_(watch), actions_(std::move(actions))
{
    // No pointer to the root adaptor is kept, since nothing is emitted through it; the player's is
    // kept for Seeked.
    new MprisRootAdaptor(this);
    player_ = new MprisPlayerAdaptor(this);
    // Starting from the present state, the first signal carries only later changes. Serials count
    // from 1, which leaves 0 for no track.
    sentState_ = watch_.state();
    sentTrack_ = watch_.track() ? watch_.track()->serial : 0;
    connect(&watch_, &PlayerWatch::changed, this, &MprisService::sendChanges);
    connect(&watch_, &PlayerWatch::jumped, this, [this] { emit player_->Seeked(watch_.positionUs()); });
}

MprisService::~MprisService()
{
    if (!busName_.isEmpty())
        bus_.unregisterService(busName_);
    if (registered_)
        bus_.unregisterObject(kObjectPath);
}

bool MprisService::publish()
{
    // The object comes before the name, so a client that sees the name appear can already read the
    // properties; the destructor undoes the two in the opposite order.
    registered_ = bus_.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors);
    if (!registered_) {
        qCDebug(lcDesktop, "MPRIS: %s could not be registered", qPrintable(kObjectPath));
        return false;
    }
    // For process 4321 the second try ends in ".video.instance4321". If both fail, registered_
    // stays true and the destructor still removes the object.
    for (const QString& name : {kName, kName + QStringLiteral(".instance%1").arg(::getpid())}) {
        if (bus_.registerService(name)) {
            busName_ = name;
            qCDebug(lcDesktop, "MPRIS: answering as %s", qPrintable(name));
            return true;
        }
    }
    qCDebug(lcDesktop, "MPRIS: no bus name could be had: %s", qPrintable(bus_.lastError().message()));
    return false;
}

QString MprisService::playbackStatus() const
{
    switch (watch_.state().play) {
    case PlayState::Playing: return QStringLiteral("Playing");
    case PlayState::Paused: return QStringLiteral("Paused");
    case PlayState::Stopped: return QStringLiteral("Stopped");
    }
    return QStringLiteral("Stopped");
}

QVariantMap MprisService::metadata() const
{
    const auto& track = watch_.track();
    if (!track)
        return {};
    const QFileInfo file(track->path);
    QVariantMap m;
    // The serial gives each opened device its own id, even when the same file is opened again, and
    // is valid in an object path where a file name might not be.
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/video/track/%1").arg(track->serial))));
    m.insert(QStringLiteral("xesam:title"), file.fileName());
    // The encoded form is pure ASCII (a space becomes %20), so fromLatin1 loses nothing.
    m.insert(QStringLiteral("xesam:url"), QString::fromLatin1(QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded()));
    // An unknown length is left out rather than sent as 0.
    if (track->lengthUs)
        m.insert(QStringLiteral("mpris:length"), qlonglong(*track->lengthUs));
    return m;
}

void MprisService::sendChanges()
{
    const BarState& now = watch_.state();
    const std::uint64_t track = watch_.track() ? watch_.track()->serial : 0;
    QVariantMap changed;
    if (now.play != sentState_.play)
        changed.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    if (track != sentTrack_)
        changed.insert(QStringLiteral("Metadata"), metadata());
    const auto flag = [&](const char* name, bool value, bool sent) {
        if (value != sent)
            changed.insert(QLatin1String(name), value);
    };
    // When canPlay goes from true to false as canPause goes from false to true, both sides are
    // true and CanPlay is not sent.
    flag("CanPlay", canPlay(now), canPlay(sentState_));
    flag("CanPause", now.canPause, sentState_.canPause);
    flag("CanGoNext", now.canNext, sentState_.canNext);
    flag("CanGoPrevious", now.canPrevious, sentState_.canPrevious);
    // Noted before the early return, so changes made while unregistered are not sent late.
    sentState_ = now;
    sentTrack_ = track;
    if (changed.isEmpty() || !registered_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The standard order is interface, changed values, invalidated names; the last list is empty
    // because the new values are included.
    signal << kPlayerInterface << changed << QStringList();
    bus_.send(signal);
}

void MprisService::raise()
{
    // Calling an empty std::function would throw, so a missing action does nothing.
    if (actions_.raise)
        actions_.raise();
}

void MprisService::ask(Request request)
{
    // Run from the event loop as a click is: the caller has its answer at once, whatever box
    // the command opens.
    QMetaObject::invokeMethod(this, [this, request] { run(request); }, Qt::QueuedConnection);
}

void MprisService::run(Request request)
{
    // Tested when the queued request runs, so a box opened after the request was made stops it
    // too.
    if (QApplication::activeModalWidget()) {
        qCDebug(lcDesktop, "MPRIS: %s ignored while a modal window is shown", requestName(request));
        return;
    }
    if (request == Request::Quit) {
        if (actions_.quit)
            actions_.quit();
        return;
    }
    TMediaPlayer* player = watch_.player();
    if (!player)
        return;
    TMPBtnType button = btPlay;
    switch (request) {
    case Request::Play: button = btPlay; break;
    case Request::Pause: button = btPause; break;
    case Request::PlayPause:
        // The stored state may lag behind a queued refresh. Reading now lets a second PlayPause
        // right after the first see the mode that press left; Paused and Stopped both lead to
        // Play.
        watch_.refresh();
        button = watch_.state().play == PlayState::Playing ? btPause : btPlay;
        break;
    case Request::Stop: button = btStop; break;
    case Request::Next: button = btNext; break;
    case Request::Previous: button = btPrev; break;
    case Request::Quit: return;
    }
    qCDebug(lcDesktop, "MPRIS: %s presses %s", requestName(request), buttonName(button));
    // Not inside one of our event handlers: an error of the command goes to the application's
    // dispatch point from here, as a click's would.
    if (!dispatchHandlerError) {
        player->pressButton(button);
        return;
    }
    // Qt's event loop does not support exceptions passing through it, so the error is caught here
    // and handed over.
    try {
        player->pressButton(button);
    } catch (...) {
        dispatchHandlerError(std::current_exception());
    }
}

}  // namespace desktop
