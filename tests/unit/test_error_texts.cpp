// What the user reads when the system refuses a file: each errno that opening, examining or
// reading a file can give leads to a code whose Danish text says what is wrong, and a codec
// tag is named by its characters or, when they are not a name, by its number.
#include "ffmpeg/CodecTag.h"
#include "device/ErrorCodeTable.h"
#include "MediaError.h"
#include "ffmpeg/SystemError.h"

#include <QTest>

#include <cerrno>

using namespace media;

class ErrorCodeTableTest : public QObject {
    Q_OBJECT

private slots:
    void systemErrors_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<MCIERROR>("code");
        QTest::addColumn<QString>("text");
        // Texts shared by several errnos are named once; a text used by a single row stands in
        // that row.
        const QString missing = "Filen findes ikke.";
        const QString denied = "Du har ikke tilladelse til at læse filen.";
        const QString notFile = "Navnet er en mappe, en enhed eller et rør, ikke en almindelig fil.";
        const QString locked = "Filen er låst af et andet program.";
        const QString disk = "Der opstod en fejl på disken eller drevet, da filen skulle læses.";
        const QString away = "Drevet eller netværksmappen, som filen ligger på, kan ikke nås.";
        const QString tooMany = "Der er for mange filer åbne på én gang. Luk nogle filer eller programmer, og prøv igen.";
        QTest::newRow("ENOENT") << ENOENT << MCIERR_FILE_NOT_FOUND << missing;
        // A stale network handle means the file behind it is gone, so the user reads the same as
        // for a missing file.
        QTest::newRow("ESTALE") << ESTALE << MCIERR_FILE_NOT_FOUND << missing;
        QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << MCIERR_NAME_TOO_LONG
                                      << "Filens navn eller sti er længere, end systemet tillader.";
        QTest::newRow("ELOOP") << ELOOP << MCIERR_LINK_LOOP
                               << "Filen kan ikke findes, fordi stien indeholder symbolske links, der peger i ring.";
        QTest::newRow("ENOTDIR") << ENOTDIR << MCIERR_PATH_NOT_A_FOLDER
                                 << "Filen kan ikke findes, fordi en del af stien er en fil og ikke en mappe.";
        QTest::newRow("EACCES") << EACCES << MCIERR_ACCESS_DENIED << denied;
        QTest::newRow("EPERM") << EPERM << MCIERR_ACCESS_DENIED << denied;
        QTest::newRow("EISDIR") << EISDIR << MCIERR_NOT_A_REGULAR_FILE << notFile;
        QTest::newRow("ENXIO") << ENXIO << MCIERR_NOT_A_REGULAR_FILE << notFile;
        QTest::newRow("ENODEV") << ENODEV << MCIERR_NOT_A_REGULAR_FILE << notFile;
        // Both say that someone else is using the file at the moment, so they share one code.
        QTest::newRow("EAGAIN") << EAGAIN << MCIERR_FILE_LOCKED << locked;
        QTest::newRow("ETXTBSY") << ETXTBSY << MCIERR_FILE_LOCKED << locked;
        QTest::newRow("EIO") << EIO << MCIERR_DISK_ERROR << disk;
        QTest::newRow("EREMOTEIO") << EREMOTEIO << MCIERR_DISK_ERROR << disk;
        QTest::newRow("ENOTCONN") << ENOTCONN << MCIERR_UNREACHABLE << away;
        QTest::newRow("ETIMEDOUT") << ETIMEDOUT << MCIERR_UNREACHABLE << away;
        QTest::newRow("EHOSTDOWN") << EHOSTDOWN << MCIERR_UNREACHABLE << away;
        QTest::newRow("ENETUNREACH") << ENETUNREACH << MCIERR_UNREACHABLE << away;
        QTest::newRow("EMFILE") << EMFILE << MCIERR_TOO_MANY_FILES << tooMany;
        QTest::newRow("ENFILE") << ENFILE << MCIERR_TOO_MANY_FILES << tooMany;
        QTest::newRow("ENOMEM") << ENOMEM << MCIERR_OUT_OF_MEMORY << "Der er ikke hukommelse nok til at åbne filen.";
        // Errnos without a text of their own share one code, and the errno's name is put into the
        // sentence so that it can still be told apart.
        QTest::newRow("EOVERFLOW") << EOVERFLOW << MCIERR_SYSTEM_ERROR
                                   << "Filen kunne ikke åbnes på grund af en uventet fejl i systemet (EOVERFLOW).";
        QTest::newRow("EINVAL") << EINVAL << MCIERR_SYSTEM_ERROR
                                << "Filen kunne ikke åbnes på grund af en uventet fejl i systemet (EINVAL).";
        // 4000 has no errno name, so the number itself takes the name's place.
        QTest::newRow("no such errno") << 4000 << MCIERR_SYSTEM_ERROR
                                       << "Filen kunne ikke åbnes på grund af en uventet fejl i systemet (4000).";
    }

    void systemErrors()
    {
        QFETCH(int, err);
        QFETCH(MCIERROR, code);
        QFETCH(QString, text);
        // A new table for each row, so no detail from an earlier error can fill in the text.
        ErrorCodeTable texts;
        // Recording comes before asking: it returns the code and keeps the detail, such as EINVAL,
        // that the text needs later.
        QCOMPARE(texts.record(systemError(err)), code);
        const auto said = texts.text(code);
        // Must come before the dereference below; on a code without text it ends the test here.
        QVERIFY(said.has_value());
        QCOMPARE(QString::fromStdString(*said), text);
    }

    void codecTags_data()
    {
        QTest::addColumn<quint32>("tag");
        QTest::addColumn<QString>("text");
        // Packs four characters with the first in the lowest byte: "XVID" becomes 0x44495658. The
        // array size of 5 counts the terminator, so a literal of another length does not compile.
        // The quint8 casts keep a negative char from spilling into the higher bytes.
        auto tag = [](const char (&c)[5]) {
            return quint32(quint8(c[0])) | quint32(quint8(c[1])) << 8 | quint32(quint8(c[2])) << 16
                   | quint32(quint8(c[3])) << 24;
        };
        QTest::newRow("letters and digits") << tag("XVID") << "XVID";
        QTest::newRow("lower case") << tag("dvsd") << "dvsd";
        // Trailing spaces are padding and are dropped, leaving three characters.
        QTest::newRow("padded with spaces") << tag("MP4 ") << "MP4";
        QTest::newRow("a dot") << tag("V.10") << "V.10";
        QTest::newRow("a small number") << quint32(0x00180001) << "0x00180001";
        // One unprintable byte is enough to show the whole tag as a number. The bytes 41 42 09 43
        // read from the highest down give 0x43094241.
        QTest::newRow("one control byte") << tag("AB\tC") << "0x43094241";
        // A space is accepted only as padding at the end. In front it makes the tag a number, with
        // the space as the lowest byte, 20.
        QTest::newRow("a leading space") << tag(" ABC") << "0x43424120";
        // Bytes above ASCII are not taken as characters; the hex digits are upper case.
        QTest::newRow("high bytes") << quint32(0xfffefdfc) << "0xFFFEFDFC";
    }

    void codecTags()
    {
        QFETCH(quint32, tag);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(codecTagText(tag)), text);
    }

    // A refusal's detail belongs to its own code: a later refusal of another kind does not
    // change what an earlier code's text says.
    void detailsStayWithTheirCode()
    {
        ErrorCodeTable texts;
        // A missing video decoder and a missing audio decoder lead to the same code, so the table
        // has to remember the kind as well as the detail.
        QCOMPARE(texts.record({MediaErrorKind::NoVideoDecoder, "ZQX9"}), MCIERR_NO_DECODER);
        QCOMPARE(texts.record(systemError(EINVAL)), MCIERR_SYSTEM_ERROR);
        QCOMPARE(QString::fromStdString(*texts.text(MCIERR_NO_DECODER)),
                 QString("Programmet kan ikke afkode filens billedformat (ZQX9)."));
        // The same code again, now for audio: the newer refusal replaces both the wording and the
        // detail, from ZQX9 to 0x00000055.
        QCOMPARE(texts.record({MediaErrorKind::NoAudioDecoder, "0x00000055"}), MCIERR_NO_DECODER);
        QCOMPARE(QString::fromStdString(*texts.text(MCIERR_NO_DECODER)),
                 QString("Programmet kan ikke afkode filens lydformat (0x00000055)."));
        // The system error keeps EINVAL although another code was recorded after it.
        QCOMPARE(QString::fromStdString(*texts.text(MCIERR_SYSTEM_ERROR)),
                 QString("Filen kunne ikke åbnes på grund af en uventet fejl i systemet (EINVAL)."));
    }
};

QTEST_MAIN(ErrorCodeTableTest)
#include "test_error_texts.moc"
