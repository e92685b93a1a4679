// Kapsel - the task-tray icon record.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class QWidget;

// One icon in the tray. Double click and context click reach the owner as
// the mouse messages 0x203 and 0x204 with the icon's identifier.
class CTrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned WM_LBUTTONDBLCLK = 0x203;
    static constexpr unsigned WM_RBUTTONDOWN = 0x204;
    using Notify = std::function<void(unsigned id, unsigned mouseMessage)>;

    CTrayIcon();
    ~CTrayIcon() override;

    // False when an icon is already added, or the tray refuses it.
    bool Create(QWidget* window, const QIcon& icon, unsigned id, const char* tip, unsigned callbackMessage,
                Notify notify);
    // False when no icon was added.
    bool Destroy();

    [[nodiscard]] bool IsAdded() const { return m_window != nullptr; }
    [[nodiscard]] unsigned Id() const { return m_id; }
    [[nodiscard]] unsigned CallbackMessage() const { return m_callback; }
    [[nodiscard]] QString Tip() const { return m_tip; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Post(unsigned mouseMessage);

    QWidget* m_window = nullptr;
    unsigned m_id = 0;
    unsigned m_callback = 0x464;
    QString m_tip;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    Notify m_notify;
};
