// The media thread of one open device, and the device's facade to its background work. The
// media thread owns the device's play reader (MediaReader) and its sound output; it opens the
// file, positions exactly on request, and between requests decodes ahead into a small queue of
// converted pictures and into the sound output.
//
// Two background objects work beside it, each with a thread and a reader of its own at low
// priority: LastPictureSearch finds the file's last picture right after the open, so that
// going to the end later costs nothing, and PicturePreparer prepares the pictures of the
// likely next moves while the device stands still. A positioning whose picture is ready (or
// about to be, by a pass under way) shows it at once and leaves the play reader where it was.
// BackgroundTurns lets one of them decode at a time, and a device standing still lets its
// play decoder go while they work: the play reader is positioned again once they are idle,
// and the worker says so (PlayReady). A play that comes first positions it like a jump.
//
// Threads: start() starts the media thread and stop() aborts all three and waits for them,
// but only until a deadline: a thread stuck in a read that never returns is let go, and each
// thread owns what it touches with the device (shared ownership), so that stays alive until
// it ends; once let go they post nothing and read no clock. Every public member is called by
// the GUI thread. Results travel back through a mailbox: the worker appends a message and,
// when the mailbox was empty, posts one wake event to the device QObject. Everything carries
// the serial of the request it answers, so the device can drop what a newer request made
// stale. The worker never waits for the GUI thread.
//
// Locks: mutex_ guards what the GUI thread and the media thread share here; each background
// object has its own lock for its own state, and BackgroundTurns one for the shared facts.
// They nest only in the order worker, background object, turns.
#pragma once

#include "ffmpeg/Frame.h"
#include "MediaError.h"
#include "MediaInfo.h"

#include <QEvent>
#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QObject;

namespace media {

class AudioOutput;
class BackgroundTurns;
class LastPictureSearch;
class MediaReader;
class PicturePreparer;
class PlayClock;
class WorkerLife;

struct Picture {
    QImage image;
    std::int64_t slot = 0;
    std::uint64_t serial = 0;
};

struct WorkerMessage {
    enum class Kind {
        Probed,      // info: the file is readable; its first picture is on its way
        Opened,      // info, picture of slot 0
        OpenFailed,  // error
        Positioned,  // serial, picture, slot; prepared: the play reader was left where it was
        PlayReady,   // serial: the play reader stands where the device stands
        VideoEnded,  // serial: no more pictures will come
        Failed,      // serial, error: reading broke off
        UntimedDone, // serial, count of pictures converted
    };
    Kind kind = Kind::Failed;
    std::uint64_t serial = 0;
    MediaError error;
    MediaInfo info;
    QImage picture;
    std::int64_t slot = 0;
    bool prepared = false;
};

class MediaWorker : public std::enable_shared_from_this<MediaWorker> {
public:
    static QEvent::Type wakeEventType();

    // `soundName` names the sound stream; `sound` false keeps the device silent (untimed
    // runs, tests).
    MediaWorker(std::string path, QObject* wakeTarget, PlayClock* clock, std::string soundName, bool sound);
    ~MediaWorker();

    void start();
    // Ends the threads; true when they ended by the deadline, false when they were let go.
    // After it the worker no longer touches the wake target or the clock.
    bool stop(std::chrono::steady_clock::time_point deadline);

    MediaWorker(const MediaWorker&) = delete;
    MediaWorker& operator=(const MediaWorker&) = delete;

    // The newest request wins; an older one still running is cut short. `mayUsePrepared`: a
    // prepared picture may answer it (not for a play, which needs the play reader there).
    void seek(std::uint64_t serial, std::int64_t slot, bool mayUsePrepared = false);
    // The device stands still at `position` and moves by `step` pictures: prepare the
    // pictures of its likely next moves. Pictures prepared for other moves are dropped.
    // The play reader lets its decoder go meanwhile, and PlayReady (with `serial`) follows once
    // it stands at `position` again.
    void prepareAround(std::uint64_t serial, std::int64_t position, std::int64_t step);
    // The device plays: drop every prepared picture and the preparing reader.
    void stopPreparing();
    std::vector<std::int64_t> preparedSlots() const;
    bool preparingDecoderOpen() const;
    bool playDecoderOpen() const { return playHeld_.load(); }
    // Decodes and converts every picture after `from`, where the device stands, to the end,
    // without clock and sound.
    void runUntimed(std::uint64_t serial, std::int64_t from);

    std::vector<WorkerMessage> takeMessages();
    // Blocks until a message is waiting or the deadline passes.
    bool waitForMessage(std::chrono::steady_clock::time_point deadline);

    // Decoded pictures, oldest first.
    bool peek(std::size_t at, Picture* picture);
    void pop();

