// TOpenDialog driven through Qt's own file dialog: the filter list, the pre-filled name and
// folder, typed names that do not exist, cancel, FilterIndex both ways, long and non-Latin
// paths, and where the dialog is placed.
#include "TOpenDialog.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

using Drive = std::function<void(QFileDialog&)>;

// Runs Execute() and hands the modal dialog to `drive` once it shows; `drive` must close it.
bool execute(TOpenDialog& dialog, Drive drive)
{
    // Tells a dialog that was cancelled from one that never appeared, since Execute() may return
    // false for both.
    bool driven = false;
    std::function<void()> poll;
    // Looks again every 10 ms until a file dialog is both modal and visible, then drives it once.
    poll = [&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd || !fd->isVisible()) {
            QTimer::singleShot(10, poll);
            return;
        }
        driven = true;
        drive(*fd);
        // A driver that left the dialog open would keep Execute() from returning, so it is
        // rejected here.
        if (fd->isVisible())
            fd->reject();
    };
    // Set before Execute(), which blocks; the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, poll);
    const bool result = dialog.Execute();
    if (!driven)
        qWarning("the dialog was never shown");
    return result;
}

// The names the dialog lists in its current folder, once the folder has been read.
QStringList listedNames(QFileDialog& fd, int atLeast)
{
    // Found by the object name that Qt's own dialog gives the view; without it the list is empty.
    auto* view = fd.findChild<QListView*>(QStringLiteral("listView"));
    if (!view)
        return {};
    QElapsedTimer t;
    t.start();
    QStringList names;
    // Qt reads the folder in the background, and rows appear only while events are processed.
    // After five seconds whatever has been found is returned, even if it is fewer than asked for.
    while (t.elapsed() < 5000) {
        names.clear();
        const QAbstractItemModel* m = view->model();
        const QModelIndex root = view->rootIndex();
        for (int i = 0; i < m->rowCount(root); ++i) {
            const QModelIndex idx = m->index(i, 0, root);
            // Entries that the filter rules out can stay in the model as disabled rows, so only
            // enabled ones count as listed.
            if (m->flags(idx) & Qt::ItemIsEnabled)
                names << m->data(idx).toString();
        }
        if (names.size() >= atLeast)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Makes the result independent of the order in which the view sorts or receives its rows.
    names.sort();
    return names;
}

// Types over the file-name box as a user would, once the folder has been read, and confirms.
// The box must have the focus: only then does typing replace the pre-selected file.
void typeName(QFileDialog& fd, const QString& name)
{
    listedNames(fd, 1);
    auto* edit = fd.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return;
    fd.activateWindow();
    if (!QTest::qWaitForWindowActive(&fd))
        qWarning("the dialog did not become active");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    edit->insert(name);  // as typed, also letters QTest cannot type
    QTest::keyClick(edit, Qt::Key_Return);
}

// Opening for writing creates the file, or empties one that is there; it is closed when f goes out
// of scope.
bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

}  // namespace

class TestPlayerDialog : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so the three files are
    // always there.
    void init();
    void filterListsAviInAnyCase();
    void prefilledWithLastConfirmed();
    void typedNameThatDoesNotExist();
    void cancelStoresNothing();
    void filterIndexBothWays();
    void longAndNonLatinPaths_data();
    void longAndNonLatinPaths();
    void placedAndModal();

private:
    // One folder serves the whole run and is removed with the test object, so files made by one
    // test are still there for the next.
    QTemporaryDir dir_;
    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
};

void TestPlayerDialog::init()
{
    QVERIFY(dir_.isValid());
    QVERIFY(touch(path(QStringLiteral("clip.avi"))));
    QVERIFY(touch(path(QStringLiteral("BIG.AVI"))));
    QVERIFY(touch(path(QStringLiteral("notes.txt"))));
}

