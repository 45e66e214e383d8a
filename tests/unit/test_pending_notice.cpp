// The notice bookkeeping of a device, without a device: which command gets which notice when a
// later one supersedes or cuts it off or it ends, that each notify command gets exactly one,
// and that every notice is posted, never delivered inside the call that gives it.
#include "device/PendingNotice.h"

#include <QtTest>

#include <memory>
#include <vector>

using namespace media;

namespace {

constexpr MCIDEVICEID kDevice = 7;

// Stands in for a window that receives notices. It keeps them in arrival order, with entry i of
// both vectors coming from the same event, so a test can compare whole sequences and not just the
// last value.
class Receiver : public QObject {
public:
    std::vector<std::uint32_t> values;
    std::vector<MCIDEVICEID> devices;

protected:
    bool event(QEvent* event) override
    {
        // The type is checked before the cast because a QObject also receives events of other
        // kinds. Those go to the base class and leave both vectors untouched.
        if (event->type() != MciNotifyEvent::eventType())
            return QObject::event(event);
        const auto* notice = static_cast<MciNotifyEvent*>(event);
        values.push_back(notice->notifyValue());
        devices.push_back(notice->device());
        return true;
    }
};

enum class Op { Supersede, Interrupt, Settle, AnswerAtOnce };

// One call on the notice under test. Fields an operation doesn't use keep a zero, which the loop
// in notices() never passes on.
struct Step {
    Op op;
    std::uint32_t flags = 0;  // Supersede, Interrupt, AnswerAtOnce
    int receiver = 0;         // Supersede, Interrupt, AnswerAtOnce: 0 is A, 1 is B
    std::uint32_t value = 0;  // Settle, AnswerAtOnce
};

Step supersede(std::uint32_t flags, int receiver) { return {Op::Supersede, flags, receiver, 0}; }
Step interrupt(std::uint32_t flags, int receiver) { return {Op::Interrupt, flags, receiver, 0}; }
Step settle(std::uint32_t value) { return {Op::Settle, 0, 0, value}; }
Step answerAtOnce(std::uint32_t flags, int receiver, std::uint32_t value) { return {Op::AnswerAtOnce, flags, receiver, value}; }

constexpr int A = 0;
constexpr int B = 1;
constexpr std::uint32_t N = MCI_NOTIFY;
constexpr std::uint32_t kOk = MCI_NOTIFY_SUCCESSFUL;
constexpr std::uint32_t kSuperseded = MCI_NOTIFY_SUPERSEDED;
constexpr std::uint32_t kAborted = MCI_NOTIFY_ABORTED;
constexpr std::uint32_t kFailed = MCI_NOTIFY_FAILURE;

using Steps = std::vector<Step>;
using Values = std::vector<std::uint32_t>;

}  // namespace

// QFETCH and addColumn carry these lists through QVariant, which needs the types registered.
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Values)

class TestPendingNotice : public QObject {
    Q_OBJECT

private slots:
    // Each row is a script of calls, followed by the exact notices A and B must have received, in
    // order, and whether a command still waits after the last call. An empty list means that
    // receiver must get nothing.
    void notices_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<Values>("toA");
        QTest::addColumn<Values>("toB");
        QTest::addColumn<bool>("waiting");

