// The player's engine as it loads it: the shared library built beside the program, loaded on
// its own thread. Before the load nothing waits; an open waits for it and then plays, and the
// notices the loaded engine posts are the ones the program's controls recognise. A library
// that is not there, or is not the engine, refuses opens with a Danish text and nothing else.
#include "engine/EngineLoader.h"
#include "EngineTestKit.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;
using testavi::AviRecipe;

namespace {

constexpr int kPlayTimeout = 10000;

MCIERROR openWith(MciLayer& loader, const QString& path, QObject* callback, MCIDEVICEID* id)
{
    MciOpenParams params;
    params.element = path.toStdString();
    return loader.open(MCI_WAIT | MCI_OPEN_ELEMENT, params, callback, id);
}

}  // namespace

class EngineLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void nothingWaitsBeforeTheLoad()
    {
        EngineLoader loader(VIDEO_ENGINE_MODULE);
        std::uint32_t value = 7;
        QCOMPARE(loader.status(1, MCI_STATUS_ITEM, MCI_STATUS_MODE, 0, &value), MCIERR_INVALID_DEVICE_ID);
        QCOMPARE(loader.play(1, MCI_NOTIFY, nullptr, 0, 0), MCIERR_INVALID_DEVICE_ID);
        QCOMPARE(loader.close(1, MCI_WAIT, nullptr), MCIERR_INVALID_DEVICE_ID);
        QVERIFY(!loader.engineReady());
    }

    void openWaitsForTheLoadAndPlays()
    {
        AviRecipe recipe;
        recipe.frames = 10;
        const QString path = makeFile(dir_, "short.avi", recipe);
        if (path.isEmpty())
            return;
        EngineLoader loader(VIDEO_ENGINE_MODULE);
        loader.startLoading();
        NoticeLog log;
        MCIDEVICEID id = 0;
        QCOMPARE(openWith(loader, path, &log, &id), MCIERR_NO_ERROR);
        QVERIFY(loader.engineReady());
        std::uint32_t length = 0;
        QCOMPARE(loader.status(id, MCI_STATUS_ITEM, MCI_STATUS_LENGTH, 0, &length), MCIERR_NO_ERROR);
        QCOMPARE(length, 10u);
        QCOMPARE(loader.play(id, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QTRY_COMPARE_WITH_TIMEOUT(log.notices.size(), std::size_t(1), kPlayTimeout);
        QCOMPARE(log.notices.front(), std::make_pair(id, MCI_NOTIFY_SUCCESSFUL));
        QCOMPARE(loader.close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        QCOMPARE(loader.status(id, MCI_STATUS_ITEM, MCI_STATUS_MODE, 0, &length), MCIERR_INVALID_DEVICE_ID);
    }

    void noEngineRefusesOpens_data()
    {
        QTest::addColumn<QString>("library");
        QTest::newRow("missing") << dir_.filePath("nowhere/libvideo-engine.so");
        QTest::newRow("not a library") << dir_.filePath("text.so");
        QTest::newRow("a library without the entry") << QString(VIDEO_OTHER_LIBRARY);
    }

    void noEngineRefusesOpens()
    {
        QFETCH(QString, library);
        QFile text(dir_.filePath("text.so"));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("no engine here\n") > 0);
        text.close();

        EngineLoader loader(library.toStdString());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^the playing engine could not be loaded: "));
        MCIDEVICEID id = 0;
        QCOMPARE(openWith(loader, dir_.filePath("any.avi"), nullptr, &id), MCIERR_DEVICE_FAILED);
        QCOMPARE(id, MCIDEVICEID(0));
        const auto said = loader.errorText(MCIERR_DEVICE_FAILED);
        QVERIFY(said);
        QVERIFY2(QString::fromStdString(*said).startsWith("Programmets afspilningsdel kunne ikke indlæses ("),
                 said->c_str());
        // Asked again, the answer stands without a second attempt or warning.
        QCOMPARE(openWith(loader, dir_.filePath("any.avi"), nullptr, &id), MCIERR_DEVICE_FAILED);
        std::uint32_t value = 0;
        QCOMPARE(loader.status(1, MCI_STATUS_ITEM, MCI_STATUS_MODE, 0, &value), MCIERR_INVALID_DEVICE_ID);
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(EngineLoaderTest)
#include "test_engine_loader.moc"