void TestPlayerDialog::filterListsAviInAnyCase()
{
    TOpenDialog dialog;
    dialog.setFilter(QStringLiteral("AVI-filer (*.AVI)|*.AVI"));
    dialog.setFileName(path(QStringLiteral("clip.avi")));
    QStringList filters;
    QString comboText;
    QStringList names;
    // The values are copied out and compared afterwards: a failing QCOMPARE inside the lambda
    // would return from the lambda only, and the test would go on.
    execute(dialog, [&](QFileDialog& fd) {
        filters = fd.nameFilters();
        if (auto* combo = fd.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            comboText = combo->currentText();
        names = listedNames(fd, 2);
        fd.reject();
    });
    // The filter text holds pairs of label and pattern. This label already names its pattern, so
    // it is not added again.
    QCOMPARE(filters, QStringList{QStringLiteral("AVI-filer (*.AVI)")});
    QCOMPARE(comboText, QStringLiteral("AVI-filer (*.AVI)"));
    QCOMPARE(names, (QStringList{QStringLiteral("BIG.AVI"), QStringLiteral("clip.avi")}));
}

void TestPlayerDialog::prefilledWithLastConfirmed()
{
    TOpenDialog dialog;
    dialog.setFilter(QStringLiteral("AVI-filer (*.AVI)|*.AVI"));
    QString firstText;
    execute(dialog, [&](QFileDialog& fd) {
        firstText = fd.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        fd.reject();
    });
    QCOMPARE(firstText, QString());

    QVERIFY(execute(dialog, [&](QFileDialog& fd) { typeName(fd, path(QStringLiteral("clip.avi"))); }));
    QCOMPARE(dialog.FileName(), path(QStringLiteral("clip.avi")));

    QString text;
    QString folder;
    const bool again = execute(dialog, [&](QFileDialog& fd) {
        text = fd.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        folder = fd.directory().absolutePath();
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        // The direct connection runs it before the lambda returns.
        QMetaObject::invokeMethod(&fd, "accept", Qt::DirectConnection);
    });
    QCOMPARE(text, QStringLiteral("clip.avi"));
    QCOMPARE(folder, QDir(dir_.path()).absolutePath());
    // Confirming the pre-filled name returns the same full path.
    QVERIFY(again);
    QCOMPARE(dialog.FileName(), path(QStringLiteral("clip.avi")));
}

void TestPlayerDialog::typedNameThatDoesNotExist()
{
    TOpenDialog dialog;
    dialog.setFilter(QStringLiteral("AVI-filer (*.AVI)|*.AVI"));
    dialog.setFileName(path(QStringLiteral("clip.avi")));
    QVERIFY(execute(dialog, [&](QFileDialog& fd) { typeName(fd, QStringLiteral("missing")); }));
    // Returned as typed, in the current folder, without an added extension.
    QCOMPARE(dialog.FileName(), path(QStringLiteral("missing")));
    QVERIFY(!QFile::exists(dialog.FileName()));

    QVERIFY(execute(dialog, [&](QFileDialog& fd) { typeName(fd, QStringLiteral("/no/such/folder/x.avi")); }));
    QCOMPARE(dialog.FileName(), QStringLiteral("/no/such/folder/x.avi"));
}

void TestPlayerDialog::cancelStoresNothing()
{
    TOpenDialog dialog;
    dialog.setFilter(QStringLiteral("A|*.a|AVI|*.avi"));
    dialog.setFileName(path(QStringLiteral("clip.avi")));
    // The index counts from 1, so 2 is the AVI pair.
    dialog.setFilterIndex(2);
    // Both the name and the filter are changed before the cancel, so a dialog that stored either
    // would be caught.
    QVERIFY(!execute(dialog, [&](QFileDialog& fd) {
        fd.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("other.avi"));
        fd.selectNameFilter(fd.nameFilters().first());
        fd.reject();
    }));
    QCOMPARE(dialog.FileName(), path(QStringLiteral("clip.avi")));
    QCOMPARE(dialog.FilterIndex(), 2);
}

