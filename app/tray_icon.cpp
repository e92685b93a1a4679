#include "app/tray_icon.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWidget>

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon()
{
    Destroy();
}

bool CTrayIcon::Create(QWidget* window, const QIcon& icon, unsigned id, const char* tip, unsigned callbackMessage,
                       Notify notify)
{
    if (m_window)
        return false;
    m_window = window;
    m_id = id;
    m_callback = callbackMessage;
    // The tip holds at most 63 characters.
    m_tip = tip ? QString::fromUtf8(tip).left(63) : QString();
    m_notify = std::move(notify);
    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    m_icon->setToolTip(m_tip);
    // The notification runs from the event loop, after the icon's own mouse
    // handler has returned: what it starts (a menu, a countdown, the end of
    // the program and with it the icon) never runs inside that handler.
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            Post(WM_LBUTTONDBLCLK);
        else if (reason == QSystemTrayIcon::Context)
            Post(WM_RBUTTONDOWN);
    });
    m_icon->show();
    // A right click soon after another (the one that opened the last menu)
    // arrives as a double click, which the X11 icon passes over for the
    // right button: it is taken here as the context click it is.
    qApp->installEventFilter(this);
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayIcon::Post(unsigned mouseMessage)
{
    QMetaObject::invokeMethod(
        this,
        [this, mouseMessage] {
            if (m_notify && m_icon)
                m_notify(m_id, mouseMessage);
        },
        Qt::QueuedConnection);
}

bool CTrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
        watched->isWidgetType() && qstrcmp(watched->metaObject()->className(), "QSystemTrayIconSys") == 0) {
        Post(WM_RBUTTONDOWN);
        return true;
    }
    return false;
}

bool CTrayIcon::Destroy()
{
    if (!m_window)
        return false;
    qApp->removeEventFilter(this);
    m_icon.reset();
    m_window = nullptr;
    return true;
}
