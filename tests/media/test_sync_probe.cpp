// The bench's measure of how far pictures reach the screen from their sound, on a generated
// file with a tone played on the run's sound server (skipped without one): every picture it
// counts was shown, the sound is counted from where the play started, and a device that
// plays no sound gives no figures.
#include "testing/BenchHooks.h"
#include "EngineTestKit.h"
#include "testing/SyncProbe.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;
using media::bench::SyncProbe;
using testavi::AviRecipe;

namespace {

AviRecipe toneRecipe()
{
    AviRecipe recipe;
    recipe.videoCodec = "mjpeg";
    recipe.frames = 60;
    recipe.audioCodec = "pcm_s16le";
    recipe.sampleRate = 48000;
    recipe.toneHz = 440.0;
    return recipe;
}

MCIDEVICEID openWithSound(const QTemporaryDir& dir, bool sound)
{
    probe::setSilent(!sound);
    const MCIDEVICEID id = openMade(dir, QStringLiteral("tone.avi"), toneRecipe());
    probe::setSilent(true);
    return id;
}

}  // namespace

class SyncProbeTest : public QObject {
    Q_OBJECT

private slots:
    void countsShownPicturesFromWherePlayStarts_data()
    {
        QTest::addColumn<int>("from");
        QTest::newRow("from the start") << 0;
        // Counted from the start instead, the sound would seem 1.6 s behind.
        QTest::newRow("from the middle") << 40;
    }

    void countsShownPicturesFromWherePlayStarts()
    {
        QFETCH(int, from);
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("no sound server for this run");
        QTemporaryDir dir;
        const MCIDEVICEID id = openWithSound(dir, true);
        if (id == 0)
            return;
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, std::uint32_t(from)), MCIERR_NO_ERROR);
        const std::int64_t shownBefore = media::bench::stats(id).shown;
        const SyncProbe sync(id);
        QCOMPARE(layer().play(id, MCI_WAIT, nullptr, 0, 0), MCIERR_NO_ERROR);
        const std::int64_t shown = media::bench::stats(id).shown - shownBefore;
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);

        const auto& offsets = sync.offsets();
        QVERIFY2(offsets.count() > 0, "no picture was measured");
        QVERIFY2(offsets.count() <= shown, qPrintable(QString("%1 measured, %2 shown").arg(offsets.count()).arg(shown)));
        QVERIFY(offsets.meanMs() && offsets.maxAbsMs());
        // Far wider than any play is off, far narrower than the error of a wrong start.
        QVERIFY2(std::abs(*offsets.meanMs()) < 500.0, qPrintable(QString::number(*offsets.meanMs())));
    }

    void silentDeviceGivesNoFigures()
    {
        QTemporaryDir dir;
        const MCIDEVICEID id = openWithSound(dir, false);
        if (id == 0)
            return;
        const SyncProbe sync(id);
        QCOMPARE(layer().play(id, MCI_WAIT, nullptr, 0, 0), MCIERR_NO_ERROR);
        QVERIFY(media::bench::stats(id).shown > 0);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        QCOMPARE(sync.offsets().count(), 0);
        QVERIFY(!sync.offsets().meanMs());
    }
};

QTEST_MAIN(SyncProbeTest)
#include "test_sync_probe.moc"
