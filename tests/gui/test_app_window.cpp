// The main window and the boxes, offscreen: components and their geometry, focus and keys, the
// Info menu and its texts, how boxes close and stack, the error dispatch and quitting with
// boxes open. Boxes are driven from timers; a watchdog closes any box a failed step left open.
#include "Application.h"
#include "ApplicationTitle.h"
#include "EventBinding.h"
#include "Exception.h"
#include "FakeMci.h"
#include "MessageBox.h"
#include "TMediaPlayer.h"
#include "TOpenDialog.h"
#include "VideoM.h"

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <stdexcept>

namespace {

// What a test saw of a modal window while it was open.
struct Seen {
    QString className;
    QString objectName;
    QString title;
    QString text;
    bool hasIcon = false;
    bool okIsDefault = false;
    bool okHasFocus = false;
    // True when the minimum and maximum sizes are equal, so the user cannot resize the window.
    bool fixedSize = false;
    Qt::WindowFlags flags;
    Qt::WindowModality modality = Qt::NonModal;
    // In screen coordinates without the window frame, while ok and label below are relative to
    // their parent widget. Compare positions between the two only through sizes, as infoTexts()
    // does with the box's width.
    QRect box;
    QRect ok;
    QRect label;
    int labelLines = 0;
    // As assistive tools see it.
    QAccessible::Role role = QAccessible::NoRole;
    QString accessibleName;
    bool accessibleModal = false;
};

// Copies all that the tests check while the window is open, so that they can compare it after the
// window has closed. A part that is not found leaves its default: a window without a MessageText
// label, for one, gives an empty text and 0 lines.
Seen look(QWidget* w)
{
    Seen s;
    s.className = QString::fromLatin1(w->metaObject()->className());
    s.objectName = w->objectName();
    s.title = w->windowTitle();
    s.flags = w->windowFlags();
    s.modality = w->windowModality();
    s.box = w->geometry();
    s.fixedSize = w->minimumSize() == w->maximumSize();
    if (auto* label = w->findChild<QLabel*>(QStringLiteral("MessageText"))) {
        s.text = label->text();
        s.label = label->geometry();
        // Whole lines by integer division: a label 40 pixels high with a line spacing of 16 counts
        // as 2.
        s.labelLines = label->height() / label->fontMetrics().lineSpacing();
    }
    s.hasIcon = w->findChild<QLabel*>(QStringLiteral("MessageIcon")) != nullptr;
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w)) {
        s.role = a->role();
        s.accessibleName = a->text(QAccessible::Name);
        s.accessibleModal = a->state().modal;
    }
    if (auto* ok = w->findChild<QPushButton*>(QStringLiteral("OkButton"))) {
        s.okIsDefault = ok->isDefault();
        // Asks the window for its own focus child, which does not depend on the window being the
        // active one.
        s.okHasFocus = w->focusWidget() == ok;
        s.ok = ok->geometry();
    }
    return s;
}

// Runs `act` on the next modal window other than `previous` once it is shown.
void onNextModal(std::function<void(QWidget*)> act, QWidget* previous = nullptr)
{
    // A modal window runs its own event loop inside the call that opens it, so the test cannot act
    // on it from the next statement. The timer keeps firing in that nested loop and acts from
    // there, which is why this must be called before the step that opens the window.
    auto* poll = new QTimer(qApp);
    // cleanup() finds polls that are still waiting by this name.
    poll->setObjectName(QStringLiteral("modalPoll"));
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, previous] {
        // With a box opened from inside another one, the lower box is still the active modal
        // window when polling starts; passing it as previous keeps act from running on it a second
        // time.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == previous || !modal->isVisible())
            return;
        // Stopped before act runs, because act may open a further modal window whose event loop
        // would fire this timer again.
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start();
}

// Records the next modal window and closes it with OK.
void seeAndAccept(QList<Seen>* seen, QWidget* previous = nullptr)
{
    // A window without an OkButton child, such as the open-file dialog, is rejected instead, so
    // there this means Cancel. The list is written to later, from the timer, and must outlive the
    // wait.
    onNextModal(
        [seen](QWidget* w) {
            seen->append(look(w));
            if (auto* ok = w->findChild<QPushButton*>(QStringLiteral("OkButton")))
                ok->click();
            else if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
        },
        previous);
}

void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QTest::keyClick(w, Qt::Key(k), m);
}

