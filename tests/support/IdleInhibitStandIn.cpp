/*
 * Serves up to three inhibit interfaces on a bus and keeps one list of what callers asked and how
 * each request ended. offer() exports a service object; its Inhibit slot asks refusal(), then
 * either counts a refusal and sends an error or files an InhibitRecord through add(). The index
 * add() returns is the id behind the cookies and the portal's request objects, and withdraw() and
 * drop() use it to end a record, while callerLeft() goes by the caller's name. A record's end is
 * set once: only a Held record changes.
 */
#include "IdleInhibitStandIn.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

namespace e2e {

namespace {

// Cookies are record ids plus 1000, so record 0 gets cookie 1000 and a valid cookie is not 0. A
// cookie below 1000 turns into a negative id, which withdraw() ignores.
class ScreenSaverService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit ScreenSaverService(IdleInhibitStandIns* log) : log_(log) {}

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        // Either kind of refusal acts at once here; only the portal tells them apart.
        if (log_->refusal(InhibitService::ScreenSaver) != Refusal::None) {
            log_->refused();
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("Inhibit is not offered here"));
            // Once an error reply has been sent, Qt discards the slot's return value.
            return 0;
        }
        InhibitRecord r;
        r.service = InhibitService::ScreenSaver;
        r.caller = message().service();
        r.application = application;
        r.reason = reason;
        return uint(log_->add(r)) + 1000;
    }
    void UnInhibit(uint cookie) { log_->withdraw(InhibitService::ScreenSaver, int(cookie) - 1000); }

private:
    IdleInhibitStandIns* log_;
};

// Cookies are record ids plus 2000; a ScreenSaver cookie such as 1003 becomes id -997 here and is
// ignored.
class SessionManagerService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    explicit SessionManagerService(IdleInhibitStandIns* log) : log_(log) {}

public slots:
    uint Inhibit(const QString& application, uint toplevel, const QString& reason, uint flags)
    {
        if (log_->refusal(InhibitService::SessionManager) != Refusal::None) {
            log_->refused();
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("refused"));
            return 0;
        }
        InhibitRecord r;
        r.service = InhibitService::SessionManager;
        r.caller = message().service();
        r.application = application;
        r.reason = reason;
        r.flags = flags;
        r.window = QString::number(toplevel);
        return uint(log_->add(r)) + 2000;
    }
    void Uninhibit(uint cookie) { log_->withdraw(InhibitService::SessionManager, int(cookie) - 2000); }

private:
    IdleInhibitStandIns* log_;
};

class PortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    PortalRequest(IdleInhibitStandIns* log, int id, QString path) : log_(log), id_(id), path_(std::move(path)) {}

public slots:
    void Close()
    {
        log_->withdraw(InhibitService::Portal, id_);
        log_->bus().unregisterObject(path_);
        // Deletion is deferred because this slot is still running on the object.
        deleteLater();
    }

private:
    IdleInhibitStandIns* log_;
    int id_;
    QString path_;
};

class PortalService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    explicit PortalService(IdleInhibitStandIns* log) : log_(log) {}

public slots:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options)
    {
        // Only AtOnce stops here; AfterAccepting runs on, so its request is recorded and answered
        // before it fails.
        if (log_->refusal(InhibitService::Portal) == Refusal::AtOnce) {
            log_->refused();
            sendErrorReply(QDBusError::UnknownInterface, QStringLiteral("no Inhibit back end"));
            return {};
        }
        InhibitRecord r;
        r.service = InhibitService::Portal;
        r.caller = message().service();
        r.reason = options.value(QStringLiteral("reason")).toString();
        r.flags = flags;
        r.window = window;
        const int id = log_->add(r);
        // The path the portal promises: the caller's unique name without ':' and with '_' for '.'.
        QString sender = r.caller.mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString token = options.value(QStringLiteral("handle_token"), QStringLiteral("t%1").arg(id)).toString();
        // For caller ":1.42" with the token "abc" the path ends in request/1_42/abc; without a
        // token, record 0 gives request/1_42/t0.
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        auto* request = new PortalRequest(log_, id, path);
        request->setParent(this);
        // Exported before the path is returned, so the caller can close the request as soon as it
        // learns the path.
        log_->bus().registerObject(path, request, QDBusConnection::ExportAllSlots);
        if (log_->refusal(InhibitService::Portal) == Refusal::AfterAccepting) {
            // After the answer, as the portal's back end fails after the portal has answered.
            QTimer::singleShot(0, request, [log = log_, id, path, request] {
                log->refused();
                log->drop(id);
                QDBusMessage response =
                    QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
                response << 2u << QVariantMap();
                log->bus().send(response);
                log->bus().unregisterObject(path);
                request->deleteLater();
            });
        }
        return QDBusObjectPath(path);
    }

private:
    IdleInhibitStandIns* log_;
};

}  // namespace

