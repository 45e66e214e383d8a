// The transport bar through QAccessible, as a screen reader sees it: nine buttons with
// Danish names, their enabled, visible and focused states, their places, a press action that
// does what a click does, and the events that tell of focus and state changes.
#include "BarRig.h"
#include "FakeMci.h"

#include "Exception.h"
#include "AccessibleBar.h"
#include "TMediaPlayer.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPushButton>
#include <QtTest>

using namespace media;

namespace {

// An event as an assistive tool would receive it, with the name of the button it names.
struct Heard {
    QAccessible::Event type;
    // The index of the child in the bar, which is also the button's TMPBtnType value; the tests
    // compare it with int(btPlay) and the like.
    int child;
    // Copied while the event is being delivered, since the interface it comes from belongs to the
    // event's target and may be gone when the test reads the list.
    QString name;
    QAccessible::State changed;  // for state changes
};

// Shared by all tests in the process, as the listener is a plain function with no object to store
// into. Each new Rig empties it.
QList<Heard>& heard()
{
    static QList<Heard> events;
    return events;
}

// Copies what it needs, because the event is valid only during the call. The cast is allowed only
// once the type has been checked; for other events the changed states stay all zero. An event
// without an interface gets an empty name.
void listen(QAccessibleEvent* event)
{
    QAccessible::State changed;
    if (event->type() == QAccessible::StateChanged)
        changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    QAccessibleInterface* target = event->accessibleInterface();
    heard().append({event->type(), event->child(), target ? target->text(QAccessible::Name) : QString(), changed});
}

// The children the events named, of one type.
QList<int> heardChildren(QAccessible::Event type)
{
    QList<int> children;
    for (const Heard& h : heard()) {
        if (h.type == type)
            children << h.child;
    }
    return children;
}

// The changed states say which flags flipped, not what they became, so a button being enabled and
// one being disabled both count here.
QList<int> heardDisabledChanges()
{
    QList<int> children;
    for (const Heard& h : heard()) {
        if (h.type == QAccessible::StateChanged && h.changed.disabled)
            children << h.child;
    }
    return children;
}

// The bar's window, heard by an assistive tool.
struct Rig : BarRig {
    // The base class is built first, so events caused by setting up the window and the bar are
    // thrown away here.
    Rig() { heard().clear(); }
    // Focus is given only in an active window, so each test waits for this before it looks at
    // focus or presses anything.
    bool ready() { return QTest::qWaitForWindowActive(&window); }

    QAccessibleInterface* bar() const { return QAccessible::queryAccessibleInterface(player); }
    // Depends on the bar's child order being the order of the enum; buttonsHaveDanishNames()
    // checks that for every kind.
    QAccessibleInterface* button(TMPBtnType kind) const { return bar()->child(int(kind)); }
    QAccessible::State state(TMPBtnType kind) const { return button(kind)->state(); }
    // Goes through the action interface, not the mouse, so what a press does here is what an
    // assistive tool would get.
    void press(TMPBtnType kind) const
    {
        button(kind)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    // The buttons an assistive tool reads as available.
    TButtonSet available() const
    {
        TButtonSet set;
        for (auto kind : kAllButtons)
            set.set(kind, !state(kind).disabled);
        return set;
    }
    // Returns copies, so the result stays usable after clearCalls().
    std::vector<MciCall> playCalls() const
    {
        std::vector<MciCall> plays;
        for (const MciCall& c : fake.commands()) {
            if (c.op == MciOp::Play)
                plays.push_back(c);
        }
        return plays;
    }
};

// Comparing text instead of sets makes a failure name the buttons concerned. An empty set gives an
// empty string.
QString describe(TButtonSet s) { return QString::fromStdString(describeButtons(s)); }

}  // namespace

class TestPlayerAccessible : public QObject {
    Q_OBJECT

private slots:
    // Installed for the whole class and taken away at the end, so events from every Rig end up in
    // heard().
    void initTestCase() { setBarAnnouncementListener(&listen); }
    void cleanupTestCase() { setBarAnnouncementListener(nullptr); }

    void buttonsHaveDanishNames_data()
    {
        // The kind is passed as an int because it serves both as child index and, cast back, as
        // TMPBtnType.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("play") << int(btPlay) << QStringLiteral("Afspil");
        QTest::newRow("pause") << int(btPause) << QStringLiteral("Pause");
        QTest::newRow("stop") << int(btStop) << QStringLiteral("Stop");
        QTest::newRow("next") << int(btNext) << QStringLiteral("Næste");
        QTest::newRow("prev") << int(btPrev) << QStringLiteral("Forrige");
        QTest::newRow("step") << int(btStep) << QStringLiteral("Trin frem");
        QTest::newRow("back") << int(btBack) << QStringLiteral("Trin tilbage");
        QTest::newRow("record") << int(btRecord) << QStringLiteral("Optag");
        QTest::newRow("eject") << int(btEject) << QStringLiteral("Skub ud");
    }
    void buttonsHaveDanishNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        Rig r;
        QVERIFY(r.ready());
        QAccessibleInterface* bar = r.bar();
        QVERIFY(bar);
        QCOMPARE(bar->role(), QAccessible::ToolBar);
        QCOMPARE(bar->childCount(), kButtonKinds);

