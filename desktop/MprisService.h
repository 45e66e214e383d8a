// MprisService: the player as desktops' media controls see it (MPRIS 2: media keys, the panel's
// sound menu, playerctl). It publishes /org/mpris/MediaPlayer2 with the root and player
// interfaces (MprisRootAdaptor, MprisPlayerAdaptor) under org.mpris.MediaPlayer2.video, or
// org.mpris.MediaPlayer2.video.instance<pid> when another player has that name.
//
// What it says follows the bar (PlayerWatch): the status from the device's mode, the file and
// its length, the position read when asked, and Can* from the bar's enabled buttons; each change
// goes out as PropertiesChanged, each jump (Next, Previous, Step, Back) as Seeked.
//
// What it is asked to do goes through the bar's own buttons (TMediaPlayer::pressButton), so the
// enable rules, the commands, the notices and the boxes they bring follow as for a click. A
// request is answered at once and run later from the event loop, as a click is: a box it opens
// never holds up the caller's reply, and an error it raises goes to the application's dispatch
// point. While a modal window (a box, the open-file dialog) is shown, a request does nothing,
// as a click on the blocked window would.
//
// GUI thread only. The service is the object registered on the bus; it does not own the bar.
#pragma once

#include "PlayerWatch.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace desktop {

class MprisPlayerAdaptor;

struct DesktopActions {
    std::function<void()> raise;  // brings the main window (and a box over it) to the front
    std::function<void()> quit;   // ends as the window's close button does
};

class MprisService : public QObject {
    Q_OBJECT
public:
    MprisService(const QDBusConnection& bus, PlayerWatch& watch, DesktopActions actions, QObject* parent = nullptr);
    ~MprisService() override;

    // Registers the object and takes a bus name; false when neither could be had.
    bool publish();
    // The name taken; empty before publish() or when it failed.
    QString busName() const { return busName_; }

    // --- what the adaptors read
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong positionUs() const { return watch_.positionUs(); }
    const BarState& state() const { return watch_.state(); }
    // CanPlay says whether Play or PlayPause can start playback; MPRIS wants it true while a
    // film plays too, where PlayPause presses Pause (clients skip PlayPause when it is false).
    // So: the Play button or the Pause button is on offer.
    static bool canPlay(const BarState& s) { return s.canPlay || s.canPause; }

    // --- what the adaptors ask
    enum class Request : std::uint8_t { Play, Pause, PlayPause, Stop, Next, Previous, Quit };
    void ask(Request request);
    void raise();

private:
    void run(Request request);
    void sendChanges();

    QDBusConnection bus_;
    PlayerWatch& watch_;
    DesktopActions actions_;
    MprisPlayerAdaptor* player_ = nullptr;
    QString busName_;
    bool registered_ = false;
    BarState sentState_;
    std::uint64_t sentTrack_ = 0;
};

}  // namespace desktop
