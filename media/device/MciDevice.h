// One open device: the state machine the layer's commands drive (mode, position, length,
// the pending notice, the serial of the newest positioning request), the presenter that
// shows decoded pictures when the clock says they are due, and the device's video window.
//
// Threads: GUI thread only. The device owns its MediaWorker (the media thread) and its
// VideoWindow; the worker reports through a mailbox the device drains on a posted wake
// event, while a command waits, and on each presenter tick. Notices are always posted.
//
// Wait cap: no command keeps the GUI thread longer than about ten seconds in all, whatever the
// media thread does. A worker that let a wait run out is taken as stuck: later commands do
// not wait for it again until it answers, and closing lets a stuck thread go. playUntimed(),
// which only the tests and the bench call, is the exception: it keeps the GUI thread until the
// whole file has been decoded, however long that takes.
#pragma once

#include "device/DeviceMode.h"
#include "MciLayer.h"
#include "MediaError.h"
#include "MediaInfo.h"
#include "device/PendingNotice.h"
#include "device/PlayClock.h"
#include "window/VideoWindow.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {

class AudioOutput;
class DeviceAccess;
class MediaWorker;
struct WorkerMessage;

class MciDevice : public QObject {
    Q_OBJECT
public:
    using Mode = DeviceMode;

    MciDevice(MCIDEVICEID id, const std::string& path, bool sound);
    ~MciDevice() override;

    // Waits for the media thread to open the file; an error means the device is unusable.
    // The video window opens beside the window of `opener` (the control that opened it).
    MediaError openWait(std::chrono::steady_clock::duration limit, const QWidget* opener);

    MCIERROR play(std::uint32_t flags, QObject* callback, std::uint32_t from, std::uint32_t to);
    MCIERROR stop(std::uint32_t flags, QObject* callback);
    MCIERROR pause(std::uint32_t flags, QObject* callback);
    MCIERROR resume(std::uint32_t flags, QObject* callback);
    MCIERROR seek(std::uint32_t flags, QObject* callback, std::uint32_t to);
    MCIERROR step(std::uint32_t flags, QObject* callback, std::uint32_t frames);
    MCIERROR setTimeFormat(std::uint32_t flags, QObject* callback, std::uint32_t format);
    void close(std::uint32_t flags, QObject* callback);
    MCIERROR status(std::uint32_t flags, std::uint32_t item, std::uint32_t track, std::uint32_t* value);
    MCIERROR capability(std::uint32_t item, std::uint32_t* value) const;
    // Posts a successful notice for a command that completed at once.
    void acknowledge(std::uint32_t flags, QObject* callback);

    const MediaInfo& info() const { return info_; }

protected:
    bool event(QEvent* event) override;

private:
    // The tests' and the bench's way in (media/testing/).
    friend class DeviceAccess;

    // Plays the file from the position to its end as fast as it decodes, converting every
    // picture as for display, with no clock and no sound.
    bool playUntimed();
    // The output the sound plays on, once the media thread has decided (nullptr: silent).
    AudioOutput* soundOutput() const;
    // What the media thread holds, read for DeviceAccess, which does not see MediaWorker.
    std::int64_t droppedCount() const;
    std::vector<std::int64_t> preparedSlots() const;
    bool preparingDecoderOpen() const;
    bool playDecoderOpen() const;

    void drain();
    void apply(WorkerMessage& message);
    // The positioning of the newest serial has arrived: what waited for it goes on.
    void arrived();
    bool waitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
    MCIERROR waitWhilePlaying(std::chrono::steady_clock::time_point deadline);
    bool settleSeeking(std::chrono::steady_clock::time_point deadline);
    // The answer of a play or pause behind a seek the media thread did not finish in time.
    MCIERROR cutOffBehindStuckSeek(std::uint32_t flags, QObject* callback);
    // Halts the clock, the presenter and the sound, and stops; the waiting command, if any,
    // ends with `notice`.
    void stopWith(std::uint32_t notice);
    bool playing() const { return modeReported(mode_) == MCI_MODE_PLAY; }
    MCIERROR moveTo(std::int64_t target, std::uint32_t flags, QObject* callback);
    void beginSeek(std::int64_t target, bool mayUsePrepared);
    void prepareNextMoves();
    // After a play stopped or paused: prepareNextMoves() a while later, unless the device has
    // moved or played on by then.
    void prepareAfterPlay();
    void startPlayback(std::chrono::steady_clock::time_point deadline);
    void halt();
    void finish();
    void fail();
    void presentDue();
    void rearm(double seconds);
    void showPicture(const QImage& picture);
    void makeWindow(QSize picture);
    void presentWindow();
    void userClosedWindow();
    double secondsOf(std::int64_t position) const;
    void shutDown();

    MCIDEVICEID id_;
    std::string path_;
    MediaInfo info_;
    PlayClock clock_;
    std::shared_ptr<MediaWorker> worker_;
    QPointer<VideoWindow> window_;
    QTimer presenter_;
    QTimer afterPlay_;

    bool stalled_ = false;  // a wait for the worker ran out and it has not answered since
    bool opened_ = false;
    bool openFailed_ = false;
    MediaError openError_;

    Mode mode_ = Mode::Stopped;
    std::int64_t position_ = 0;
    std::int64_t endSlot_ = 0;
    std::int64_t seekTarget_ = 0;
    std::uint64_t serial_ = 0;
    bool clockValid_ = false;  // the clock has run since the last positioning
    bool videoEnded_ = false;
    bool readBroke_ = false;   // reading failed: the next play positions the media thread afresh
    bool soundKnown_ = false;
    bool playReady_ = true;    // false: the play reader is not where the device stands (yet)
    std::int64_t stepGuess_ = 1;  // the step the next moves are prepared for
    std::int64_t preparedShown_ = 0;  // positionings that showed a prepared picture
    QImage picture_;
    PendingNotice notice_;

    bool untimedDone_ = false;
    std::int64_t shown_ = 0;
    std::int64_t dropped_ = 0;
};

}  // namespace media
