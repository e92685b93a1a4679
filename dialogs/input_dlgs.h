// Kapsel - the two input dialogs of the image view: an angle to rotate by
// and a zoom percentage.
#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

// "任意回転角入力ダイアログ": 0 to 360 degrees, clockwise (negative) or not.
class CRotateAngleDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRotateAngleDlg(QWidget* parent = nullptr);
    float m_fAngle = 0.0f;
    int m_bAccepted = 0;

public Q_SLOTS:
    // Out of range: the message, and the dialog stays open with the text.
    void accept() override;
    void reject() override;

private:
    QLineEdit* m_edit;
    QRadioButton* m_clockwise;
};

// "任意倍率入力ダイアログ": 10 to 500 per cent, returned as a factor.
class CZoomRateDlg : public QDialog {
    Q_OBJECT
public:
    explicit CZoomRateDlg(QWidget* parent = nullptr);
    double m_dZoom = 0.0;
    int m_bAccepted = 0;

public Q_SLOTS:
    void accept() override;
    void reject() override;

private:
    QLineEdit* m_edit;
};