        QAccessibleInterface* button = bar->child(kind);
        QVERIFY(button && button->isValid());
        QCOMPARE(button->text(QAccessible::Name), name);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->parent(), bar);
        QCOMPARE(bar->indexOfChild(button), kind);
        QCOMPARE(bar->child(kind), button);  // one object per button, asked for again
        QVERIFY(button->actionInterface());
        QCOMPARE(button->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

        // Where the button is drawn, on the screen; the point finds it again.
        const TMPBtnType type = TMPBtnType(kind);
        const QRect box = r.player->buttonRect(type);
        // The bar knows its buttons in its own coordinates while accessibility uses screen
        // coordinates, so only the corner is mapped and the size is kept. Looking up the centre
        // must then lead back to the same object.
        QCOMPARE(button->rect(), QRect(r.player->mapToGlobal(box.topLeft()), box.size()));
        QCOMPARE(bar->childAt(button->rect().center().x(), button->rect().center().y()), button);
    }

    void statesFollowTheDevice()
    {
        Rig r;
        QVERIFY(r.ready());
        QCOMPARE(describe(r.available()), QString());
        for (auto kind : kAllButtons) {
            QVERIFY(!r.state(kind).invisible);
            QVERIFY(r.state(kind).focusable);
        }

        r.open();
        // With a file open and nothing playing, Pause and Stop have nothing to act on and stay
        // off. After Play they come on and Play itself goes off, while the other four are
        // unaffected.
        QCOMPARE(describe(r.available()), QStringLiteral("btPlay,btNext,btPrev,btStep,btBack"));
        r.press(btPlay);
        QCOMPARE(describe(r.available()), QStringLiteral("btPause,btStop,btNext,btPrev,btStep,btBack"));

        // The whole bar disabled (a modal box is open): nothing can be pressed.
        r.player->setEnabled(false);
        QCOMPARE(describe(r.available()), QString());
        r.player->setEnabled(true);

        // A hidden button keeps its child index, so it can still be asked for; it reports itself
        // invisible, cannot take focus and has an empty rectangle.
        r.player->setVisibleButtons({btPlay, btPause, btStop});
        QVERIFY(r.state(btNext).invisible);
        QVERIFY(!r.state(btNext).focusable);
        QCOMPARE(r.button(btNext)->rect(), QRect());
        QVERIFY(!r.state(btStop).invisible);
    }

    void focusedButtonFollowsTheArrows()
    {
        Rig r;
        QVERIFY(r.ready());
        QVERIFY(!r.state(btPlay).focused);  // the Start button has the focus
        QVERIFY(!r.bar()->focusChild());

        r.player->setFocus(Qt::TabFocusReason);
        // The focus change can depend on events still to be handled, so this retries instead of
        // checking once.
        QTRY_VERIFY(r.player->hasFocus());
        QVERIFY(r.state(btPlay).focused);
        QCOMPARE(r.bar()->focusChild(), r.button(btPlay));
        // Tabbing into the bar names the button that has the focus in it.
        QVERIFY(heardChildren(QAccessible::Focus).contains(int(btPlay)));

        heard().clear();
        QTest::keyClick(r.player, Qt::Key_Right);
        QTest::keyClick(r.player, Qt::Key_Right);
        // No file is open, so Pause and Stop are both disabled, yet the arrows still stop at them:
        // focus does not depend on a button being enabled.
        QCOMPARE(heardChildren(QAccessible::Focus), (QList<int>{int(btPause), int(btStop)}));
        QCOMPARE(heard().last().name, QStringLiteral("Stop"));
        QVERIFY(r.state(btStop).focused);
        QVERIFY(!r.state(btPlay).focused);
        QCOMPARE(r.bar()->focusChild(), r.button(btStop));

        // Nothing moves at the first button, and nothing is told.
        heard().clear();
        QTest::keyClick(r.player, Qt::Key_Left);
        QTest::keyClick(r.player, Qt::Key_Left);
        QTest::keyClick(r.player, Qt::Key_Left);
        // Three presses from Stop give only two events, Pause and then Play; the third finds no
        // button further left and must stay silent.
        QCOMPARE(heardChildren(QAccessible::Focus), (QList<int>{int(btPause), int(btPlay)}));

        // Hidden buttons are passed over, as on screen.
        r.player->setVisibleButtons({btPlay, btStop, btEject});
        heard().clear();
        QTest::keyClick(r.player, Qt::Key_Right);
        // Pause lies between Play and Stop but is hidden now, so a single press goes straight to
        // Stop. The list was cleared after the hiding, so only the key press counts.
        QCOMPARE(heardChildren(QAccessible::Focus), QList<int>{int(btStop)});

        r.start->setFocus();
        QVERIFY(!r.state(btStop).focused);
    }

