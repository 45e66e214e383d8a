// What the entry point sets up for the process before the window exists: a UTF-8 character
// set whatever the environment's locale, and termination signals turned into a Qt signal
// instead of ending the process on the spot.
#include "TerminationSignals.h"
#include "Utf8Locale.h"

#include <QSignalSpy>
#include <QtTest>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using Value = std::optional<std::string>;

// The locale variables of the environment, put back as they were when it goes.
class LocaleEnvironment {
public:
    LocaleEnvironment()
    {
        for (int i = 0; i < 3; ++i)
            saved_[i] = get(names[i]);
    }
    ~LocaleEnvironment()
    {
        for (int i = 0; i < 3; ++i)
            set(names[i], saved_[i]);
    }
    static Value get(const char* name)
    {
        const char* v = std::getenv(name);
        return v ? Value(v) : std::nullopt;
    }
    static void set(const char* name, const Value& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    static constexpr const char* names[3] = {"LANG", "LC_ALL", "LC_CTYPE"};

private:
    Value saved_[3];
};

Value value(const char* text) { return text ? Value(text) : std::nullopt; }

}  // namespace

Q_DECLARE_METATYPE(Value)

class ProcessSetup : public QObject {
    Q_OBJECT

private slots:
    void utf8Locale_data()
    {
        QTest::addColumn<Value>("lang");
        QTest::addColumn<Value>("all");
        QTest::addColumn<Value>("ctype");
        QTest::addColumn<bool>("unchanged");  // the environment already says UTF-8
        QTest::newRow("nothing set") << value(nullptr) << value(nullptr) << value(nullptr) << false;
        QTest::newRow("LANG=C") << value("C") << value(nullptr) << value(nullptr) << false;
        QTest::newRow("LANG=POSIX") << value("POSIX") << value(nullptr) << value(nullptr) << false;
        QTest::newRow("empty LC_ALL, LANG=C") << value("C") << value("") << value(nullptr) << false;
        QTest::newRow("LC_ALL=C over a UTF-8 LANG") << value("C.UTF-8") << value("C") << value(nullptr) << false;
        QTest::newRow("LC_ALL=C over a UTF-8 LC_CTYPE") << value(nullptr) << value("C") << value("C.UTF-8") << false;
        QTest::newRow("LC_CTYPE=C over a UTF-8 LANG") << value("C.UTF-8") << value(nullptr) << value("C") << false;
        QTest::newRow("a locale the system lacks") << value("xx_YY.UTF-8") << value(nullptr) << value(nullptr) << false;
        QTest::newRow("LANG=C.UTF-8") << value("C.UTF-8") << value(nullptr) << value(nullptr) << true;
        QTest::newRow("LC_CTYPE=C.UTF-8") << value("C") << value(nullptr) << value("C.UTF-8") << true;
        QTest::newRow("LC_ALL=C.UTF-8") << value("C") << value("C.UTF-8") << value("C") << true;
    }
    void utf8Locale()
    {
        QFETCH(Value, lang);
        QFETCH(Value, all);
        QFETCH(Value, ctype);
        QFETCH(bool, unchanged);
        const LocaleEnvironment restore;
        LocaleEnvironment::set("LANG", lang);
        LocaleEnvironment::set("LC_ALL", all);
        LocaleEnvironment::set("LC_CTYPE", ctype);
        QCOMPARE(environmentLocaleIsUtf8(), unchanged);
        const QByteArray processLocale = std::setlocale(LC_CTYPE, nullptr);

        QVERIFY(useUtf8Locale());
        QVERIFY(environmentLocaleIsUtf8());
        // Only the character set is changed, and only when it has to be.
        QCOMPARE(LocaleEnvironment::get("LANG"), lang);
        if (unchanged) {
            QCOMPARE(LocaleEnvironment::get("LC_ALL"), all);
            QCOMPARE(LocaleEnvironment::get("LC_CTYPE"), ctype);
        }
        // The environment is read, the process's own C locale left as it was.
        QCOMPARE(QByteArray(std::setlocale(LC_CTYPE, nullptr)), processLocale);
    }

    void terminationSignals_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignals()
    {
        QFETCH(int, number);
        {
            TerminationSignals signals_;
            QSignalSpy spy(&signals_, &TerminationSignals::received);
            // Delivered to this thread at once; without the handler it would end the test.
            QCOMPARE(std::raise(number), 0);
            QTRY_COMPARE(spy.size(), 1);
            QCOMPARE(spy.at(0).at(0).toInt(), number);

            // Two at once before the loop runs: one report is enough to end the program.
            std::raise(number);
            std::raise(number);
            QTRY_COMPARE(spy.size(), 2);
        }
        // Gone: the signal has its default action again.
        struct sigaction now = {};
        QCOMPARE(sigaction(number, nullptr, &now), 0);
        QVERIFY(now.sa_handler == SIG_DFL);
    }
};

QTEST_GUILESS_MAIN(ProcessSetup)
#include "test_process_setup.moc"
