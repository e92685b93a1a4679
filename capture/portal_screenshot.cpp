#include "capture/portal_screenshot.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/capture_log.h"
#include "document/png_file.h"
#include "platform/paint_image.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
// A non-interactive answer may wait for the portal's permission question.
constexpr int kAnswerTimeoutMs = 120000;
// The note that a request is pending shows once the portal has kept us
// waiting this long: a quick answer (the usual case) never flashes it, and
// it is not yet on the screen the portal copies.
constexpr int kNoteDelayMs = 1000;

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

// The image readers' complaints about a file that is not what it says
// ("libpng error: ...") go to the capture log, not to the user's terminal.
void ReaderMessagesToLog(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg)
        std::abort();
    qCDebug(lcCapture) << "reading the portal's file:" << text;
}

gdi::BitmapPtr ReadImage(const QString& path)
{
    // A PNG (what portals hand over) through our own quiet reader: the
    // toolkit's lets libpng print its errors to the terminal.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.peek(8) == QByteArray("\x89PNG\r\n\x1a\n", 8)) {
        gdi::BitmapPtr bitmap;
        return LoadPngFile(QFile::encodeName(path).toStdString(), bitmap) ? bitmap : nullptr;
    }
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(1024); // MB: an 8K x 8K desktop and more
    const QtMessageHandler previous = qInstallMessageHandler(ReaderMessagesToLog);
    const QImage image = reader.read();
    qInstallMessageHandler(previous);
    return platform::BitmapFromImage(image);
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

// "デスクトップの応答を待っています…" with 中止 (Esc and Enter too), shown while a
// request is pending.
class PortalWaitNote : public QWidget {
    Q_OBJECT
public:
    PortalWaitNote() : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("PortalWaitNote"));
        setWindowTitle(QStringLiteral("カプセル"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("デスクトップの応答を待っています…")));
        m_stop = new QPushButton(QStringLiteral("中止"));
        m_stop->setObjectName(QStringLiteral("2"));
        m_stop->setDefault(true);
        layout->addWidget(m_stop, 0, Qt::AlignRight);
        connect(m_stop, &QPushButton::clicked, this, &PortalWaitNote::stopped);
        // A fixed size: tiling compositors float it rather than fill the screen.
        setFixedSize(sizeHint());
    }

Q_SIGNALS:
    void stopped();

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            Q_EMIT stopped();
        else
            QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        Q_EMIT stopped(); // closed by its title bar: the same as 中止
        QWidget::closeEvent(event);
    }

private:
    QPushButton* m_stop;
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
    bool stopped = false;
    if (!answer.answered) {
        // The portal going away ends the wait as a failure.
        QDBusServiceWatcher watcher(kService, bus, QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &answer.loop, &QEventLoop::quit);
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &answer.loop, &QEventLoop::quit);
        if (!interactive)
            timeout.start(kAnswerTimeoutMs);
        // First a short wait that takes no input; then, still waiting, the
        // note whose 中止 ends the wait (an interactive request has no time
        // limit: the user may take theirs in the portal's own window).
        QTimer noteDue;
        noteDue.setSingleShot(true);
        QObject::connect(&noteDue, &QTimer::timeout, &answer.loop, &QEventLoop::quit);
        noteDue.start(kNoteDelayMs);
        answer.loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!answer.answered && !noteDue.isActive() && (interactive || timeout.isActive())) {
            PortalWaitNote note;
            QObject::connect(&note, &PortalWaitNote::stopped, &answer.loop, [&] {
                stopped = true;
                answer.loop.quit();
            });
            note.show();
            note.raise();
            note.activateWindow();
            qCDebug(lcCapture) << "portal request pending, note shown";
            answer.loop.exec();
        }
    }
    if (stopped && !answer.answered) {
        // The portal is told that the answer is no longer wanted.
        QDBusMessage close = QDBusMessage::createMethodCall(
            kService, listening.Path(), QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
        bus.call(close, QDBus::Block, 1000);
        shot.status = PortalShot::Cancelled;
        return shot;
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
    // A file of the user's own, in a scratch folder, that was read as the
    // picture: the portal made it for us. One that did not read stays.
    struct stat st {};
    if (shot.image && IsPortalScratchFile(path) && lstat(path.toLocal8Bit().constData(), &st) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == getuid())
        ::unlink(path.toLocal8Bit().constData());
    else if (!path.isEmpty() && !shot.image)
        qCDebug(lcCapture) << "the portal's file did not read as a picture and stays:" << path;
    return shot;
}

#include "portal_screenshot.moc"
