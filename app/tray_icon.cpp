#include "app/tray_icon.h"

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
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!m_notify)
            return;
        if (reason == QSystemTrayIcon::DoubleClick)
            m_notify(m_id, WM_LBUTTONDBLCLK);
        else if (reason == QSystemTrayIcon::Context)
            m_notify(m_id, WM_RBUTTONDOWN);
    });
    m_icon->show();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool CTrayIcon::Destroy()
{
    if (!m_window)
        return false;
    m_icon.reset();
    m_window = nullptr;
    return true;
}