        QTest::newRow("a waiting command succeeds") << Steps{interrupt(N, A), settle(kOk)} << Values{kOk} << Values{} << false;
        QTest::newRow("a waiting command fails") << Steps{interrupt(N, A), settle(kFailed)} << Values{kFailed} << Values{} << false;
        QTest::newRow("still waiting") << Steps{interrupt(N, A)} << Values{} << Values{} << true;
        QTest::newRow("notify command supersedes")
            << Steps{interrupt(N, A), supersede(N, B), settle(kOk)} << Values{kSuperseded} << Values{kOk} << false;
        // Without the notify flag, superseding neither answers A nor puts B in its place: A's
        // command stays pending and gets the success when settle comes.
        QTest::newRow("plain command carries the waiting one on")
            << Steps{interrupt(N, A), supersede(MCI_WAIT, B), settle(kOk)} << Values{kOk} << Values{} << false;
        QTest::newRow("superseding with nothing waiting")
            << Steps{supersede(N, B), settle(kOk)} << Values{} << Values{kOk} << false;
        QTest::newRow("notify command cuts off")
            << Steps{interrupt(N, A), interrupt(N, B), settle(kOk)} << Values{kAborted} << Values{kOk} << false;
        // Unlike superseding, an interrupt ends the waiting command even when the new one asks for
        // no notice. A is aborted and nothing waits afterwards.
        QTest::newRow("plain command cuts off too")
            << Steps{interrupt(N, A), interrupt(MCI_WAIT, B)} << Values{kAborted} << Values{} << false;
        QTest::newRow("cut off, then nothing waits")
            << Steps{interrupt(N, A), interrupt(0, B), settle(kOk)} << Values{kAborted} << Values{} << false;
        // The notify flag counts even when combined with others. Both notices go to A, the
        // superseded one first because it is posted before the settle.
        QTest::newRow("the same receiver twice")
            << Steps{interrupt(N, A), supersede(N | MCI_FROM, A), settle(kOk)} << Values{kSuperseded, kOk} << Values{}
            << false;
        // The first settle uses up the waiting command, so the two later ones find nothing to
        // answer and post nothing.
        QTest::newRow("one notice however often settled")
            << Steps{interrupt(N, A), settle(kAborted), settle(kOk), settle(kFailed)} << Values{kAborted} << Values{}
            << false;
        QTest::newRow("nothing waits, nothing is settled") << Steps{settle(kOk)} << Values{} << Values{} << false;
        QTest::newRow("without notify nothing waits") << Steps{interrupt(MCI_WAIT, A), settle(kOk)} << Values{} << Values{}
                                                      << false;
        QTest::newRow("answered at once") << Steps{answerAtOnce(N | MCI_WAIT, A, kOk)} << Values{kOk} << Values{} << false;
        QTest::newRow("answered at once without notify") << Steps{answerAtOnce(MCI_WAIT, A, kOk)} << Values{} << Values{}
                                                         << false;
        // Answering at once bypasses the waiting command: A gets its aborted value while B stays
        // pending until settle reports success.
        QTest::newRow("an answer at once leaves the waiting one")
            << Steps{interrupt(N, B), answerAtOnce(N, A, kAborted), settle(kOk)} << Values{kAborted} << Values{kOk}
            << false;
        // Traced: B supersedes A (A: superseded), A interrupts B (B: aborted), and settle answers
        // A (A: successful). The second interrupt by B then finds nothing waiting, so nobody is
        // aborted, and the last settle gives B the failure.
        QTest::newRow("a chain of commands")
            << Steps{interrupt(N, A), supersede(N, B), interrupt(N, A), settle(kOk), interrupt(N, B), settle(kFailed)}
            << Values{kSuperseded, kOk} << Values{kAborted, kFailed} << false;
    }

    void notices()
    {
        QFETCH(Steps, steps);
        QFETCH(Values, toA);
        QFETCH(Values, toB);
        QFETCH(bool, waiting);

        Receiver receivers[2];
        PendingNotice notice(kDevice);
        for (const Step& step : steps) {
            // A settle step has receiver 0, so this points at A, but settle takes no callback and
            // the pointer goes unused.
            QObject* callback = &receivers[step.receiver];
            switch (step.op) {
            case Op::Supersede: notice.supersede(step.flags, callback); break;
            case Op::Interrupt: notice.interrupt(step.flags, callback); break;
            case Op::Settle: notice.settle(step.value); break;
            case Op::AnswerAtOnce: notice.answerAtOnce(step.flags, callback, step.value); break;
            }
            // Posted, not delivered: nothing has arrived before the event loop runs.
            QVERIFY(receivers[A].values.empty());
            QVERIFY(receivers[B].values.empty());
        }
        // Read after the last step and before delivery, so the result depends on the calls alone
        // and not on receivers having handled their events.
        QCOMPARE(notice.waiting(), waiting);
        // Delivers what is queued right here, without running an event loop. Events of equal
        // priority arrive in the order they were posted, which the comparisons below rely on.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(receivers[A].values, toA);
        QCOMPARE(receivers[B].values, toB);
        // The values alone wouldn't show a wrong sender, so the device number of each recorded
        // notice is checked too.
        for (const Receiver& receiver : receivers) {
            for (MCIDEVICEID device : receiver.devices)
                QCOMPARE(device, kDevice);
        }
    }

    // A callback object may be destroyed while its command waits. The bookkeeping must survive
    // that, and the notice owed to it must not end up with another receiver.
    void receiverGoneWhileWaiting()
    {
        PendingNotice notice(kDevice);
        auto gone = std::make_unique<Receiver>();
        Receiver next;
        notice.interrupt(N, gone.get());
        gone.reset();
        // Losing the receiver doesn't end the command: it still counts as waiting until something
        // settles or cuts it off.
        QVERIFY(notice.waiting());
        // This cuts off the command whose receiver is gone. Its aborted notice has nowhere to go,
        // so the new receiver must still be empty after delivery and get only its own success
        // later.
        notice.interrupt(N, &next);
        QCoreApplication::sendPostedEvents();
        QVERIFY(next.values.empty());
        notice.settle(kOk);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(next.values, Values{kOk});
    }
};

// Posted events need a QCoreApplication, but nothing here needs a GUI, so the test runs without a
// display.
QTEST_GUILESS_MAIN(TestPendingNotice)
#include "test_pending_notice.moc"
