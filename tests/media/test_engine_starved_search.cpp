// The background search for the last picture runs at low priority, so a busy machine can
// starve it. Going to the end must not wait on such a search: the seek arrives at the last
// picture all the same, well within the layer's wait cap, and closing lets the held search
// go.
#include "EngineTestKit.h"
#include "WorkerSeam.h"

#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace enginetest;
using testavi::AviRecipe;

namespace {

// Holds the search where it starts until released, as a starved thread would wait for
// processor time.
class Hold {
public:
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++held_;
        signal_.notify_all();
        signal_.wait(lock, [this] { return released_; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        signal_.notify_all();
    }
    int held() const
    {
        std::lock_guard lock(mutex_);
        return held_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable signal_;
    bool released_ = false;
    int held_ = 0;
};

}  // namespace

class EngineStarvedSearchTest : public QObject {
    Q_OBJECT

private slots:
    void seekToEndDoesNotWaitForAStarvedSearch()
    {
        QTemporaryDir dir;
        AviRecipe recipe;
        recipe.videoCodec = "mpeg4";
        recipe.frames = 60;
        recipe.gop = 30;
        recipe.bframes = 2;
        probe::setSilent(true);
        const int threadsBefore = seam::liveWorkerThreads();
        const auto hold = std::make_shared<Hold>();
        seam::setTailStall([hold] { hold->pass(); });
        const MCIDEVICEID id = openMade(dir, QStringLiteral("starved.avi"), recipe);
        if (id == 0) {
            hold->release();
            seam::setTailStall({});
            return;
        }
        QTRY_COMPARE(hold->held(), 1);

        const MCIERROR result = layer().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0);
        const int shown = shownNumber(id);
        const std::uint32_t position = status(id, MCI_STATUS_POSITION);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        hold->release();
        seam::setTailStall({});
        QTRY_COMPARE(seam::liveWorkerThreads(), threadsBefore);

        QCOMPARE(result, MCIERR_NO_ERROR);
        QCOMPARE(position, std::uint32_t(recipe.frames));
        QCOMPARE(shown, recipe.frames - 1);
    }
};

QTEST_MAIN(EngineStarvedSearchTest)
#include "test_engine_starved_search.moc"
