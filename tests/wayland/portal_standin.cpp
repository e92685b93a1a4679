/*
 * Serves a scripted Screenshot portal on the session bus for tests. RunPortalStandIn reads the PNG
 * path, log path, response code, version, target mask and folder from the command line, registers
 * a PortalStandIn at the desktop path and runs the event loop. Each Screenshot call logs its
 * options and, when the response is 0, copies the PNG into a fresh temporary file. It exports a
 * RequestStandIn at a request path built from the caller's bus name and token, and returns that
 * path at once. About 100 ms later it emits Response on that path, unless the response is
 * kNeverAnswer; a Close on the request is logged to the same file.
 */
#include "tests/wayland/portal_standin.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <cstdio>

// A request object whose Close is logged as "close=PATH".
class RequestStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    RequestStandIn(QString path, QString log, QObject* parent)
        : QObject(parent), m_path(std::move(path)), m_log(std::move(log))
    {
    }

public Q_SLOTS:
    // Unregistering frees the path so a later request with the same token can register.
    // deleteLater is used because the object is still inside its own slot call.
    void Close()
    {
        QFile log(m_log);
        if (log.open(QIODevice::Append))
            log.write(QStringLiteral("close=%1\n").arg(m_path).toUtf8());
        QDBusConnection::sessionBus().unregisterObject(m_path);
        deleteLater();
    }

private:
    QString m_path, m_log;
};

// QDBusContext gives the slots access to the incoming call through message(), which Screenshot
// uses to find the caller's bus name.
class PortalStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableTargets READ availableTargets)

public:
    PortalStandIn(QString png, QString log, uint response, uint version, uint targets, QString folder)
        : m_png(std::move(png)), m_log(std::move(log)), m_response(response), m_version(version), m_targets(targets),
          m_folder(std::move(folder))
    {
    }
    // A response of this value sends no Response signal at all.
    static constexpr uint kNeverAnswer = 9;
    uint version() const { return m_version; }
    uint availableTargets() const { return m_targets; }

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options)
    {
        Q_UNUSED(parentWindow);
        // A unique name such as ":1.42" becomes "1_42": the leading colon is dropped and each dot
        // becomes an underscore.
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        // The default is built on every call, so m_calls goes up even when the caller supplies its
        // own handle_token.
        const QString token =
            options.value(QStringLiteral("handle_token"), QStringLiteral("t%1").arg(++m_calls)).toString();
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        QString file;
        if (m_response == 0) {
            // Auto-removal is off so the copy stays for the client to read after this object is
            // gone. If either open fails, file stays empty and the uri points at an empty path.
            QTemporaryFile copy(m_folder + QStringLiteral("/portal-shot-XXXXXX.png"));
            copy.setAutoRemove(false);
            QFile source(m_png);
            if (copy.open() && source.open(QIODevice::ReadOnly)) {
                copy.write(source.readAll());
                file = copy.fileName();
            }
        }
        QFile log(m_log);
        if (log.open(QIODevice::Append)) {
            // Missing options are logged with the defaults interactive 0 and modal 1, and a target
            // of "-".
            log.write(QStringLiteral("interactive=%1 modal=%2 target=%3 file=%4\n")
                          .arg(options.value(QStringLiteral("interactive"), false).toBool() ? 1 : 0)
                          .arg(options.value(QStringLiteral("modal"), true).toBool() ? 1 : 0)
                          .arg(options.contains(QStringLiteral("target"))
                                   ? QString::number(options.value(QStringLiteral("target")).toUInt())
                                   : QStringLiteral("-"))
                          .arg(file)
                          .toUtf8());
        }
        // The request is parented to the portal, so a request that is never closed is deleted
        // along with the portal.
        auto* request = new RequestStandIn(path, m_log, this);
        QDBusConnection::sessionBus().registerObject(path, request, QDBusConnection::ExportAllSlots);
        if (m_response == kNeverAnswer)
            return QDBusObjectPath(path); // a portal that hangs
        // The answer comes after the call has returned, as from a dialog.
        const uint response = m_response;
        // The timer uses the portal as its context, so a pending answer is dropped if the portal
        // is destroyed first. The path, response and file are captured by value.
        QTimer::singleShot(100, this, [path, response, file] {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            QVariantMap results;
            // Only a success carries a uri; any other code sends an empty results map.
            if (response == 0)
                results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
            signal << response << results;
            QDBusConnection::sessionBus().send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    QString m_png, m_log;
    uint m_response, m_version, m_targets;
    QString m_folder;
    int m_calls = 0;
};

int RunPortalStandIn(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // When arguments are missing the defaults are response 0, version 2, no targets and the system
    // temp folder.
    const uint response = argc > 4 ? static_cast<uint>(std::atoi(argv[4])) : 0;
    const uint version = argc > 5 ? static_cast<uint>(std::atoi(argv[5])) : 2;
    const uint targets = argc > 6 ? static_cast<uint>(std::atoi(argv[6])) : 0;
    const QString folder = argc > 7 ? QString::fromLocal8Bit(argv[7]) : QDir::tempPath();
    PortalStandIn portal(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), response, version, targets,
                         folder);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "portal stand-in: cannot register on the session bus\n");
        return 2;
    }
    return app.exec();
}

#include "portal_standin.moc"
