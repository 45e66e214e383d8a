// The program's texts on a system whose only fonts are the Liberation ones, as a bare Debian
// with just the package's dependencies has: fontconfig's generic sans alias finds no sans face
// it knows there and answers Liberation Mono. Every text of the program (its window, menu bar
// and menus, message boxes, the open-file dialog) must still come out in a proportional face.
// The program runs on a private font configuration that holds only those fonts and the
// system's rules, set up before the application object reads it.
#include "Application.h"
#include "ProportionalFont.h"
#include "VideoM.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <utility>
#include <vector>

namespace {

const char* const kLiberationFolder = "/usr/share/fonts/truetype/liberation";

// Only the Liberation fonts, with the system's rules (its aliases among them).
bool useOnlyLiberationFonts(const QTemporaryDir& dir)
{
    QFile config(dir.filePath(QStringLiteral("fonts.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QStringLiteral("<?xml version=\"1.0\"?>\n"
                                "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                "<fontconfig>\n"
                                "  <dir>%1</dir>\n"
                                "  <cachedir>%2</cachedir>\n"
                                "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                                "</fontconfig>\n")
                     .arg(QLatin1String(kLiberationFolder), dir.filePath(QStringLiteral("cache")))
                     .toUtf8());
    config.close();
    return qputenv("FONTCONFIG_FILE", QFile::encodeName(config.fileName()));
}

QString describe(const QFont& font)
{
    const QFontInfo info(font);
    return QStringLiteral("%1 (asked for %2)").arg(info.family(), font.families().join(QLatin1Char(',')));
}

}  // namespace

class AppFonts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // What the machine is like: Qt's generic default face is a fixed-pitch one here.
        const QFont generic(QStringLiteral("Sans Serif"));
        QVERIFY2(QFontInfo(generic).fixedPitch(),
                 qPrintable("the font configuration does not reproduce a bare system: " + describe(generic)));
    }

    // The replacement itself, on fonts of both kinds.
    void proportionalFontReplacesOnlyFixedPitchFaces_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("Qt's generic default") << "Sans Serif" << "Liberation Sans";
        QTest::newRow("fontconfig's sans alias") << "sans-serif" << "Liberation Sans";
        QTest::newRow("a monospace face by name") << "Liberation Mono" << "Liberation Sans";
        QTest::newRow("a proportional face is kept") << "Liberation Serif" << "Liberation Serif";
        QTest::newRow("Arial through its metric alias") << "Arial" << "Liberation Sans";
    }
    void proportionalFontReplacesOnlyFixedPitchFaces()
    {
        QFETCH(QString, family);
        QFETCH(QString, resolved);
        QFont asked(family);
        asked.setPixelSize(17);
        asked.setItalic(true);
        const QFont chosen = proportionalFont(asked);
        const QFontInfo info(chosen);
        QCOMPARE(info.family(), resolved);
        QVERIFY(!info.fixedPitch());
        QCOMPARE(chosen.pixelSize(), 17);
        QVERIFY(chosen.italic());
    }

    // Every text of the program, in the widgets that show it.
    void everyTextIsProportional()
    {
        static_cast<Application*>(qApp)->createForm();
        QVERIFY(VideoForm);
        QDialog box;
        auto* label = new QLabel(QStringLiteral("Afspilning afsluttet"), &box);
        auto* ok = new QPushButton(QStringLiteral("OK"), &box);
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* fileName = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(fileName);
        QVERIFY(files);

        const std::vector<std::pair<const char*, const QWidget*>> widgets{
            {"the window's Start button", VideoForm->StartButton},
            {"the menu bar", VideoForm->MainMenu1},
            {"the Info menu", VideoForm->Info1},
            {"a message box's text", label},
            {"a message box's OK button", ok},
            {"the open-file dialog's name field", fileName},
            {"the open-file dialog's file list", files},
        };
        for (const auto& [what, widget] : widgets) {
            QVERIFY2(!QFontInfo(widget->font()).fixedPitch(),
                     qPrintable(QStringLiteral("%1 is in a fixed-pitch face: %2")
                                    .arg(QLatin1String(what), describe(widget->font()))));
        }
        // The menu bar keeps to the application's font, not the window's bold one.
        QVERIFY(!VideoForm->MainMenu1->font().bold());
        delete VideoForm;
        VideoForm = nullptr;
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir fonts;
    if (!fonts.isValid() || !QDir(QLatin1String(kLiberationFolder)).exists() || !useOnlyLiberationFonts(fonts)) {
        qWarning("no private font configuration with the Liberation fonts could be made");
        return 1;
    }
    Application app(argc, argv);
    AppFonts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_fonts.moc"
