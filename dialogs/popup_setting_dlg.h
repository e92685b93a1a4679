// Kapsel - the popup-anywhere settings dialog.
#pragma once

#include <QDialog>

class QCheckBox;
class QRadioButton;

class CPopupSettingDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPopupSettingDlg(QWidget* parent = nullptr);
public Q_SLOTS:
    // Stores PopupAnywhere and MouseCtrlType, writes the settings file, closes.
    void accept() override;

private:
    QCheckBox* m_use;
    QRadioButton* m_ctrl;
    QRadioButton* m_shift;
    QRadioButton* m_both;
};
