/*
 * Counts down the configured DelayTime before a capture, showing the remaining seconds and camera
 * pictures that blink. The 500 ms tick timer lowers m_remaining, rewrites the label and swaps the
 * lamp picture between lit and dark. The delay timer fires once after DelayTime to show the flash,
 * is restarted at 200 ms, and on its second firing closes the dialog. accept and reject stop both
 * timers and set Completed() to 1 or 0, which the caller reads after exec.
 */
#include "capture/countdown_dlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/settings.h"
#include "resources/artwork.h"

namespace {
// Dialog units of the template to pixels for the UI font: the 114 x 98
// units of the dialog then show the pictures' 212 x 173 visible pixels.
int Dx(int du)
{
    // Integer division truncates: 79 units become 79 * 15 / 8 = 148 pixels.
    return du * 15 / 8;
}
int Dy(int du)
{
    return du * 7 / 4;
}
} // namespace

CCountdownDlg::CCountdownDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("137"));
    setWindowTitle(QStringLiteral("ｶｳﾝﾄﾀﾞｳﾝ"));
    // Modal to the main window only: the tray menu stays usable (a second
    // capture is refused by the busy flag, Exit works).
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setFixedSize(Dx(114), Dy(98));
    auto* caption = new QLabel(QStringLiteral("画面のハードコピー実行まで"), this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setGeometry(Dx(6), Dy(0) + 2, Dx(102), Dy(8));
    m_seconds = new QLabel(this);
    m_seconds->setObjectName(QStringLiteral("1021"));
    m_seconds->setAlignment(Qt::AlignCenter);
    m_seconds->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_seconds->setAutoFillBackground(true);
    m_seconds->setGeometry(Dx(13), Dy(20), Dx(25), Dy(10));
    auto* stop = new QPushButton(QStringLiteral("STOP"), this);
    stop->setObjectName(QStringLiteral("2"));
    stop->setAutoDefault(false);
    stop->setGeometry(Dx(79), Dy(66), Dx(24), Dy(14));
    connect(stop, &QPushButton::clicked, this, &CCountdownDlg::reject);

    // OnInitDialog: the two timers, the remaining time and the pictures.
    m_tick = new QTimer(this);
    m_tick->setInterval(500);
    connect(m_tick, &QTimer::timeout, this, [this] { OnTimer(kTickTimer); });
    m_delay = new QTimer(this);
    // Both timers start together, so the ticks count down over the same span that the delay timer
    // waits.
    m_delay->setInterval(Settings().DelayTime);
    connect(m_delay, &QTimer::timeout, this, [this] { OnTimer(kDelayTimer); });
    m_tick->start();
    m_delay->start();
    // The label stays empty until the first tick writes the time left.
    m_remaining = static_cast<double>(Settings().DelayTime);
    m_pictureState = 0;
    for (int i = 0; i < 3; ++i)
        m_pictures[static_cast<std::size_t>(i)] = res::CameraPicture(i);
}

CCountdownDlg::~CCountdownDlg() = default;

QString CCountdownDlg::SecondsText(double remainingMs)
{
    char buf[64];
    // "%f" gives six decimals: 2500 ms becomes "2.500000", which is cut to "2.5" before the suffix
    // is added.
    std::snprintf(buf, sizeof buf, "%f", remainingMs * 0.001);
    std::string text(buf);
    const auto dot = text.find('.');
    // The check keeps resize from running past the end of the text when no digit follows the dot.
    if (dot != std::string::npos && dot + 2 <= text.size())
        text.resize(dot + 2);
    return QString::fromStdString(text) + QStringLiteral("秒");
}

QString CCountdownDlg::RemainingText() const
{
    return m_seconds->text();
}

QTimer* CCountdownDlg::Timer(int id) const
{
    return id == kTickTimer ? m_tick : id == kDelayTimer ? m_delay : nullptr;
}

bool CCountdownDlg::TimerRunning(int id) const
{
    return Timer(id) && Timer(id)->isActive();
}

int CCountdownDlg::TimerInterval(int id) const
{
    return Timer(id) ? Timer(id)->interval() : 0;
}

void CCountdownDlg::OnTimer(int id)
{
    if (id == kTickTimer) {
        m_remaining -= 500;
        m_seconds->setText(SecondsText(m_remaining));
        // Only states 0 and 2 swap, so ticks that arrive during the flash leave state 1 showing.
        if (m_pictureState == 0)
            m_pictureState = 2;
        else if (m_pictureState == 2)
            m_pictureState = 0;
        update();
    } else if (id == kDelayTimer) {
        // On the first firing the flash is shown and the timer is restarted at 200 ms, so the
        // flash stays up that long before the second firing accepts.
        if (m_pictureState != 1) {
            m_pictureState = 1; // the flash
            update();
            m_delay->start(200);
        } else {
            m_pictureState = 0;
            update();
            m_tick->stop();
            m_delay->stop();
            accept();
        }
    }
}

void CCountdownDlg::accept()
{
    m_completed = 1;
    m_tick->stop();
    m_delay->stop();
    // The dialog is hidden before QDialog::accept returns control to the caller, so the dialog is
    // not in the grabbed picture.
    hide(); // off the screen before the capture waits and grabs
    QDialog::accept();
}

void CCountdownDlg::reject()
{
    m_completed = 0;
    m_tick->stop();
    m_delay->stop();
    QDialog::reject();
}

void CCountdownDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter ends the countdown at once as completed; other keys, Esc among them, go to QDialog,
    // whose Esc calls reject.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CCountdownDlg::paintEvent(QPaintEvent*)
{
    // The check keeps the index inside the three pictures.
    if (m_pictureState < 0 || m_pictureState > 2)
        return;
    QPainter p(this);
    // The pictures' leftmost 15 columns are never shown.
    p.drawImage(QPoint(0, 0), m_pictures[static_cast<std::size_t>(m_pictureState)], QRect(15, 0, width(), height()));
}
