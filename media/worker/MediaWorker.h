// The media thread of one open device. It owns every FFmpeg object of the device (through
// MediaReader) and its sound output; it opens the file, positions exactly on request, and
// between requests decodes ahead into a small queue of converted pictures and into the
// sound output.
//
// Threads: start() starts the thread and stop() aborts it and waits for it, but only until a
// deadline: a thread stuck in a read that never returns is let go, and the threads own the
// worker with the device (shared ownership), so whatever they still touch stays alive until
// they end; once let go they post nothing and read no clock. Every public member is called
// by the GUI thread. Results travel back through a mailbox: the
// worker appends a message and, when the mailbox was empty, posts one wake event to the
// device QObject. Everything carries the serial of the request it answers, so the device can
// drop what a newer request made stale. The worker never waits for the GUI thread.
//
// A second thread, at low priority, finds the file's last picture with a reader of its own
// right after the open, so that going to the end later costs nothing: the last picture
// needs its whole keyframe interval decoded. Going to the end while it is on its way waits
// for it only as long as it keeps up; a search starved by a busy machine is given up.
//
// A third thread, also at low priority and with a reader of its own, prepares the pictures of
// the likely next moves while the device stands still (PreparedPictures). A positioning whose
// picture is ready shows it at once and leaves the play reader where it was; the media thread
// positions it once the preparing thread has nothing left to do, and says so (PlayReady). A
// play that comes first positions it like a jump.
//
// The two background threads take turns for one background decoder: the first preparing pass,
// then the search for the last picture, then the rest. A busy media thread lets the search go
// early; a preparing pass under way then ends and lets its decoder go until the search is over.
#pragma once

#include "ffmpeg/Frame.h"
#include "MediaError.h"
#include "MediaInfo.h"
#include "worker/PreparedPictures.h"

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
class MediaReader;
class PlayClock;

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
        PlayReady,   // serial: the play reader stands where that positioning put the device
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
    void prepareAround(std::int64_t position, std::int64_t step);
    // The device plays: drop every prepared picture and the preparing reader.
    void stopPreparing();
    std::vector<std::int64_t> preparedSlots() const;
    bool preparingDecoderOpen() const;
    // Decodes and converts every picture from where the device stands to the end, without
    // clock and sound.
    void runUntimed(std::uint64_t serial);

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
    void readFailed();
    void endSound();
    void threadEnded();
    void post(WorkerMessage message);
    void dropQueued();
    bool position(std::uint64_t serial, std::int64_t slot, bool announce);
    bool showPrepared(std::uint64_t serial, std::int64_t target);
    bool preparerIdle() const;
    void awaitPreparerRelease(std::unique_lock<std::mutex>& lock);
    void positionDeferred();
    void untimed(std::uint64_t serial);
    void produceVideo();
    void queuePicture(const AVFrame* frame, std::int64_t slot);
    void videoFinished(const MediaInfo& info);
    void setStarved(bool starved);
    void writeSound();
    void startTail(const MediaInfo& info);
    void decodeTail(std::int64_t lastSlot, std::pair<std::uint64_t, std::uint64_t> fileId);
    void adoptTail(std::uint64_t serial, bool wait);
    // While one lives, the media thread works on a request and the preparing thread waits.
    class Busy {
    public:
        explicit Busy(MediaWorker& worker);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        MediaWorker& worker_;
    };
    void startPreparing(const MediaInfo& info);
    void prepareLoop(std::pair<std::uint64_t, std::uint64_t> fileId);
    bool preparePass(MediaReader& reader, const std::vector<std::int64_t>& group);
    void publishPrepared(MediaReader& reader, const AVFrame* frame, std::int64_t slot);

    std::string path_;
    QObject* target_;   // under mutex_; nullptr once stopped
    PlayClock* clock_;  // under mutex_; nullptr once stopped
    std::string soundName_;
    bool soundWanted_;

    std::unique_ptr<MediaReader> reader_;  // media thread only
    std::unique_ptr<AudioOutput> sound_;   // written by the media thread
    std::vector<float> soundPending_;      // media thread only
    std::size_t soundOffset_ = 0;
    bool videoEnded_ = false;
    bool soundEnded_ = false;
    std::uint64_t producing_ = 0;          // serial the produced pictures belong to
    FramePtr passedOver_;                  // media thread only: the latest picture dropped as late
    std::int64_t passedOverSlot_ = 0;
    std::int64_t lastSlot_ = -1;           // media thread only: the newest picture's slot

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable mailboxSignal_;
    std::deque<Picture> pictures_;
    std::vector<WorkerMessage> mailbox_;
    bool seekRequested_ = false;
    std::uint64_t seekSerial_ = 0;
    std::int64_t seekSlot_ = 0;
    bool seekMayUsePrepared_ = false;
    std::int64_t length_ = 0;            // under mutex_: the file's length, once open
    bool untimedRequested_ = false;
    std::uint64_t untimedSerial_ = 0;
    bool soundDecided_ = false;
    AudioOutput* soundPublished_ = nullptr;

    std::atomic<bool> abort_{false};
    std::atomic<std::uint64_t> newestSerial_{0};
    std::atomic<std::int64_t> droppedEarly_{0};
    std::atomic<int> displayHeight_{0};
    std::atomic<std::int64_t> starvedSinceNs_{0};  // steady clock; 0: not starved
    bool tailRunning_ = false;   // under mutex_
    bool tailDecoding_ = false;  // under mutex_: past its wait for the first pass, decoding
    FramePtr tailPicture_;       // under mutex_: the last picture, until the media thread takes it
    std::int64_t tailSlot_ = 0;  // under mutex_
    std::atomic<std::int64_t> tailProgress_{0};  // pictures the tail thread has decoded
    std::atomic<bool> tailGivenUp_{false};      // the media thread took the tail's work over
    PreparedPictures prepared_;          // under mutex_
    bool preparing_ = false;             // under mutex_: the preparing thread is in a pass
    bool mediaBusy_ = false;             // under mutex_: the media thread works on a request
    bool firstPassDone_ = false;         // under mutex_: the preparing thread's first pass is over
    bool prepareBroken_ = false;         // under mutex_: its reader could not be had
    bool preparerDecoding_ = false;      // under mutex_: its decoder is open
    bool trimAfterRefill_ = false;       // under mutex_: the device plays; give memory back once
    bool deferredPending_ = false;       // under mutex_: the play reader still has to follow
    std::uint64_t deferredSerial_ = 0;   // under mutex_
    std::int64_t deferredSlot_ = 0;      // under mutex_
    int running_ = 0;            // under mutex_: the media thread, the tail and preparing threads
    std::condition_variable finishedSignal_;
    std::thread thread_;
};

}  // namespace media
