// PlayerWatch: what the desktop is told about the transport bar, kept current. It listens to
// the bar's stateChanged() and PostClick(), and once the event loop gets to it (so a burst of
// changes during one click is read once, after the click's command and auto-enable are done)
// reads the device's mode and the buttons on offer, and, per opened device, the file and its
// time base.
//
// The device is read through the media layer directly, never through the bar's queries: those
// keep their result in the bar's Error(), which a reading from outside must not disturb.
//
// GUI thread only. The watch does not own the bar; a bar destroyed first counts as closed.
#pragma once

#include "TMediaPlayer.h"

#include <MciLayer.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

namespace desktop {

enum class PlayState : std::uint8_t { Stopped, Playing, Paused };

// The state a desktop shows: no device reads as stopped with nothing on offer.
struct BarState {
    media::MCIDEVICEID device = 0;
    PlayState play = PlayState::Stopped;
    bool canPlay = false;
    bool canPause = false;
    bool canNext = false;
    bool canPrevious = false;

    friend bool operator==(const BarState&, const BarState&) = default;
};

// The file an opened device plays and how its positions turn into time.
struct TrackInfo {
    std::uint64_t serial = 0;  // counts the devices the watch has seen, from 1
    QString path;
    std::optional<std::int64_t> lengthUs;
    // Nanoseconds per position unit (a frame's duration, or 10^6 for milliseconds); nullopt when
    // the device's time format is neither or its frame rate is unknown.
    std::optional<std::int64_t> nanosecondsPerUnit;
};

class PlayerWatch : public QObject {
    Q_OBJECT
public:
    explicit PlayerWatch(TMediaPlayer* player, QObject* parent = nullptr);

    TMediaPlayer* player() const { return player_; }
    const BarState& state() const { return state_; }
    // The file of the open device; nullopt when none is open.
    const std::optional<TrackInfo>& track() const { return track_; }
    // Where the open device is, in microseconds; 0 with no device or an unknown time base.
    std::int64_t positionUs() const;

    // Reads the bar now rather than when the event loop gets to it.
    void refresh();

signals:
    // The state or the track differs from what the last signal reported.
    void changed();
    // A Next, Previous, Step or Back command has moved the device (after changed(), if any).
    void jumped();

private:
    void schedule();
    BarState readState() const;
    TrackInfo readTrack(media::MCIDEVICEID device);

    QPointer<TMediaPlayer> player_;
    BarState state_;
    std::optional<TrackInfo> track_;
    std::uint64_t tracksSeen_ = 0;
    bool scheduled_ = false;
    bool jumpPending_ = false;
};

}  // namespace desktop