// A form of our own with handlers that fail in the ways a handler can.
class ThrowingForm : public QWidget {
    Q_OBJECT
public:
    int reached = 0;
    // The handlers are invokable so that bindEvents() can find them through the meta-object by the
    // name that a button carries in its event.clicked property.
    Q_INVOKABLE void FailClick(QObject*) { throw Exception(QStringLiteral("Kan ikke åbne filen")); }
    Q_INVOKABLE void AbortClick(QObject*) { throw EAbort(); }
    // A plain standard exception, to show that the net catches more than the program's own types.
    Q_INVOKABLE void StdClick(QObject*) { throw std::runtime_error("out of range"); }
    // Counts only when the sender is the child named Count, so reached also proves that the
    // clicked button was passed to the handler.
    Q_INVOKABLE void CountClick(QObject* sender) { reached += sender == findChild<QObject*>("Count"); }
};

// An object whose own event handler throws. (Widgets' input handlers must not let errors out:
// Qt Widgets is built without unwinding cleanups, so an exception thrown through its mouse
// handling leaks its guards. Plain events reach the application's net safely.)
class ThrowingObject : public QObject {
protected:
    // Reached by posting an event of type QEvent::User, which QObject::event() hands on to
    // customEvent().
    void customEvent(QEvent*) override { throw EMCIDeviceError(QStringLiteral("No MCI device open")); }
};

}  // namespace

// Drives the real main window. init() creates a fresh VideoForm for each test and data row, and
// cleanup() deletes it. A test that expects a modal window first arms onNextModal() or
// seeAndAccept(), then triggers the window; the nested event loop runs the armed action, and the
// trigger returns once the window has closed. Qt Test runs the slots in the order they are
// declared, which is what keeps the quitting test last.
class AppWindow : public QObject {
    Q_OBJECT

    QTimer watchdog_;
    // Number of windows the watchdog had to close in the current test; more than 0 fails the test
    // in cleanup().
    int watchdogFired_ = 0;

private slots:
    void initTestCase()
    {
        // Sends QStandardPaths to separate test locations, away from the user's own settings and
        // data.
        QStandardPaths::setTestModeEnabled(true);
        // The timer repeats, so a box that opens after the first firing is closed at the next one,
        // 8 seconds later.
        watchdog_.setInterval(8000);
        connect(&watchdog_, &QTimer::timeout, this, [this] {
            // Closes a stack from the top down, since the active modal widget is the uppermost:
            // two stacked boxes give a count of 2 in one firing.
            while (QWidget* modal = QApplication::activeModalWidget()) {
                ++watchdogFired_;
                modal->close();
            }
        });
    }

    void init()
    {
        watchdogFired_ = 0;
        // Restarts the 8 seconds, so that each test and each data row gets the full time.
        watchdog_.start();
        // The cast holds because main() creates an Application as the one application object.
        // createForm() sets the global VideoForm that the tests use.
        static_cast<Application*>(qApp)->createForm();
        QVERIFY(VideoForm);
    }

    void cleanup()
    {
        watchdog_.stop();
        // A step whose window never came must not act in a later test.
        qDeleteAll(qApp->findChildren<QTimer*>(QStringLiteral("modalPoll")));
        // Deleting a null pointer does nothing, so a test may delete the form itself as long as it
        // resets VideoForm, as the quitting test does.
        delete VideoForm;
        VideoForm = nullptr;
        // Checked last because a failing QCOMPARE returns at once and would skip the clean-up
        // above.
        QCOMPARE(watchdogFired_, 0);
    }

    void components()
    {
        TVideoForm* f = VideoForm;
        QCOMPARE(f->objectName(), QStringLiteral("VideoForm"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Video"));

        const QList<QObject*> fields = {f->MediaPlayer, f->StartButton, f->OpenDialog, f->MainMenu1, f->Info1,
                                        f->Programmren1, f->Kontakt1, f->Hjemmeside1, f->Version1, f->Test1};
        const QStringList names = {"MediaPlayer", "StartButton", "OpenDialog", "MainMenu1", "Info1",
                                   "Programmren1", "Kontakt1", "Hjemmeside1", "Version1", "Test1"};
        // The two lists run in parallel, so a new component must go into both at the same place.
        // For an object that is not a widget, such as a menu item's QAction, the cast gives null
        // and ownership is decided by its parent or its parent's parent.
        for (int i = 0; i < fields.size(); ++i) {
            QVERIFY2(fields[i], qPrintable(names[i]));
            QCOMPARE(fields[i]->objectName(), names[i]);
            // The form owns every component: destroying it destroys them.
            QVERIFY(f->isAncestorOf(qobject_cast<QWidget*>(fields[i])) || fields[i]->parent() == f
                    || fields[i]->parent()->parent() == f);
        }
        QCOMPARE(f->StartButton->text(), QStringLiteral("&Start"));
        QCOMPARE(f->OpenDialog->Filter(), QStringLiteral("AVI-filer (*.AVI)|*.AVI"));
        QCOMPARE(f->menuBar(), f->MainMenu1);

        // Arial, bold, 13 pixels; fontconfig gives Liberation Sans in its place. The controls
        // take the window's font.
        const QFontInfo info(f->StartButton->font());
        QCOMPARE(info.family(), QStringLiteral("Liberation Sans"));
        QVERIFY(info.bold());
        QCOMPARE(info.pixelSize(), 13);
        QCOMPARE(f->MediaPlayer->font(), f->font());
        // The menu bar and menus are in the application's face, a proportional one.
        for (const QWidget* menu : {static_cast<QWidget*>(f->MainMenu1), static_cast<QWidget*>(f->Info1)}) {
            QVERIFY2(!QFontInfo(menu->font()).fixedPitch(), qPrintable(QFontInfo(menu->font()).family()));
        }
        QVERIFY(!QFontInfo(QApplication::font()).fixedPitch());
    }

    void applicationIcon()
    {
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
        // QIcon has no equality operator; equal cache keys show that the window uses the
        // application's icon itself and not another one that looks the same.
        QCOMPARE(VideoForm->windowIcon().cacheKey(), icon.cacheKey());
    }

    void qtOwnTextsAreDanish()
    {
        // translate() returns the source text when no translation is found, so a missing Qt
        // catalogue shows up here as "Cancel".
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuller"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Kig i:"));
    }