const char* inhibitServiceName(InhibitService service)
{
    switch (service) {
    case InhibitService::Portal: return "portal";
    case InhibitService::ScreenSaver: return "ScreenSaver";
    case InhibitService::SessionManager: return "SessionManager";
    }
    return "?";
}

IdleInhibitStandIns::IdleInhibitStandIns(const QDBusConnection& bus) : bus_(bus)
{
    watcher_ = new QDBusServiceWatcher(this);
    watcher_->setConnection(bus_);
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &IdleInhibitStandIns::callerLeft);
}

// Runs before the members are destroyed, so names and paths are withdrawn while the service
// objects still exist. UnregisterTree also removes the request objects below the portal's path.
// The loops cover all three services, whether offered or not.
IdleInhibitStandIns::~IdleInhibitStandIns()
{
    for (const char* name : {"org.freedesktop.portal.Desktop", "org.freedesktop.ScreenSaver", "org.gnome.SessionManager"})
        bus_.unregisterService(QLatin1String(name));
    for (const char* path : {"/org/freedesktop/portal/desktop", "/org/freedesktop/ScreenSaver", "/org/gnome/SessionManager"})
        bus_.unregisterObject(QLatin1String(path), QDBusConnection::UnregisterTree);
}

bool IdleInhibitStandIns::offer(InhibitService service, Refusal refusal)
{
    // Entered before the name is taken, so the first call already finds its refusal.
    refusing_.emplace_back(service, refusal);
    std::unique_ptr<QObject> object;
    QString path, name;
    switch (service) {
    case InhibitService::Portal:
        object = std::make_unique<PortalService>(this);
        path = QStringLiteral("/org/freedesktop/portal/desktop");
        name = QStringLiteral("org.freedesktop.portal.Desktop");
        break;
    case InhibitService::ScreenSaver:
        object = std::make_unique<ScreenSaverService>(this);
        path = QStringLiteral("/org/freedesktop/ScreenSaver");
        name = QStringLiteral("org.freedesktop.ScreenSaver");
        break;
    case InhibitService::SessionManager:
        object = std::make_unique<SessionManagerService>(this);
        path = QStringLiteral("/org/gnome/SessionManager");
        name = QStringLiteral("org.gnome.SessionManager");
        break;
    }
    // The object is exported before the name is taken, so a client that sees the name finds the
    // object behind it. If either step fails, the object is destroyed on return.
    if (!bus_.registerObject(path, object.get(), QDBusConnection::ExportAllSlots) || !bus_.registerService(name))
        return false;
    services_.push_back(std::move(object));
    return true;
}

Refusal IdleInhibitStandIns::refusal(InhibitService service) const
{
    for (const auto& [s, r] : refusing_) {
        if (s == service)
            return r;
    }
    return Refusal::None;
}

// Returns the record's index as its id. Records are only appended, so ids stay valid.
int IdleInhibitStandIns::add(InhibitRecord record)
{
    // Must come before the move below, which takes the caller's name out of record.
    watcher_->addWatchedService(record.caller);
    records_.push_back(std::move(record));
    return int(records_.size()) - 1;
}

// Ids are computed from callers' cookies, so one that is out of range or belongs to another
// service is ignored. A second withdrawal, or one after a drop, leaves the first end in place.
void IdleInhibitStandIns::withdraw(InhibitService service, int id)
{
    if (id < 0 || id >= int(records_.size()) || records_[std::size_t(id)].service != service)
        return;
    InhibitRecord& r = records_[std::size_t(id)];
    if (r.end == InhibitRecord::End::Held)
        r.end = InhibitRecord::End::Withdrawn;
}

void IdleInhibitStandIns::drop(int id)
{
    if (id >= 0 && id < int(records_.size()) && records_[std::size_t(id)].end == InhibitRecord::End::Held)
        records_[std::size_t(id)].end = InhibitRecord::End::Dropped;
}

// One caller may hold several requests, also at different services; those still held end together,
// and those withdrawn earlier keep that end.
void IdleInhibitStandIns::callerLeft(const QString& name)
{
    for (InhibitRecord& r : records_) {
        if (r.caller == name && r.end == InhibitRecord::End::Held)
            r.end = InhibitRecord::End::CallerLeft;
    }
}

// Counts records whatever their end. Calls refused at once are not recorded, so they show only in
// refusals(); those refused after accepting count in both.
int IdleInhibitStandIns::requests(InhibitService service) const
{
    return int(std::count_if(records_.begin(), records_.end(),
                             [service](const InhibitRecord& r) { return r.service == service; }));
}

int IdleInhibitStandIns::held() const
{
    return int(std::count_if(records_.begin(), records_.end(),
                             [](const InhibitRecord& r) { return r.end == InhibitRecord::End::Held; }));
}

int IdleInhibitStandIns::withdrawn() const
{
    return int(std::count_if(records_.begin(), records_.end(),
                             [](const InhibitRecord& r) { return r.end == InhibitRecord::End::Withdrawn; }));
}

}  // namespace e2e

#include "IdleInhibitStandIn.moc"
