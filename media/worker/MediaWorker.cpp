#include "worker/MediaWorker.h"

#include "audio/AudioOutput.h"
#include "ffmpeg/MediaReader.h"
#include "worker/BackgroundTurns.h"
#include "worker/LastPictureSearch.h"
#include "worker/PicturePreparer.h"
#include "worker/PreparedPictures.h"
#include "worker/WorkerLife.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace media {

QEvent::Type MediaWorker::wakeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

MediaWorker::MediaWorker(std::string path, QObject* wakeTarget, PlayClock* clock, std::string soundName, bool sound)
    : path_(std::move(path)),
      life_(std::make_shared<WorkerLife>()),
      turns_(std::make_shared<BackgroundTurns>()),
      search_(std::make_shared<LastPictureSearch>(path_, life_, turns_)),
      preparer_(std::make_shared<PicturePreparer>(path_, life_, turns_)),
      target_(wakeTarget),
      clock_(clock),
      soundName_(std::move(soundName)),
      soundWanted_(sound)
{
}

void MediaWorker::start()
{
    // Weak: the turns outlive the worker in the hands of a background thread let go.
    turns_->addWaker([worker = weak_from_this()] {
        if (const auto self = worker.lock()) {
            { std::lock_guard lock(self->mutex_); }
            self->wake_.notify_all();
        }
    });
    turns_->addWaker([search = std::weak_ptr<LastPictureSearch>(search_)] {
        if (const auto self = search.lock())
            self->wake();
    });
    turns_->addWaker([preparer = std::weak_ptr<PicturePreparer>(preparer_)] {
        if (const auto self = preparer.lock())
            self->wake();
    });
    life_->threadStarting();
    thread_ = std::thread([self = shared_from_this()] {
        self->run();
        self->life_->threadEnded();
    });
}

bool MediaWorker::stop(std::chrono::steady_clock::time_point deadline)
{
    {
        std::lock_guard lock(mutex_);
        life_->abort();
        target_ = nullptr;
        clock_ = nullptr;
    }
    wake_.notify_all();
    turns_->wakeAll();
    const bool ended = life_->waitEnded(deadline);
    if (!thread_.joinable())
        return ended;
    if (ended)
        thread_.join();
    else
        thread_.detach();  // it holds its own share of this worker
    return ended;
}

MediaWorker::~MediaWorker()
{
    // After stop() the thread was joined or let go. Without stop() this runs on the media
    // thread itself, whose share was the last, and it cannot join itself.
    if (thread_.joinable())
        thread_.detach();
}

void MediaWorker::setDisplayHeight(int height)
{
    {
        std::lock_guard lock(mutex_);
        displayHeight_.store(height);
    }
    // Prepared pictures are made again at the new size.
    preparer_->setHeight(height);
    search_->setHeight(height);
    wake_.notify_all();
}

void MediaWorker::seek(std::uint64_t serial, std::int64_t slot, bool mayUsePrepared)
{
    {
        std::lock_guard lock(mutex_);
        seekRequested_ = true;
        seekSerial_ = serial;
        seekSlot_ = slot;
        seekMayUsePrepared_ = mayUsePrepared;
        deferredPending_ = false;
        yieldRequested_ = false;
        newestSerial_.store(serial);
        pictures_.clear();
    }
    wake_.notify_all();
    // A wait for the last picture or a prepared one for an older request ends. Whether the play
    // decoder is to yield stays as it is: the standing still that follows says so again, and
    // the preparing must not start in between beside the decoder this request opens.
    search_->wake();
    preparer_->wake();
}

void MediaWorker::prepareAround(std::uint64_t serial, std::int64_t position, std::int64_t step)
{
    // Said before the request, so that the preparing does not start in between and find the
    // play decoder still open.
    turns_->setPlayYielding(true);
    std::int64_t length = 0;
    {
        std::lock_guard lock(mutex_);
        length = length_;
    }
    std::vector<std::int64_t> targets = PreparedPictures::targetsAround(position, step, length);
    // Standing at the end: the search for the last picture may have made some on its way.
    std::vector<KeptPicture> made = search_->takeNearEnd(targets);
    // Wanted before the request: the media thread decides by what is wanted whether its play
    // decoder goes, and one kept for an old wish would sit beside the preparing's.
    preparer_->want(std::move(targets), std::move(made));
    {
        std::lock_guard lock(mutex_);
        trimAfterRefill_ = false;
        yieldRequested_ = true;
        yieldSerial_ = serial;
        yieldSlot_ = position;
    }
    wake_.notify_all();
}

void MediaWorker::stopPreparing()
{
    {
        std::lock_guard lock(mutex_);
        trimAfterRefill_ = true;
    }
    preparer_->clear();
    search_->dropNearEnd();
    wake_.notify_all();
}

std::vector<std::int64_t> MediaWorker::preparedSlots() const { return preparer_->readySlots(); }

bool MediaWorker::preparingDecoderOpen() const { return preparer_->decoderOpen(); }

void MediaWorker::runUntimed(std::uint64_t serial, std::int64_t from)
{
    {
        std::lock_guard lock(mutex_);
        untimedRequested_ = true;
        untimedSerial_ = serial;
        untimedFrom_ = from;
        yieldRequested_ = false;
        newestSerial_.store(serial);
        pictures_.clear();
    }
    wake_.notify_all();
}

std::vector<WorkerMessage> MediaWorker::takeMessages()
{
    std::lock_guard lock(mutex_);
    std::vector<WorkerMessage> taken;
    taken.swap(mailbox_);
    return taken;
}

bool MediaWorker::waitForMessage(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return mailboxSignal_.wait_until(lock, deadline, [this] { return !mailbox_.empty(); });
}

bool MediaWorker::peek(std::size_t at, Picture* picture)
{
    std::lock_guard lock(mutex_);
    if (at >= pictures_.size())
        return false;
    *picture = pictures_[at];
    return true;
}

void MediaWorker::pop()
{
    {
        std::lock_guard lock(mutex_);
        if (!pictures_.empty())
            pictures_.pop_front();
    }
    wake_.notify_all();
}

bool MediaWorker::waitForSoundDecision(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return mailboxSignal_.wait_until(lock, deadline, [this] { return soundDecided_; });
}

std::chrono::steady_clock::duration MediaWorker::videoStarvedFor() const
{
    const std::int64_t since = starvedSinceNs_.load();
    if (since == 0)
        return {};
    const std::chrono::steady_clock::time_point start{std::chrono::nanoseconds(since)};
    return std::max(std::chrono::steady_clock::duration{}, std::chrono::steady_clock::now() - start);
}

void MediaWorker::setStarved(bool starved)
{
    if (!starved) {
        starvedSinceNs_.store(0);
        return;
    }
    if (starvedSinceNs_.load() != 0)
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    starvedSinceNs_.store(std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

AudioOutput* MediaWorker::sound() const
{
    std::lock_guard lock(mutex_);
    return soundPublished_;
}

void MediaWorker::post(WorkerMessage message)
{
    {
        std::lock_guard lock(mutex_);
        const bool wasEmpty = mailbox_.empty();
        mailbox_.push_back(std::move(message));
        // The device clears the target (under this lock) in stop(), before it goes.
        if (wasEmpty && target_)
            QCoreApplication::postEvent(target_, new QEvent(wakeEventType()));
    }
    mailboxSignal_.notify_all();
}

}  // namespace media