    void geometryAtNinetySixPixelsPerInch()
    {
        // The pixel values below hold at 96 pixels per inch; checking this first makes a wrong
        // resolution fail as such and not as wrong geometry.
        QCOMPARE(qRound(VideoForm->screen()->logicalDotsPerInchY()), 96);
        QCOMPARE(VideoForm->MediaPlayer->geometry(), QRect(35, 16, 253, 30));
        QCOMPARE(VideoForm->StartButton->geometry(), QRect(123, 64, 75, 25));
        // The extent reaches the right edge of the player and the bottom of the button: 35 + 253 =
        // 288 wide and 64 + 25 = 89 high.
        QCOMPARE(VideoForm->clientArea()->widget()->minimumSize(), QSize(288, 89));
    }

    void scrollRangeFollowsTheVisibleControls()
    {
        TVideoForm* f = VideoForm;
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        QWidget* controls = f->clientArea()->widget();
        f->StartButton->hide();
        // Only the player counts now: the width stays 35 + 253 = 288, the height drops to 16 + 30
        // = 46. The comparison does not wait, so the range must be brought up to date within
        // hide() itself, and likewise for the steps below.
        QCOMPARE(controls->minimumSize(), QSize(288, 46));
        f->StartButton->show();
        QCOMPARE(controls->minimumSize(), QSize(288, 89));
        f->StartButton->move(300, 100);
        // The moved button now sets both edges: 300 + 75 = 375 and 100 + 25 = 125.
        QCOMPARE(controls->minimumSize(), QSize(375, 125));
        f->MediaPlayer->hide();
        // Hiding the player changes nothing, because the button alone reaches furthest in both
        // directions.
        QCOMPARE(controls->minimumSize(), QSize(375, 125));
        f->StartButton->hide();
        QCOMPARE(controls->minimumSize(), QSize(0, 0));
    }

