// Opening with the real engine: which device a file gets and what it reports, and every way
// an open is refused, each with its code and a Danish text that says why. The safety cases
// prove that the engine reads only the regular file it was given: a FIFO or device never
// hangs it, and a playlist or script named .avi never makes it read the files it names.
#include "testing/BenchHooks.h"
#include "AviBytes.h"
#include "EngineTestKit.h"
#include "window/VideoWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

using namespace enginetest;
using namespace testavi;

namespace {

// The file with its picture format's tag replaced, in the stream header and in the picture
// header both; empty when it has neither header.
QByteArray withPictureTag(QByteArray bytes, const QByteArray& tag)
{
    const AviChunk strh = firstChunk(bytes, "strh");
    const AviChunk strf = firstChunk(bytes, "strf");
    if (strh.at < 0 || strf.at < 0)
        return {};
    bytes.replace(strh.data() + 4, 4, tag);
    bytes.replace(strf.data() + 16, 4, tag);
    return bytes;
}

// What a damaged copy the engine opened holds besides its length and a seek to its end.
enum OpenedCopy {
    EndShowsLast = 1,  // the end is where the pictures end, and shows the last of them
    MiddleShows = 2,   // a seek to the middle of what is there shows that picture
    PlaysThrough = 4,  // it plays to its end and stops, and a picture near the start shows
};

// Watches a file for any open or read while it lives.
class AccessWatch {
public:
    explicit AccessWatch(const QString& path)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            watch_ = inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~AccessWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool valid() const { return fd_ >= 0 && watch_ >= 0; }
    bool touched() const
    {
        char buffer[4096];
        return ::read(fd_, buffer, sizeof buffer) > 0;
    }

private:
    int fd_ = -1;
    int watch_ = -1;
};

}  // namespace

class EngineOpenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        probe::setSilent(true);
        AviRecipe recipe;
        recipe.videoCodec = "mjpeg";
        recipe.frames = 30;
        recipe.audioCodec = "pcm_s16le";
        good_ = dir_.filePath("good.avi");
        QString error;
        QVERIFY2(testavi::makeAvi(good_, recipe, &error), qPrintable(error));
    }

    void videoDevice()
    {
        NoticeLog log;
        MciOpenParams params;
        params.element = good_.toStdString();
        MCIDEVICEID id = 0;
        QCOMPARE(layer().open(MCI_WAIT | MCI_NOTIFY | MCI_OPEN_ELEMENT, params, &log, &id), MCIERR_NO_ERROR);
        QVERIFY(id != 0);
        QVERIFY2(log.notices.empty(), "a notice must not arrive inside the call");
        deliverPosted();
        QCOMPARE(log.values(), std::vector<std::uint32_t>{MCI_NOTIFY_SUCCESSFUL});
        QCOMPARE(log.notices.front().first, id);

        QCOMPARE(capability(id, MCI_GETDEVCAPS_DEVICE_TYPE), MCI_DEVTYPE_DIGITAL_VIDEO);
        QCOMPARE(capability(id, MCI_GETDEVCAPS_CAN_PLAY), 1u);
        QCOMPARE(capability(id, MCI_GETDEVCAPS_HAS_VIDEO), 1u);
        QCOMPARE(capability(id, MCI_GETDEVCAPS_HAS_AUDIO), 1u);
        QCOMPARE(capability(id, MCI_GETDEVCAPS_CAN_RECORD), 0u);
        QCOMPARE(capability(id, MCI_GETDEVCAPS_CAN_EJECT), 0u);
        QCOMPARE(status(id, MCI_STATUS_TIME_FORMAT), MCI_FORMAT_FRAMES);
        QCOMPARE(status(id, MCI_STATUS_LENGTH), 30u);
        QCOMPARE(status(id, MCI_DGV_STATUS_FRAME_RATE), 25000u);
        QCOMPARE(status(id, MCI_STATUS_NUMBER_OF_TRACKS), 1u);
        std::uint32_t trackStart = 99;
        QCOMPARE(layer().status(id, MCI_STATUS_ITEM | MCI_TRACK, MCI_STATUS_POSITION, 1, &trackStart), MCIERR_NO_ERROR);
        QCOMPARE(trackStart, 0u);
        QCOMPARE(shownNumber(id), 0);

        // What the device cannot do is refused up front and posts nothing.
        QCOMPARE(layer().record(id, MCI_NOTIFY, &log, 0, 0), MCIERR_CANNOT_RECORD);
        QCOMPARE(layer().set(id, MCI_WAIT | MCI_NOTIFY | MCI_SET_DOOR_OPEN, &log, 0), MCIERR_CANNOT_EJECT);
        QCOMPARE(layer().set(id, MCI_WAIT | MCI_NOTIFY | MCI_SET_TIME_FORMAT, &log, MCI_FORMAT_TMSF),
                 MCIERR_UNSUPPORTED_FUNCTION);
        QCOMPARE(layer().play(id, MCI_NOTIFY | MCI_FROM, &log, 31, 0), MCIERR_OUTOFRANGE);
        deliverPosted();
        QCOMPARE(log.notices.size(), std::size_t(1));
        QVERIFY(layer().errorText(MCIERR_CANNOT_RECORD).has_value());
        QVERIFY(layer().errorText(MCIERR_CANNOT_EJECT).has_value());

        // A second device of the same file is independent.
        MCIDEVICEID other = 0;
        QCOMPARE(openFile(good_, &other), MCIERR_NO_ERROR);
        QVERIFY(other != 0 && other != id);
        QCOMPARE(layer().seek(other, MCI_WAIT | MCI_TO, nullptr, 17), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), 0u);
        QCOMPARE(status(other, MCI_STATUS_POSITION), 17u);

        QCOMPARE(layer().close(id, MCI_WAIT | MCI_NOTIFY, &log), MCIERR_NO_ERROR);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_INVALID_DEVICE_ID);
        QCOMPARE(layer().play(id, MCI_NOTIFY, &log, 0, 0), MCIERR_INVALID_DEVICE_ID);
        std::uint32_t value = 0;
        QCOMPARE(layer().status(id, MCI_STATUS_ITEM, MCI_STATUS_MODE, 0, &value), MCIERR_INVALID_DEVICE_ID);
        deliverPosted();
        QCOMPARE(log.values(), (std::vector<std::uint32_t>{MCI_NOTIFY_SUCCESSFUL, MCI_NOTIFY_SUCCESSFUL}));
        QCOMPARE(status(other, MCI_STATUS_POSITION), 17u);
        QCOMPARE(layer().close(other, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    void soundDevice()
    {
        AviRecipe recipe;
        recipe.videoCodec.clear();
        recipe.audioCodec = "pcm_s16le";
        recipe.audioSeconds = 1.5;
        const QString path = dir_.filePath("sound.avi");
        QString error;
        QVERIFY2(testavi::makeAvi(path, recipe, &error), qPrintable(error));
        MCIDEVICEID id = 0;
        QCOMPARE(openFile(path, &id), MCIERR_NO_ERROR);
        QCOMPARE(capability(id, MCI_GETDEVCAPS_DEVICE_TYPE), MCI_DEVTYPE_WAVEFORM_AUDIO);
        QCOMPARE(capability(id, MCI_GETDEVCAPS_HAS_VIDEO), 0u);
        QCOMPARE(capability(id, MCI_GETDEVCAPS_CAN_PLAY), 1u);
        QCOMPARE(status(id, MCI_STATUS_TIME_FORMAT), MCI_FORMAT_MILLISECONDS);
        std::uint32_t rate = 0;
        QCOMPARE(layer().status(id, MCI_STATUS_ITEM, MCI_DGV_STATUS_FRAME_RATE, 0, &rate), MCIERR_UNSUPPORTED_FUNCTION);
        QVERIFY2(qAbs(int(status(id, MCI_STATUS_LENGTH)) - 1500) <= 30, qPrintable(QString::number(status(id, MCI_STATUS_LENGTH))));
        QCOMPARE(layer().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES, nullptr, 1), MCIERR_UNSUPPORTED_FUNCTION);
        QVERIFY(probe::videoWindow(id) == nullptr);
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, 700), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), 700u);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // Each refusal with its code and the sentence the user reads. `content` is written to the
    // name when not null; `link` makes the name a symbolic link to it instead.
    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("link");
        QTest::addColumn<MCIERROR>("code");
        QTest::addColumn<QString>("text");
        const QString missing = "Filen findes ikke.";
        const QString tooShort = "Filen er tom eller for kort til at være en video- eller lydfil.";
        const QString unknown = "Filen er ikke en video- eller lydfil, som dette program kan læse.";
        const QString tooLong = "Filens navn eller sti er længere, end systemet tillader.";
        QTest::newRow("missing") << "missing.avi" << QByteArray() << QString() << MCIERR_FILE_NOT_FOUND << missing;
        QTest::newRow("empty") << "empty.avi" << QByteArray("") << QString() << MCIERR_FILE_TOO_SHORT << tooShort;
        QTest::newRow("five bytes") << "short.avi" << QByteArray("RIFF!") << QString() << MCIERR_FILE_TOO_SHORT
                                    << tooShort;
        QTest::newRow("text named .avi") << "text.avi"
                                         << QByteArray("Dette er ikke en video, bare noget tekst.\n").repeated(20)
                                         << QString() << MCIERR_UNKNOWN_FORMAT << unknown;
        QTest::newRow("random bytes") << "noise.avi" << QByteArray(4096, '\x5a') << QString() << MCIERR_UNKNOWN_FORMAT
                                      << unknown;
        QTest::newRow("a name that looks like a url") << "http:%2F%2Fexample.org%2Fclip.avi" << QByteArray()
                                                      << QString() << MCIERR_FILE_NOT_FOUND << missing;
        QTest::newRow("a name longer than a file name may be")
            << QString(300, 'n') + ".avi" << QByteArray() << QString() << MCIERR_NAME_TOO_LONG << tooLong;
        QTest::newRow("a path longer than a path may be")
            << QString("mappe/").repeated(700) + "klip.avi" << QByteArray() << QString() << MCIERR_NAME_TOO_LONG
            << tooLong;
        QTest::newRow("a symbolic link to itself")
            << "loop.avi" << QByteArray() << "loop.avi" << MCIERR_LINK_LOOP
            << "Filen kan ikke findes, fordi stien indeholder symbolske links, der peger i ring.";
        QTest::newRow("a file where a folder should be")
            << "good.avi/klip.avi" << QByteArray() << QString() << MCIERR_PATH_NOT_A_FOLDER
            << "Filen kan ikke findes, fordi en del af stien er en fil og ikke en mappe.";

        // The picture format's tag is in the stream header and in the picture header.
        const QByteArray original = readFile(good_);
        const QByteArray alienTag = withPictureTag(original, "ZQX9");
        const QByteArray binaryTag = withPictureTag(original, QByteArray("\x01\x00\x18\x00", 4));
        QVERIFY(!alienTag.isEmpty() && !binaryTag.isEmpty());
        QTest::newRow("an unknown picture format with a readable tag")
            << "alien-tag.avi" << alienTag << QString() << MCIERR_NO_DECODER
            << "Programmet kan ikke afkode filens billedformat (ZQX9).";
        QTest::newRow("an unknown picture format with an unreadable tag")
            << "binary-tag.avi" << binaryTag << QString() << MCIERR_NO_DECODER
            << "Programmet kan ikke afkode filens billedformat (0x00180001).";

        // Its stream headers renamed to chunks nobody reads, the file describes no stream at all.
        QByteArray empty = original;
        QByteArray text = original;
        for (const AviChunk& chunk : aviChunks(original)) {
            if (chunk.id == "strh" || chunk.id == "strf")
                empty.replace(chunk.at, 4, "JUNK");
            if (chunk.id == "strh")
                text.replace(chunk.data(), 4, "txts");
        }
        const QString nothing = "Filen indeholder hverken billeder eller lyd.";
        QTest::newRow("no streams") << "streamless.avi" << empty << QString() << MCIERR_NO_STREAMS << nothing;
        // Streams of a kind no player shows (subtitles here) are not pictures or sound either.
        QTest::newRow("only a text stream") << "textonly.avi" << text << QString() << MCIERR_NO_STREAMS << nothing;
    }

    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, link);
        QFETCH(MCIERROR, code);
        QFETCH(QString, text);
        const QString path = dir_.filePath(name);
        if (!content.isNull())
            QVERIFY(writeFile(path, content));
        if (!link.isEmpty())
            QVERIFY(QFile::link(dir_.filePath(link), path));
        MCIDEVICEID id = 77;
        NoticeLog log;
        MciOpenParams params;
        params.element = path.toStdString();
        QCOMPARE(layer().open(MCI_WAIT | MCI_NOTIFY | MCI_OPEN_ELEMENT, params, &log, &id), code);
        QCOMPARE(id, MCIDEVICEID(77));  // untouched on failure
        const auto said = layer().errorText(code);
        QVERIFY(said.has_value());
        QCOMPARE(QString::fromStdString(*said), text);
        deliverPosted();
        QVERIFY(log.notices.empty());
    }

    void notAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("directory") << "directory";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("device") << "device";
    }

    void notAFile()
    {
        QFETCH(QString, kind);
        QString path;
        if (kind == "directory") {
            path = dir_.filePath("folder.avi");
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "fifo") {
            path = dir_.filePath("pipe.avi");
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            path = "/dev/zero";
        }
        // A FIFO opened the ordinary way blocks until a writer comes: this must return.
        MCIDEVICEID id = 0;
        QCOMPARE(openFile(path, &id), MCIERR_NOT_A_REGULAR_FILE);
        QCOMPARE(QString::fromStdString(*layer().errorText(MCIERR_NOT_A_REGULAR_FILE)),
                 QString("Navnet er en mappe, en enhed eller et rør, ikke en almindelig fil."));
    }

    void noPermission()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const QString path = dir_.filePath("secret.avi");
        QVERIFY(QFile::copy(good_, path));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        MCIDEVICEID id = 0;
        QCOMPARE(openFile(path, &id), MCIERR_ACCESS_DENIED);
        QCOMPARE(QString::fromStdString(*layer().errorText(MCIERR_ACCESS_DENIED)),
                 QString("Du har ikke tilladelse til at læse filen."));
    }

    // A playlist or a concatenation script disguised as an AVI names another file; the
    // engine must refuse it without ever opening that file.
    void referencesStayUnread_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("hls playlist") << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                         "#EXTINF:10.0,\n%1\n#EXT-X-ENDLIST\n";
        QTest::newRow("ffconcat script") << "ffconcat version 1.0\nfile '%1'\n";
    }

    void referencesStayUnread()
    {
        QFETCH(QString, script);
        const QString named = dir_.filePath(QString("named-%1.avi").arg(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(QFile::copy(good_, named));
        const QString path = dir_.filePath(QString("playlist-%1.avi").arg(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(writeFile(path, script.arg(named).toUtf8()));
        AccessWatch watch(named);
        QVERIFY(watch.valid());
        MCIDEVICEID id = 0;
        QCOMPARE(openFile(path, &id), MCIERR_UNKNOWN_FORMAT);
        QVERIFY2(!watch.touched(), "the file the playlist names was opened");
        QCOMPARE(QString::fromStdString(*layer().errorText(MCIERR_UNKNOWN_FORMAT)),
                 QString("Filen er ikke en video- eller lydfil, som dette program kan læse."));
    }

    void unusualNames()
    {
        // Spaces, non-Latin letters and a colon are just part of a file name.
        const QString folder = dir_.filePath("mappe med æøå og ÷");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/klip: første ünïcødé.avi";
        QVERIFY(QFile::copy(good_, path));
        MCIDEVICEID id = 0;
        QCOMPARE(openFile(path, &id), MCIERR_NO_ERROR);
        QCOMPARE(probe::videoWindow(id)->windowTitle(), QString("klip: første ünïcødé.avi"));
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);

        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        QVERIFY(QFile::copy(good_, dir_.filePath("file:clip.avi")));
        QCOMPARE(openFile("file:clip.avi", &id), MCIERR_NO_ERROR);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        QDir::setCurrent(cwd);
    }

    void requestErrors()
    {
        MciOpenParams params;
        MCIDEVICEID id = 0;
        QCOMPARE(layer().open(MCI_WAIT, params, nullptr, &id), MCIERR_NO_ELEMENT);
        QCOMPARE(layer().open(MCI_WAIT | MCI_OPEN_ELEMENT, params, nullptr, &id), MCIERR_NO_ELEMENT);
        params.element = good_.toStdString();
        params.deviceType = "Sequencer";
        QCOMPARE(layer().open(MCI_WAIT | MCI_OPEN_ELEMENT | MCI_OPEN_TYPE, params, nullptr, &id),
                 MCIERR_UNKNOWN_DEVICE_TYPE);
        params.deviceType = "WaveAudio";
        QCOMPARE(layer().open(MCI_WAIT | MCI_OPEN_ELEMENT | MCI_OPEN_TYPE, params, nullptr, &id),
                 MCIERR_UNKNOWN_DEVICE_TYPE);
        params.deviceType = "AVIVideo";
        QCOMPARE(layer().open(MCI_WAIT | MCI_OPEN_ELEMENT | MCI_OPEN_TYPE, params, nullptr, &id), MCIERR_NO_ERROR);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        for (MCIERROR code = MCIERR_BASE + 1; code <= MCIERR_NO_STREAMS; ++code) {
            const auto text = layer().errorText(code);
            if (code >= MCIERR_BASE + 4 && code <= MCIERR_BASE + 9)
                continue;  // codes the layer never returns
            QVERIFY2(text.has_value() && !text->empty(), qPrintable(QString::number(code)));
        }
        QVERIFY(!layer().errorText(123456).has_value());
    }

    // Copies of a good file with their damage, and what the engine makes of each: refused
    // with `code` (or `orCode`), its text naming `said`; or opened, `minLength` to
    // `maxLength` frames long, answering a seek to its end, and holding what `checks` says.
    void damagedCopies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<MCIERROR>("code");
        QTest::addColumn<MCIERROR>("orCode");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("minLength");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<int>("checks");
        const auto refused = [](const QByteArray& tag, const QString& name, const QByteArray& content, MCIERROR code,
                                const QString& said = {}, MCIERROR orCode = MCIERR_NO_ERROR) {
            QTest::newRow(tag.constData()) << name << content << code << (orCode ? orCode : code) << said << 0 << 0 << 0;
        };
        const auto opened = [](const QByteArray& tag, const QString& name, const QByteArray& content, int minLength,
                               int maxLength, int checks) {
            QTest::newRow(tag.constData()) << name << content << MCIERR_NO_ERROR << MCIERR_NO_ERROR << QString()
                                           << minLength << maxLength << checks;
        };
        const QByteArray original = readFile(good_);
        QVERIFY(original.size() > 1000);

        QByteArray unsigned_ = original;
        unsigned_.replace(0, 4, "XXXX");
        unsigned_.replace(8, 4, "XXXX");
        refused("no RIFF signature", "nosig.avi", unsigned_, MCIERR_UNKNOWN_FORMAT);

        // A picture size no decoder should be asked to allocate (raw pictures take their size
        // from the header alone).
        AviRecipe rawRecipe;
        rawRecipe.videoCodec = "rawvideo";
        rawRecipe.frames = 3;
        QString error;
        QVERIFY2(testavi::makeAvi(dir_.filePath("raw.avi"), rawRecipe, &error), qPrintable(error));
        QByteArray huge = readFile(dir_.filePath("raw.avi"));
        const qsizetype rawStrf = firstChunk(huge, "strf").data();
        QVERIFY(rawStrf > 0);
        putLe32(huge, rawStrf + 4, 16000);
        putLe32(huge, rawStrf + 8, 16000);
        refused("a picture too large to allocate", "huge.avi", huge, MCIERR_PICTURE_TOO_LARGE, "16000×16000");

        const QByteArray alien = withPictureTag(original, "ZQX9");
        QVERIFY(!alien.isEmpty());
        refused("a codec nobody knows", "alien.avi", alien, MCIERR_NO_DECODER, "ZQX9");

        // Headers and index intact, every picture unreadable: the engine has made a video
        // window by the time the first picture fails to decode.
        QByteArray blank = original;
        int blanked = 0;
        for (const AviChunk& chunk : moviChunks(original)) {
            if (!chunk.picture() || chunk.size == 0)
                continue;
            blank.replace(chunk.data(), chunk.size, QByteArray(chunk.size, '\0'));
            ++blanked;
        }
        QVERIFY(blanked >= 30);
        refused("every picture unreadable", "blank.avi", blank, MCIERR_FILE_DAMAGED);

        refused("only the first bytes", "stub.avi", original.left(600), MCIERR_FILE_DAMAGED, {},
                MCIERR_UNKNOWN_FORMAT);

        // A header promising ten times the frames: the length is what the file holds.
        QByteArray boast = original;
        putLe32(boast, firstChunk(boast, "strh").data() + 32, 300);
        opened("a header promising ten times the frames", "boast.avi", boast, 30, 30, EndShowsLast);

        for (const int percent : {50, 80}) {
            opened(QByteArray("cut off after ") + QByteArray::number(percent) + "%",
                   QString("cut%1.avi").arg(percent), original.left(original.size() * percent / 100), 6, 29,
                   EndShowsLast | MiddleShows);
        }

        QByteArray noisy = original;
        quint32 seed = 12345;
        for (qsizetype i = noisy.size() * 2 / 5; i < noisy.size() * 3 / 5; ++i) {
            seed = seed * 1103515245u + 12345u;
            noisy[i] = char(seed >> 24);
        }
        opened("noise over the middle", "noisy.avi", noisy, 1, 30, PlaysThrough);
    }

    void damagedCopies()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(MCIERROR, code);
        QFETCH(MCIERROR, orCode);
        QFETCH(QString, said);
        QFETCH(int, minLength);
        QFETCH(int, maxLength);
        QFETCH(int, checks);
        const QString path = dir_.filePath(name);
        QVERIFY(writeFile(path, content));
        MCIDEVICEID id = 0;
        // A row that fails on the way closes its device all the same: its window would fail
        // the rows after it.
        const auto closeLeftOpen = qScopeGuard([&id] {
            if (id != 0)
                layer().close(id, MCI_WAIT, nullptr);
        });
        const MCIERROR answer = openFile(path, &id);
        QVERIFY2(answer == code || answer == orCode, qPrintable(QString::number(answer)));
        if (answer != MCIERR_NO_ERROR) {
            QVERIFY(QString::fromStdString(*layer().errorText(answer)).contains(said));
            for (QWidget* window : QApplication::topLevelWidgets())
                QVERIFY2(!qobject_cast<media::VideoWindow*>(window), "a video window outlived the refused open");
            return;
        }

        const int length = int(status(id, MCI_STATUS_LENGTH));
        QVERIFY2(length >= minLength && length <= maxLength, qPrintable(QString::number(length)));
        if (checks & PlaysThrough) {
            QVERIFY(bench::playUntimed(id));
            QCOMPARE(status(id, MCI_STATUS_MODE), MCI_MODE_STOP);
            QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, 3), MCIERR_NO_ERROR);
            QCOMPARE(shownNumber(id), 3);
        }
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0), MCIERR_NO_ERROR);
        if (checks & EndShowsLast) {
            QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(length));
            QCOMPARE(shownNumber(id), length - 1);
        }
        if (checks & MiddleShows) {
            QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, std::uint32_t(length / 2)), MCIERR_NO_ERROR);
            QCOMPARE(shownNumber(id), length / 2);
        }
        QCOMPARE(layer().close(std::exchange(id, 0), MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

private:
    QTemporaryDir dir_;
    QString good_;
};

QTEST_MAIN(EngineOpenTest)
#include "test_engine_open.moc"
