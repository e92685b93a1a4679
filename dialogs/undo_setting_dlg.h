// Kapsel - the undo default dialog.
#pragma once

#include <QDialog>

class QRadioButton;

class CUndoSettingDlg : public QDialog {
    Q_OBJECT
public:
    explicit CUndoSettingDlg(QWidget* parent = nullptr);
public Q_SLOTS:
    // Stores UndoDefault, writes the settings file, closes.
    void accept() override;

private:
    QRadioButton* m_on;
    QRadioButton* m_off;
};
