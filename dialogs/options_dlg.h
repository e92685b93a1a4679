// Kapsel - the options dialog "その他（オプション設定）".
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class COptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit COptionsDlg(QWidget* parent = nullptr);

    // Shows or hides the auto-save and external-program controls by the
    // check boxes' states.
    void ApplyVisibility();
    void OnAutoSaveClicked();
    void OnRunExternalClicked();
    void OnBrowseExternal();
    void OnBrowseEditor();

public Q_SLOTS:
    // "適用＆保存": stores every field (empty texts take their replacements),
    // writes the settings file and closes.
    void accept() override;

private:
    void OnInitDialog();

    QCheckBox* m_startInTray;
    QLineEdit* m_delay;
    QCheckBox* m_includeFrame;
    QCheckBox* m_clipboard;
    QCheckBox* m_autoSave;
    QLabel* m_autoSaveLabel;
    QLineEdit* m_autoSaveFile;
    QCheckBox* m_runExternal;
    QLabel* m_externalLabel;
    QLineEdit* m_external;
    QPushButton* m_browseExternal;
    QLineEdit* m_editorTitle;
    QLineEdit* m_editorProgram;
    QPushButton* m_browseEditor;
    QLineEdit* m_editorWorkFile;
};