    void scrollBarsFollowTheClientArea()
    {
        TVideoForm* f = VideoForm;
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        QScrollArea* area = f->clientArea();
        // The form's size includes the menu bar, so its height is added to each client height
        // below.
        const int menu = f->MainMenu1->height();

        struct Case {
            QSize client;
            bool horizontal;
            bool vertical;
        };
        // Client sizes below the menu bar: 288 × 89 is just enough. A bar takes room from the
        // other direction (a scroll bar is more than 1 pixel thick).
        const QList<Case> cases = {
            {{329, 114}, false, false}, {{288, 89}, false, false}, {{287, 120}, true, false},
            {{329, 88}, false, true},   {{289, 90}, false, false}, {{200, 40}, true, true},
        };
        // One missing pixel brings up one bar and no more where the other direction has room to
        // spare: at 329 × 88 the vertical bar leaves 288 pixels of width as long as it is at most
        // 41 thick, and at 287 × 120 the horizontal bar leaves 89 of height up to a thickness of
        // 31.
        for (const Case& c : cases) {
            f->resize(c.client.width(), c.client.height() + menu);
            // Waits, because the new size and the bars may settle only once the event loop has
            // run.
            QTRY_COMPARE(area->size(), c.client);
            QTRY_COMPARE(area->horizontalScrollBar()->isVisible(), c.horizontal);
            QTRY_COMPARE(area->verticalScrollBar()->isVisible(), c.vertical);
            // The range is the content less what the viewport shows. At 200 × 40 the vertical bar
            // narrows the viewport too, so with a bar of 14 pixels the maximum is 288 - 186 = 102.
            if (c.horizontal)
                QCOMPARE(area->horizontalScrollBar()->maximum(), 288 - area->viewport()->width());
            if (c.vertical)
                QCOMPARE(area->verticalScrollBar()->maximum(), 89 - area->viewport()->height());
            // The controls never move or stretch with the window.
            QCOMPARE(f->MediaPlayer->size(), QSize(253, 30));
            QCOMPARE(f->StartButton->pos(), QPoint(123, 64));
        }
        // With both bars shown, the arrows still belong to the player: the area does not scroll.
        f->MediaPlayer->setFocus();
        // The last case, 200 × 40, leaves both bars shown. Down and Up would cancel out, but
        // PageDown and Right have nothing after them to undo them, so a key that leaked to the
        // scroll area would leave a bar away from 0.
        for (int arrow : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Right})
            key(f->MediaPlayer, arrow);
        QCOMPARE(area->verticalScrollBar()->value(), 0);
        QCOMPARE(area->horizontalScrollBar()->value(), 0);
        // Maximised, the layout stays at the top left.
        f->showMaximized();
        QTRY_VERIFY(f->isMaximized());
        QCOMPARE(f->MediaPlayer->mapTo(area->viewport(), QPoint(0, 0)), QPoint(35, 16));
    }

    void focusAndTabOrder()
    {
        TVideoForm* f = VideoForm;
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f));
        // The player gets the focus without any click once the window is active; the wait allows
        // for the activation arriving through the event loop.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->MediaPlayer));

        // Keys go to whatever has the focus now, as from a real keyboard. With two controls in the
        // chain, the second Tab wraps round to the player.
        key(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->StartButton));
        key(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->MediaPlayer));
        // Qt reports Shift+Tab as a key of its own, Backtab, together with the Shift modifier.
        key(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->StartButton));
        key(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->MediaPlayer));

        // An arrow key on the Start button moves the focus to the other control.
        for (int arrow : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) {
            // Set again for each arrow, because the previous one moved the focus away. With only
            // two controls, each of the four directions leads to the player.
            f->StartButton->setFocus();
            key(f->StartButton, arrow);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->MediaPlayer));
        }
    }

    void accessKeyPressesStart_data()
    {
        // The name of the control that has the focus, looked up with findChild(). Key and
        // modifiers travel as plain ints and are cast back in the test.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("s on the player") << "MediaPlayer" << int(Qt::Key_S) << int(Qt::NoModifier);
        QTest::newRow("S on the player") << "MediaPlayer" << int(Qt::Key_S) << int(Qt::ShiftModifier);
        QTest::newRow("Alt+S on the player") << "MediaPlayer" << int(Qt::Key_S) << int(Qt::AltModifier);
        QTest::newRow("s on the button") << "StartButton" << int(Qt::Key_S) << int(Qt::NoModifier);
        QTest::newRow("Space on the button") << "StartButton" << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("Enter on the button") << "StartButton" << int(Qt::Key_Return) << int(Qt::NoModifier);
    }
    void accessKeyPressesStart()
    {
        QFETCH(QString, focus);
        QFETCH(int, keyCode);
        QFETCH(int, modifiers);
        TVideoForm* f = VideoForm;
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f));
        auto* target = f->findChild<QWidget*>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);

        // The handler runs: the open-file dialog comes up; cancelling it ends the handler.
        QList<Seen> seen;
        // Armed before the key press, since the dialog that the handler opens blocks until it is
        // closed. The open-file dialog has no OkButton, so it is rejected.
        seeAndAccept(&seen);
        key(target, keyCode, Qt::KeyboardModifiers(modifiers));
        // The wait covers a click that is carried out only after the key event has returned.
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen[0].className, QStringLiteral("QFileDialog"));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void otherLettersDoNothing()
    {
        TVideoForm* f = VideoForm;
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f));
        // A click is counted here whether or not its handler would open anything.
        QSignalSpy clicked(f->StartButton, &QPushButton::clicked);
        f->MediaPlayer->setFocus();
        for (int k : {Qt::Key_A, Qt::Key_T, Qt::Key_X})
            key(f->MediaPlayer, k);
        // The bare letter and Alt+S press Start, but Ctrl+S must not.
        key(f->MediaPlayer, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(clicked.count(), 0);
    }

    void menuTree()
    {
        TVideoForm* f = VideoForm;
        // Comparing whole lists of pointers checks number and order too: an extra or moved entry
        // fails here and in the list of items below.
        QCOMPARE(f->MainMenu1->actions(), QList<QAction*>{f->Info1->menuAction()});
        QCOMPARE(f->Info1->title(), QStringLiteral("&Info"));
        const QList<QAction*> items = {f->Programmren1, f->Kontakt1, f->Hjemmeside1, f->Version1, f->Test1};
        QCOMPARE(f->Info1->actions(), items);
        const QStringList captions = {"&Programmøren", "&Kontakt", "&Hjemmeside", "&Version", "&Test"};
        for (int i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i]->text(), captions[i]);
            QVERIFY(items[i]->isEnabled());
            QVERIFY(items[i]->isVisible());
            QVERIFY(!items[i]->isCheckable());
            QVERIFY(items[i]->shortcut().isEmpty());
            QVERIFY(items[i]->icon().isNull());
        }
    }

    void infoTexts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        // The address and the home page come from macros, so the expected texts follow the values
        // the test is built with.
        const QString email = QStringLiteral(VIDEO_CONTACT_EMAIL);
        QTest::newRow("Programmøren") << "Programmren1" << "Dette program er lavet af Quorvik";
        QTest::newRow("Kontakt") << "Kontakt1" << "Email : " + email;
        QTest::newRow("Hjemmeside") << "Hjemmeside1"
                                    << "Husk at besøge min hjemmeside : " + QStringLiteral(VIDEO_HOMEPAGE);
        QTest::newRow("Version") << "Version1" << "Dette er en BETA-version";
        QTest::newRow("Test") << "Test1"
                              << "Da det kun er mig selv, der har testet programmet kan der stadig godt være "
                                 "fejl og mangler, skulle du finde nogle så send en besked til mig på adressen : "
                                     + email;
    }
    void infoTexts()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        auto* action = VideoForm->findChild<QAction*>(item);
        QVERIFY(action);
        // Twice: the same item shows the same text again, in a new box.
        QList<Seen> seen;
        for (int round = 0; round < 2; ++round) {
            // trigger() returns only after the box has been closed, so the count can be compared
            // without waiting: 1 after the first round, 2 after the second.
            seeAndAccept(&seen);
            action->trigger();
            QCOMPARE(seen.size(), round + 1);
        }
        for (const Seen& s : seen) {
            QCOMPARE(s.text, text);
            QCOMPARE(s.title, theApplicationTitle());
            QVERIFY(!s.hasIcon);
            QVERIFY(s.okIsDefault);
            QVERIFY(s.okHasFocus);
            QCOMPARE(s.modality, Qt::ApplicationModal);
            QCOMPARE(s.role, QAccessible::Dialog);
            // Both boxes are checked in full, so the second must match the first in looks and
            // behaviour as well as in text.
            QCOMPARE(s.accessibleName, theApplicationTitle());
            QVERIFY(s.accessibleModal);
            QVERIFY(s.fixedSize);
            QVERIFY(s.flags & Qt::WindowCloseButtonHint);
            QVERIFY(!(s.flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            // OK is centred below the text.
            QVERIFY(qAbs(s.ok.center().x() - s.box.width() / 2) <= 1);
            QVERIFY(s.ok.top() >= s.label.bottom());
            // The box is centred on the screen.
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            // One pixel of slack for rounding: QRect::center() gives whole pixels, and for a width
            // of 100 starting at 0 it gives 49, not 50.
            QVERIFY(qAbs(s.box.center().x() - screen.center().x()) <= 1);
            QVERIFY(qAbs(s.box.center().y() - screen.center().y()) <= 1);
            // The text wraps within half the screen width.
            QVERIFY(s.label.width() <= screen.width() / 2);
        }
        // With no title of its own set by this test, the program's title is the name of the test
        // executable.
        QCOMPARE(theApplicationTitle(), QStringLiteral("gui_test_app_window"));
    }

    void longTextWrapsWithinHalfTheScreen()
    {
        const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
        QList<Seen> seen;
        seeAndAccept(&seen);
        VideoForm->Test1->trigger();
        QCOMPARE(seen.size(), 1);
        // Once the text wraps, the label takes the full half of the screen, so equality is
        // expected here and not just an upper limit.
        QCOMPARE(seen[0].label.width(), half);
        QVERIFY(seen[0].labelLines >= 2);

        // A single word wider than half the screen widens the box instead of being broken.
        const QString word(200, QLatin1Char('W'));
        seeAndAccept(&seen);
        showMessage(word);
        QCOMPARE(seen.size(), 2);
        // 200 letters without a space offer no place to wrap, so the label must outgrow the limit
        // and still hold a single line.
        QVERIFY(seen[1].label.width() > half);
        QCOMPARE(seen[1].labelLines, 1);
    }

    void infoMenuByKeyboard()
    {
        TVideoForm* f = VideoForm;
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f));
        key(f, Qt::Key_I, Qt::AltModifier);
        QTRY_VERIFY(f->Info1->isVisible());
        QList<Seen> seen;
        seeAndAccept(&seen);
        // Inside the open menu the underlined letter works without Alt: V picks "&Version", which
        // opens its box and closes the menu.
        key(f->Info1, Qt::Key_V);
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen[0].text, QStringLiteral("Dette er en BETA-version"));
        QTRY_VERIFY(!f->Info1->isVisible());
    }

    void boxClosingKeys_data()
    {
        // The test compares this text with the names it knows and treats whatever is left as a
        // mouse click on OK, so a misspelt row would pass as a click. Return and Enter are
        // separate key codes in Qt, hence a row for each.
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter") << "Return";
        QTest::newRow("keypad Enter") << "Enter";
        QTest::newRow("Esc") << "Escape";
        QTest::newRow("Space") << "Space";
        QTest::newRow("close box") << "close";
        QTest::newRow("OK clicked") << "click";
    }
    void boxClosingKeys()
    {
        QFETCH(QString, how);
        bool acted = false;
        // Capturing the locals by reference works because the lambda runs inside trigger() below,
        // while this function is still on the stack.
        onNextModal([&](QWidget* box) {
            acted = true;
            auto* ok = box->findChild<QPushButton*>(QStringLiteral("OkButton"));
            if (how == QLatin1String("Return"))
                QTest::keyClick(ok, Qt::Key_Return);
            else if (how == QLatin1String("Enter"))
                QTest::keyClick(ok, Qt::Key_Enter, Qt::KeypadModifier);
            else if (how == QLatin1String("Escape"))
                QTest::keyClick(ok, Qt::Key_Escape);
            else if (how == QLatin1String("Space"))
                QTest::keyClick(ok, Qt::Key_Space);
            else if (how == QLatin1String("close"))
                box->close();
            else
                QTest::mouseClick(ok, Qt::LeftButton);
        });
        VideoForm->Programmren1->trigger();
        // Returning at all means the box closed (the watchdog would fail the test otherwise).
        QVERIFY(acted);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // A window manager may minimise a modal window whatever it asks for; the program, blocked
    // behind it, would then answer nothing. It comes straight back, and closes as usual.
    void minimisedModalWindowComesBack_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::newRow("message box") << "Version1";
        QTest::newRow("information box") << "notice";
        QTest::newRow("open-file dialog") << "OpenDialog";
    }
    void minimisedModalWindowComesBack()
    {
        QFETCH(QString, opener);
        TVideoForm* f = VideoForm;
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        bool minimised = false;
        bool back = false;
        onNextModal([&](QWidget* modal) {
            // Sets the state from code in place of a window manager that minimises the window.
            modal->setWindowState(modal->windowState() | Qt::WindowMinimized);
            // Read back at once, before the program can restore the window; without this, a window
            // that was never minimised would pass for one that came back.
            minimised = modal->isMinimized();
            // A child of the modal window, so it goes when the window does.
            auto* poll = new QTimer(modal);
            poll->setInterval(10);
            // poll and modal are captured by value, since the outer lambda has returned by the
            // time this runs; the flags belong to the test function, which is still waiting in the
            // call that opened the window.
            QObject::connect(poll, &QTimer::timeout, modal, [&, poll, modal] {
                // While the window stays minimised nothing here closes it. The watchdog then does
                // so after its 8 seconds, and back remains false.
                if (modal->isMinimized() || !modal->isVisible())
                    return;
                poll->stop();
                // Being visible again is not enough: the window must still be the active modal
                // one.
                back = QApplication::activeModalWidget() == modal;
                if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("OkButton")))
                    ok->click();
                else
                    static_cast<QDialog*>(modal)->reject();
            });
            poll->start();
        });
        // Each of these calls blocks until the poll has closed the window, so the two flags are
        // final afterwards. Execute() returns false because the poll rejects the dialog.
        if (opener == QLatin1String("OpenDialog"))
            QVERIFY(!f->OpenDialog->Execute());
        else if (opener == QLatin1String("notice"))
            f->MediaPlayerNotify(f->MediaPlayer);
        else
            f->Version1->trigger();
        QVERIFY(minimised);
        QVERIFY2(back, "the minimised window stayed minimised");
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void noticeStacksAnInformationBoxAboveAnInfoBox()
    {
        // The order is nested: trigger() opens the Info box, whose action arms a second poll and
        // then emits the notice; the upper box closes first, a queued step then closes the Info
        // box, and only after that does trigger() return.
        TVideoForm* f = VideoForm;
        QList<Seen> seen;
        QWidget* lower = nullptr;
        QWidget* modalAfterUpperClosed = nullptr;
        onNextModal([&](QWidget* infoBox) {
            lower = infoBox;
            seen.append(look(infoBox));
            // A notice arrives while the Info box is open.
            onNextModal(
                [&](QWidget* upper) {
                    seen.append(look(upper));
                    upper->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
                    // Back to the Info box, which takes input again.
                    QTimer::singleShot(0, infoBox, [&, infoBox] {
                        // Runs from the event loop and not straight after the click, which gives
                        // the upper box time to finish closing before the active modal window is
                        // read.
                        modalAfterUpperClosed = QApplication::activeModalWidget();
                        infoBox->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
                    });
                },
                infoBox);
            // The second poll has to be armed before this line, since the notice's box blocks here
            // until it is closed.
            emit f->MediaPlayer->Notify(f->MediaPlayer);
        });
        f->Kontakt1->trigger();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1].title, QStringLiteral("Information"));
        QCOMPARE(seen[1].text, QStringLiteral("Afspilning afsluttet"));
        QVERIFY(seen[1].hasIcon);
        QVERIFY(seen[1].okIsDefault);
        QCOMPARE(seen[1].accessibleName, QStringLiteral("Information"));
        QVERIFY(seen[1].accessibleModal);
        // Only the addresses are compared; the boxes are not touched after closing.
        QCOMPARE(modalAfterUpperClosed, lower);
    }

    void errorBoxAfterStartFailsAndStartWorksAgain()
    {
        FakeMci fake;
        // Declared after fake and therefore destroyed before it, so the fake is still alive when
        // this guard goes.
        FakeMci::Installed installed(fake);
        // The number returned for Open must match the key in texts, which supplies the message.
        // The fake's text has no full stop at the end, while the box is expected to show one.
        fake.results[MciOp::Open] = 275;
        fake.texts[275] = "Filen kan ikke findes. Kontroller, at stien og filnavnet er korrekte";

        TVideoForm* f = VideoForm;
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("film.AVI"));

        QList<Seen> seen;
        // The action records the dialog and arms the next poll before accepting it. The dialog is
        // passed as previous because it is still the active modal window until Return closes it;
        // the error box comes afterwards.
        onNextModal([&](QWidget* dialog) {
            seen.append(look(dialog));
            seeAndAccept(&seen, dialog);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        QTest::mouseClick(f->StartButton, Qt::LeftButton);
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen[0].className, QStringLiteral("QFileDialog"));
        QCOMPARE(seen[0].role, QAccessible::Dialog);
        QVERIFY(seen[0].accessibleModal);
        QCOMPARE(seen[1].title, theApplicationTitle());
        QCOMPARE(seen[1].role, QAccessible::Dialog);
        QCOMPARE(seen[1].accessibleName, theApplicationTitle());
        QVERIFY(seen[1].accessibleModal);
        QCOMPARE(seen[1].text,
                 QStringLiteral("Filen kan ikke findes. Kontroller, at stien og filnavnet er korrekte."));
        QVERIFY(seen[1].hasIcon);
        // The chosen name stays set even though opening failed, while the device is left closed.
        QCOMPARE(f->MediaPlayer->FileName(), path);
        QVERIFY(!f->MediaPlayer->deviceOpen());

        // The window goes on: Start works again, and so does the menu.
        seeAndAccept(&seen);
        // Start asks for a file again and does not retry the old name; this time the dialog is
        // cancelled.
        QTest::mouseClick(f->StartButton, Qt::LeftButton);
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen[2].className, QStringLiteral("QFileDialog"));
        seeAndAccept(&seen);
        f->Version1->trigger();
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[3].text, QStringLiteral("Dette er en BETA-version"));
    }

    void handlerErrorsReachTheErrorBox_data()
    {
        QTest::addColumn<QString>("handler");
        // EAbort ends the handler without a box. In the other rows the box adds a full stop to the
        // exception's message.
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<QString>("text");
        QTest::newRow("Exception") << "FailClick" << true << "Kan ikke åbne filen.";
        QTest::newRow("EAbort is silent") << "AbortClick" << false << "";
        QTest::newRow("std::exception") << "StdClick" << true << "out of range.";
    }
    void handlerErrorsReachTheErrorBox()
    {
        QFETCH(QString, handler);
        QFETCH(bool, boxShown);
        QFETCH(QString, text);

        ThrowingForm form;
        auto* failing = new QPushButton(QStringLiteral("&Fail"), &form);
        // The property names the handler to call, so it has to be set before bindEvents() reads
        // it.
        failing->setProperty("event.clicked", handler);
        auto* count = new QPushButton(QStringLiteral("&Count"), &form);
        count->setObjectName(QStringLiteral("Count"));
        count->setProperty("event.clicked", QStringLiteral("CountClick"));
        count->move(0, 40);
        bindEvents(&form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QList<Seen> seen;
        // In the silent row no poll is armed. A box that came up all the same would stay open
        // until the watchdog closed it, and cleanup() would then fail the test.
        if (boxShown)
            seeAndAccept(&seen);
        QTest::mouseClick(failing, Qt::LeftButton);
        QCOMPARE(seen.size(), boxShown ? 1 : 0);
        if (boxShown) {
            QCOMPARE(seen[0].title, theApplicationTitle());
            QCOMPARE(seen[0].text, text);
            QVERIFY(seen[0].hasIcon);
        }
        // The button is released and everything goes on.
        QVERIFY(!failing->isDown());
        // A second click through the same binding shows that the error left neither the form nor
        // the event handling stuck.
        QTest::mouseClick(count, Qt::LeftButton);
        QCOMPARE(form.reached, 1);
    }

    void unknownHandlerNameIsAnError()
    {
        ThrowingForm form;
        auto* button = new QPushButton(&form);
        button->setProperty("event.clicked", QStringLiteral("NoSuchClick"));
        // The wrong name is reported while binding, before the button is ever clicked.
        QVERIFY_THROWS_EXCEPTION(EResNotFound, bindEvents(&form));
    }

    void errorEscapingAnEventReachesTheErrorBox()
    {
        ThrowingObject target;
        QList<Seen> seen;
        seeAndAccept(&seen);
        // The event queue takes ownership of the event, so it must be created with new. It is
        // delivered in the waiting loop below, outside the test's own call, and only the
        // application can catch what it throws.
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, theApplicationTitle());
        QCOMPARE(seen[0].text, QStringLiteral("No MCI device open."));
    }

    void spaceOnThePlayerBeforeAnyFileShowsTheErrorBox()
    {
        TVideoForm* f = VideoForm;
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f->MediaPlayer));
        QList<Seen> seen;
        seeAndAccept(&seen);
        // No file has been chosen, so there is no open device to act on and the player's error
        // goes to the box.
        key(f->MediaPlayer, Qt::Key_Space);
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, theApplicationTitle());
        QCOMPARE(seen[0].text, QStringLiteral("No MCI device open."));
        QVERIFY(seen[0].hasIcon);
        // The window goes on: S still presses Start.
        seeAndAccept(&seen);
        key(f->MediaPlayer, Qt::Key_S);
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen[1].className, QStringLiteral("QFileDialog"));
    }

    void errorBoxReleasesTheMouseGrab()
    {
        ThrowingForm form;
        auto* area = new QWidget(&form);
        area->resize(40, 40);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // A grabbing widget receives all mouse input, so a grab that lasted into the box would
        // keep clicks from its OK button.
        area->grabMouse();
        QCOMPARE(QWidget::mouseGrabber(), area);
        bool shown = false;
        // Starts as area and not null, so the check for null below passes only if the action ran
        // and found no grabber.
        QWidget* grabberDuringBox = area;
        onNextModal([&](QWidget* box) {
            shown = true;
            grabberDuringBox = QWidget::mouseGrabber();
            box->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
        });
        // Calls the handler directly through the wrapper that turns an exception into the error
        // box, without a button or a binding.
        Application::runHandler([&] { form.FailClick(&form); });
        QVERIFY(shown);
        QCOMPARE(grabberDuringBox, nullptr);
        // The grab is given up for good and is not restored when the box closes.
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
    }

    void startupFailureBox()
    {
        QList<Seen> seen;
        seeAndAccept(&seen);
        // Wraps an exception that was never thrown, in the form a catch block would obtain from
        // std::current_exception().
        reportStartupFailure(std::make_exception_ptr(EResNotFound(QStringLiteral("Resource TVideoForm not found"))));
        QCOMPARE(seen.size(), 1);
        // This box has a fixed title, unlike the other error boxes, which carry the program's
        // title. Its text adds the exception's class and the module name ahead of the message.
        QCOMPARE(seen[0].title, QStringLiteral("Application Error"));
        QCOMPARE(seen[0].text, QStringLiteral("Exception EResNotFound in module gui_test_app_window at "
                                              "00000000.\nResource TVideoForm not found."));
        QVERIFY(seen[0].hasIcon);
    }

    // Last: quitting ends every loop of this run.
    void quitWhileTwoBoxesAreStacked()
    {
        // Neither box is closed with OK. The exit request made inside the upper box ends both
        // nested event loops, so trigger() returns with no modal window left.
        TVideoForm* f = VideoForm;
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        int open = 0;
        onNextModal([&](QWidget* lower) {
            ++open;
            onNextModal(
                [&](QWidget*) {
                    ++open;
                    // What a quit request does once it reaches the running application.
                    QCoreApplication::exit(0);
                },
                lower);
            emit f->MediaPlayer->Notify(f->MediaPlayer);
        });
        f->Hjemmeside1->trigger();
        // Both actions ran, so the exit request was made with two boxes open and not just one.
        QCOMPARE(open, 2);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // The shutdown follows: the window and its components go.
        delete VideoForm;
        // Reset so that cleanup() does not delete the form a second time.
        VideoForm = nullptr;
    }
};

int main(int argc, char** argv)
{
    // Must exist before the tests run, as init() casts qApp to Application. It is declared ahead
    // of test, so the test object and its timer are destroyed first.
    Application app(argc, argv);
    AppWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_window.moc"
