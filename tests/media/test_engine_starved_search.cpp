// The background search for the last picture runs at low priority, so a busy machine can
// starve it. Going to the end must not wait on such a search: the seek arrives at the last
// picture all the same, well within the layer's wait cap, and closing lets the held search
// go.
#include "EngineTestKit.h"
#include "ThreadGate.h"
#include "worker/WorkerSeam.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace enginetest;
using testavi::AviRecipe;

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
        // Held where it starts, as a starved thread waits for processor time.
        const auto hold = std::make_shared<ThreadGate>();
        hold->close();
        seam::setTailStall([hold] { hold->pass(); });
        const MCIDEVICEID id = openMade(dir, QStringLiteral("starved.avi"), recipe);
        if (id == 0) {
            hold->open();
            seam::setTailStall({});
            return;
        }
        QTRY_COMPARE(hold->held(), 1);

        const MCIERROR result = layer().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0);
        const int shown = shownNumber(id);
        const std::uint32_t position = status(id, MCI_STATUS_POSITION);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        hold->open();
        seam::setTailStall({});
        QTRY_COMPARE(seam::liveWorkerThreads(), threadsBefore);

        QCOMPARE(result, MCIERR_NO_ERROR);
        QCOMPARE(position, std::uint32_t(recipe.frames));
        QCOMPARE(shown, recipe.frames - 1);
    }
};

QTEST_MAIN(EngineStarvedSearchTest)
#include "test_engine_starved_search.moc"
