#include "capture/portal_screenshot.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/capture_log.h"
#include "platform/paint_image.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
// A non-interactive answer may wait for the portal's permission question.
constexpr int kAnswerTimeoutMs = 120000;

unsigned ReadProperty(const QString& name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return reply.arguments().front().value<QDBusVariant>().variant().toUInt();
}

gdi::BitmapPtr ReadImage(const QString& path)
{
    QImageReader reader(path);
    reader.setAllocationLimit(1024); // MB: an 8K x 8K desktop and more
    return platform::BitmapFromImage(reader.read());
}

bool Within(const QString& file, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString f = QFileInfo(folder).canonicalFilePath();
    return !f.isEmpty() && f != QLatin1String("/") && file.startsWith(f + QLatin1Char('/'));
}

} // namespace

// Receives the request's Response signal.
class PortalAnswer : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    uint response = 2;
    QVariantMap results;
    QEventLoop loop;

public Q_SLOTS:
    void Response(uint code, const QVariantMap& values)
    {
        answered = true;
        response = code;
        results = values;
        loop.quit();
    }
};

bool PortalAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kService))
        return true;
    const QDBusReply<QStringList> names = bus.interface()->activatableServiceNames();
    return names.isValid() && names.value().contains(kService);
}

unsigned PortalVersion()
{
    return ReadProperty(QStringLiteral("version"));
}

unsigned PortalTargets()
{
    return PortalVersion() >= 3 ? ReadProperty(QStringLiteral("AvailableTargets")) : 0;
}

bool IsPortalScratchFile(const QString& path)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return false;
    const QStringList scratch{QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                              qEnvironmentVariable("XDG_RUNTIME_DIR"),
                              QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)};
    const QStringList kept{QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)};
    // The innermost folder that holds the file decides: a home that lies in
    // /tmp keeps its files, a cache inside the home does not.
    int best = -1;
    bool removable = false;
    for (const QStringList* list : {&scratch, &kept})
        for (const QString& folder : *list) {
            const QString f = QFileInfo(folder).canonicalFilePath();
            if (Within(file, folder) && f.size() > best) {
                best = static_cast<int>(f.size());
                removable = list == &scratch;
            }
        }
    return removable;
}

namespace {

// The Response signal of one request object, listened to while this lives.
class ResponseSubscription {
public:
    ResponseSubscription(QDBusConnection bus, QString path, PortalAnswer* answer)
        : m_bus(std::move(bus)), m_path(std::move(path)), m_answer(answer)
    {
        m_bus.connect(kService, m_path, kRequest, kResponse, m_answer, SLOT(Response(uint, QVariantMap)));
    }
    ~ResponseSubscription()
    {
        m_bus.disconnect(kService, m_path, kRequest, kResponse, m_answer, SLOT(Response(uint, QVariantMap)));
    }
    ResponseSubscription(const ResponseSubscription&) = delete;
    ResponseSubscription& operator=(const ResponseSubscription&) = delete;
    [[nodiscard]] const QString& Path() const { return m_path; }
    // Listens on another request object instead.
    void MoveTo(const QString& path)
    {
        m_bus.disconnect(kService, m_path, kRequest, kResponse, m_answer, SLOT(Response(uint, QVariantMap)));
        m_path = path;
        m_bus.connect(kService, m_path, kRequest, kResponse, m_answer, SLOT(Response(uint, QVariantMap)));
    }

private:
    static inline const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
    static inline const QString kResponse = QStringLiteral("Response");
    QDBusConnection m_bus;
    QString m_path;
    PortalAnswer* m_answer;
};

} // namespace

PortalShot TakePortalScreenshot(bool interactive, unsigned target)
{
    PortalShot shot;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return shot;
    // The request's object path is known before the call, so the answer
    // cannot come before we listen for it.
    const QString token = QStringLiteral("kapsel%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    PortalAnswer answer;
    ResponseSubscription listening(
        bus, QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token), &answer);

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("interactive"), interactive);
    if (target)
        options.insert(QStringLiteral("target"), target);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Screenshot"));
    call << QString() << options;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcCapture) << "portal call failed:" << reply.errorMessage();
        shot.status = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                          ? PortalShot::Unavailable
                          : PortalShot::Failed;
        return shot;
    }
    const QString returned = reply.arguments().front().value<QDBusObjectPath>().path();
    if (!returned.isEmpty() && returned != listening.Path()) // a portal older than handle tokens
        listening.MoveTo(returned);
    if (!answer.answered) {
        // The portal going away ends the wait as a failure.
        QDBusServiceWatcher watcher(kService, bus, QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &answer.loop, &QEventLoop::quit);
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &answer.loop, &QEventLoop::quit);
        if (!interactive)
            timeout.start(kAnswerTimeoutMs);
        answer.loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!answer.answered || answer.response != 0) {
        shot.status = !answer.answered       ? PortalShot::Failed
                      : answer.response == 1 ? PortalShot::Denied
                                             : PortalShot::Cancelled;
        return shot;
    }
    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
    const QString path = uri.isLocalFile() ? uri.toLocalFile() : QString();
    shot.image = path.isEmpty() ? nullptr : ReadImage(path);
    shot.status = shot.image ? PortalShot::Ok : PortalShot::Failed;
    // A file of the user's own, in a scratch folder: the portal made it for us.
    struct stat st {};
    if (!path.isEmpty() && IsPortalScratchFile(path) && lstat(path.toLocal8Bit().constData(), &st) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == getuid())
        ::unlink(path.toLocal8Bit().constData());
    return shot;
}

#include "portal_screenshot.moc"
