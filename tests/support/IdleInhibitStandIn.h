// Stand-ins for the services a desktop session keeps the screen on with, on a test's private
// session bus: the desktop portal's Inhibit (with its request objects), org.freedesktop.ScreenSaver
// and org.gnome.SessionManager. Each records what it is asked (who, why, with which flags) and
// how each request ended: withdrawn by its caller, or by the caller leaving the bus (the services
// tie a request to the caller's connection). One can be told to refuse, as GNOME Shell's
// ScreenSaver refuses Inhibit, or, the portal, to accept and then drop the request, as it does
// when its back end fails.
//
// The services live in the test's process and answer from its event loop: a test waits with
// QTest::qWaitFor (or qWait), never by blocking. Test thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QDBusServiceWatcher;

namespace e2e {

enum class InhibitService { Portal, ScreenSaver, SessionManager };

// AfterAccepting: the portal returns its request object, then closes it with a failed Response.
enum class Refusal { None, AtOnce, AfterAccepting };

struct InhibitRecord {
    enum class End { Held, Withdrawn, CallerLeft, Dropped };
    InhibitService service = InhibitService::Portal;
    QString caller;       // the caller's unique name
    QString application;  // ScreenSaver's and SessionManager's application name
    QString reason;
    unsigned flags = 0;   // the portal's and SessionManager's
    QString window;       // the portal's window identifier, SessionManager's XID in decimal
    End end = End::Held;
};

class IdleInhibitStandIns : public QObject {
    Q_OBJECT
public:
    explicit IdleInhibitStandIns(const QDBusConnection& bus);
    ~IdleInhibitStandIns() override;

    // Takes the service's name and answers its calls.
    bool offer(InhibitService service, Refusal refusal = Refusal::None);

    const std::vector<InhibitRecord>& records() const { return records_; }
    int requests(InhibitService service) const;
    int held() const;  // requests neither withdrawn nor left
    // Requests whose caller withdrew them itself.
    int withdrawn() const;
    // The number of Inhibit calls refused, at once or after accepting them.
    int refusals() const { return refusals_; }

    // --- for the service objects
    int add(InhibitRecord record);
    void withdraw(InhibitService service, int id);
    void drop(int id);
    void refused() { ++refusals_; }
    Refusal refusal(InhibitService service) const;
    QDBusConnection& bus() { return bus_; }

private:
    void callerLeft(const QString& name);

    QDBusConnection bus_;
    std::vector<InhibitRecord> records_;
    std::vector<std::unique_ptr<QObject>> services_;
    std::vector<std::pair<InhibitService, Refusal>> refusing_;
    QDBusServiceWatcher* watcher_ = nullptr;
    int refusals_ = 0;
};

const char* inhibitServiceName(InhibitService service);

}  // namespace e2e