    void stateChangesAreTold()
    {
        Rig r;
        QVERIFY(r.ready());
        r.open();
        // Exactly the five buttons that came on, in enum order. Pause, Stop, Record and Eject were
        // off and stay off, so no event may name them.
        QCOMPARE(heardDisabledChanges(), (QList<int>{int(btPlay), int(btNext), int(btPrev), int(btStep), int(btBack)}));

        heard().clear();
        r.press(btPlay);
        QCOMPARE(heardDisabledChanges(), (QList<int>{int(btPlay), int(btPause), int(btStop)}));

        heard().clear();
        r.player->setEnabled(false);
        // Only the six buttons that were on lose their state. Play, Record and Eject already read
        // as disabled, so disabling the bar changes nothing for them.
        QCOMPARE(heardDisabledChanges(),
                 (QList<int>{int(btPause), int(btStop), int(btNext), int(btPrev), int(btStep), int(btBack)}));

        heard().clear();
        r.player->setVisibleButtons({btPlay});
        // Counts the flips of the invisible flag alone. Of the nine buttons only Play remains
        // shown, so eight events are expected.
        int invisible = 0;
        for (const Heard& h : heard())
            invisible += h.type == QAccessible::StateChanged && h.changed.invisible ? 1 : 0;
        QCOMPARE(invisible, kButtonKinds - 1);
    }

    void pressDoesWhatAClickDoes()
    {
        Rig r;
        QVERIFY(r.ready());
        r.open();
        // Drops the calls made while opening, so that the counts below cover the presses alone.
        r.fake.clearCalls();

        r.press(btPlay);
        const auto plays = r.playCalls();
        QCOMPARE(plays.size(), std::size_t(1));
        QVERIFY(plays[0].flags & MCI_NOTIFY);
        QCOMPARE(plays[0].callback, r.player);
        // Pressing also moves the bar's focused button, just as Stop does further down.
        QCOMPARE(r.player->focusedButton(), btPlay);
        QCOMPARE(r.player->autoEnabledButtons(), (TButtonSet{btPause, btStop, btNext, btPrev, btStep, btBack}));

        // A button drawn disabled does nothing, as under the mouse.
        r.fake.clearCalls();
        // Play is off because the device is already playing, and Record was never on for this
        // file; both presses must end before any command is sent.
        r.press(btPlay);
        r.press(btRecord);
        QVERIFY(r.fake.commands().empty());

        r.press(btStop);
        QCOMPARE(r.fake.commands().size(), std::size_t(1));
        QCOMPARE(r.fake.commands()[0].op, MciOp::Stop);
        QCOMPARE(r.player->focusedButton(), btStop);

        // The whole bar disabled: no press reaches the device.
        r.fake.clearCalls();
        r.player->setEnabled(false);
        r.press(btPlay);
        QVERIFY(r.fake.commands().empty());

        // A hidden button cannot be pressed.
        r.player->setEnabled(true);
        r.player->setVisibleButtons({btPause, btStop});
        r.press(btPlay);
        QVERIFY(r.fake.commands().empty());
    }

    void pressWithoutDeviceFailsAsAClickDoes()
    {
        Rig r;
        QVERIFY(r.ready());
        // Without AutoEnable every button counts as enabled, so the command itself refuses.
        r.player->setAutoEnable(false);
        // The flag is set only for the right type with the right message, so a press that raises
        // nothing fails the check below. With no dispatch handler set, the exception comes out
        // through doAction() to the caller.
        bool raised = false;
        try {
            r.press(btPlay);
        } catch (const EMCIDeviceError& e) {
            raised = e.message() == QStringLiteral("No MCI device open");
        }
        QVERIFY(raised);
        QVERIFY(r.fake.commands().empty());
    }

    void pressErrorReachesTheDispatchPoint()
    {
        Rig r;
        QVERIFY(r.ready());
        r.player->setAutoEnable(false);
        // Static so that the lambda can use it without a capture. It keeps its contents between
        // calls, hence the clear().
        static QStringList dispatched;
        dispatched.clear();
        dispatchHandlerError = [](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const Exception& e) {
                dispatched << e.message();
            }
        };
        r.press(btStop);
        // Reset before the comparison, because a failing QCOMPARE returns at once and would leave
        // the handler in place for whatever runs next.
        dispatchHandlerError = nullptr;
        QCOMPARE(dispatched, QStringList{QStringLiteral("No MCI device open")});
    }
};

QTEST_MAIN(TestPlayerAccessible)
#include "test_player_accessible.moc"