void TestPlayerDialog::filterIndexBothWays()
{
    TOpenDialog dialog;
    dialog.setFilter(QStringLiteral("Lyd|*.wav|Video|*.avi;*.mpg"));
    dialog.setFileName(path(QStringLiteral("clip.avi")));
    dialog.setFilterIndex(2);
    QString selected;
    QStringList filters;
    QVERIFY(execute(dialog, [&](QFileDialog& fd) {
        // Read before the filter is changed, to show that the stored index 2 picked the second
        // entry.
        selected = fd.selectedNameFilter();
        filters = fd.nameFilters();
        fd.selectNameFilter(filters.first());
        typeName(fd, QStringLiteral("song.wav"));
    }));
    // A label without its pattern gets it appended in brackets, and the semicolon between patterns
    // becomes a space, the form Qt expects.
    QCOMPARE(filters, (QStringList{QStringLiteral("Lyd (*.wav)"), QStringLiteral("Video (*.avi *.mpg)")}));
    QCOMPARE(selected, QStringLiteral("Video (*.avi *.mpg)"));
    // The way back: choosing the first entry is stored as 1, not 0.
    QCOMPARE(dialog.FilterIndex(), 1);
    QCOMPARE(dialog.FileName(), path(QStringLiteral("song.wav")));
}

void TestPlayerDialog::longAndNonLatinPaths_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("exists");
    QString deep;
    // Four folder names of 70 letters and a slash give 4 * 71 = 284 characters, already past 259
    // without the file name, while each single name stays short enough for common file systems.
    for (int i = 0; i < 4; ++i)
        deep += QString(70, QChar(u'a' + i)) + QLatin1Char('/');
    QTest::newRow("longer than 259 characters") << deep + QStringLiteral("clip.avi") << true;
    QTest::newRow("spaces and non-Latin letters") << QStringLiteral("mine film/Ærø – 東京.avi") << true;
    QTest::newRow("non-Latin, not existing") << QStringLiteral("Пример.avi") << false;
}

void TestPlayerDialog::longAndNonLatinPaths()
{
    QFETCH(QString, relative);
    QFETCH(bool, exists);
    const QString full = path(relative);
    // The row that does not exist is left uncreated, yet its path must come back unchanged as
    // well.
    if (exists) {
        QVERIFY(QDir().mkpath(QFileInfo(full).absolutePath()));
        QVERIFY(touch(full));
    }
    QVERIFY(full.size() > 20);
    TOpenDialog dialog;
    dialog.setFilter(QStringLiteral("AVI-filer (*.AVI)|*.AVI"));
    QVERIFY(execute(dialog, [&](QFileDialog& fd) { typeName(fd, full); }));
    QCOMPARE(dialog.FileName(), full);

    // And it is offered again next time.
    QString text;
    execute(dialog, [&](QFileDialog& fd) {
        text = fd.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        fd.reject();
    });
    // The box shows the bare file name; the folder is the dialog's current directory.
    QCOMPARE(text, QFileInfo(full).fileName());
}

void TestPlayerDialog::placedAndModal()
{
    TOpenDialog dialog;
    dialog.setFilter(QStringLiteral("AVI-filer (*.AVI)|*.AVI"));
    QPoint pos;
    QPoint expected;
    bool modal = false;
    // Starts as true, and modal as false, so the test fails if the driver never runs.
    bool native = true;
    execute(dialog, [&](QFileDialog& fd) {
        const QRect screen = fd.screen()->geometry();
        // dialogPosition() works from sizes alone, so the screen's own corner is added; a screen
        // need not begin at 0,0. The frame size is used because the position compared is that of
        // the frame too.
        expected = screen.topLeft() + dialogPosition(screen.size(), fd.frameGeometry().size());
        pos = fd.frameGeometry().topLeft();
        modal = fd.windowModality() == Qt::ApplicationModal;
        native = !fd.testOption(QFileDialog::DontUseNativeDialog);
        fd.reject();
    });
    QCOMPARE(pos, expected);
    QVERIFY(modal);
    QVERIFY(!native);
}

QTEST_MAIN(TestPlayerDialog)
#include "test_player_dialog.moc"
