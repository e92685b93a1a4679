// Kapsel - the countdown before every capture.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <array>

class QLabel;
class QTimer;

class CCountdownDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTickTimer = 2;
    static constexpr int kDelayTimer = 3;

    // Reads DelayTime from the settings.
    explicit CCountdownDlg(QWidget* parent = nullptr);
    ~CCountdownDlg() override;

    // 1 when the countdown ran out, 0 when it was stopped.
    [[nodiscard]] int Completed() const { return m_completed; }
    // 0 lamp lit, 1 flash, 2 lamp dark.
    [[nodiscard]] int PictureState() const { return m_pictureState; }
    [[nodiscard]] double Remaining() const { return m_remaining; }
    [[nodiscard]] QString RemainingText() const;
    [[nodiscard]] bool TimerRunning(int id) const;
    [[nodiscard]] int TimerInterval(int id) const;

    // The timers' handler (identifiers 2 and 3).
    void OnTimer(int id);
    // "%f" of the seconds, cut after the first decimal, and "秒".
    [[nodiscard]] static QString SecondsText(double remainingMs);

public Q_SLOTS:
    void accept() override; // the countdown ran out (or Enter)
    void reject() override; // "STOP" or Esc

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTimer* Timer(int id) const;

    int m_completed = 0;
    int m_pictureState = 0;
    double m_remaining = 0;
    QTimer* m_tick;
    QTimer* m_delay;
    QLabel* m_seconds;
    std::array<QImage, 3> m_pictures;
};