    // Set once the worker decided about sound (after the open). nullptr: silent.
    bool waitForSoundDecision(std::chrono::steady_clock::time_point deadline);
    AudioOutput* sound() const;
    // Pictures for real-time play are converted no taller than this (0: native size).
    // Until it is set, the worker decodes no pictures ahead.
    void setDisplayHeight(int height);
    std::int64_t droppedEarly() const { return droppedEarly_.load(); }
    // How long the worker has been after its next picture without one coming out of the
    // decoder (zero while it has enough, or the pictures ended). A play whose data went bad
    // shows up here even when every read succeeds.
    std::chrono::steady_clock::duration videoStarvedFor() const;

private:
    void run();
    bool openFile(bool* quick);
    bool refuse(MediaError why);
    void publishSound(AudioOutput* output);
    void chooseSoundOutput(const MediaInfo& info);
    bool wantsVideo(const MediaInfo& info) const;
    bool pumpOnce(const MediaInfo& info);
    bool serveRequest(std::unique_lock<std::mutex>& lock);
    void pumpMedia(const MediaInfo& info, std::unique_lock<std::mutex>& lock);
    void positionWhenIdle(std::unique_lock<std::mutex>& lock);
    void yieldPlayReader(std::uint64_t serial, std::int64_t slot);
    void readFailed();
    void endSound();
    void post(WorkerMessage message);
    void postPlayReady(std::uint64_t serial);
    void dropQueued();
    bool position(std::uint64_t serial, std::int64_t slot, bool announce);
    bool showPrepared(std::uint64_t serial, std::int64_t target);
    void positionDeferred();
    void untimed(std::uint64_t serial);
    void produceVideo();
    void queuePicture(const AVFrame* frame, std::int64_t slot);
    void videoFinished(const MediaInfo& info);
    void setStarved(bool starved);
    void writeSound();
    void adoptLastPicture(std::uint64_t serial, bool wait);
    // While one lives, the media thread works on a request: background decoding steps aside.
    class Busy {
    public:
        explicit Busy(BackgroundTurns& turns);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        BackgroundTurns& turns_;
    };

    std::string path_;
    std::shared_ptr<WorkerLife> life_;
    std::shared_ptr<BackgroundTurns> turns_;
    std::shared_ptr<LastPictureSearch> search_;
    std::shared_ptr<PicturePreparer> preparer_;
    QObject* target_;   // under mutex_; nullptr once stopped
    PlayClock* clock_;  // under mutex_; nullptr once stopped
    std::string soundName_;
    bool soundWanted_;

    // Media thread only.
    std::unique_ptr<MediaReader> reader_;
    std::unique_ptr<AudioOutput> sound_;
    std::vector<float> soundPending_;
    std::size_t soundOffset_ = 0;
    bool videoEnded_ = false;
    bool soundEnded_ = false;
    std::atomic<bool> playHeld_{false};    // the play decoder is open (written here only)
    std::uint64_t producing_ = 0;          // serial the produced pictures belong to
    FramePtr passedOver_;                  // the latest picture dropped as late
    std::int64_t passedOverSlot_ = 0;
    std::int64_t lastSlot_ = -1;           // the newest picture's slot

    // Guards what the GUI thread and the media thread share: the requests, the mailbox and the
    // queue of pictures, and the members below up to the atomics.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable mailboxSignal_;
    std::deque<Picture> pictures_;
    std::vector<WorkerMessage> mailbox_;
    bool seekRequested_ = false;
    std::uint64_t seekSerial_ = 0;
    std::int64_t seekSlot_ = 0;
    bool seekMayUsePrepared_ = false;
    std::int64_t length_ = 0;            // the file's length, once open
    bool untimedRequested_ = false;
    std::uint64_t untimedSerial_ = 0;
    std::int64_t untimedFrom_ = 0;
    bool yieldRequested_ = false;        // the device stands still: the play reader may go
    std::uint64_t yieldSerial_ = 0;
    std::int64_t yieldSlot_ = 0;
    bool soundDecided_ = false;
    AudioOutput* soundPublished_ = nullptr;
    bool trimAfterRefill_ = false;       // the device plays: give memory back once
    bool deferredPending_ = false;       // the play reader still has to follow the device
    std::uint64_t deferredSerial_ = 0;
    std::int64_t deferredSlot_ = 0;

    std::atomic<std::uint64_t> newestSerial_{0};
    std::atomic<std::int64_t> droppedEarly_{0};
    std::atomic<int> displayHeight_{0};
    std::atomic<std::int64_t> starvedSinceNs_{0};  // steady clock; 0: not starved
    std::thread thread_;
};

}  // namespace media
