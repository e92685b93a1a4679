// Kapsel - the save dialog with the JPEG quality panel.
#pragma once

#include <QFileDialog>

class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

class CcustmFileDlg : public QFileDialog {
    Q_OBJECT
public:
    // A save dialog: default extension, initial file name, filter, title.
    CcustmFileDlg(const QString& defaultExtension, const QString& fileName, const QString& filter, const QString& title,
                  QWidget* parent = nullptr);

    int m_nQuality = 95;
    bool m_bEditFocus = false;

    [[nodiscard]] QString GetPathName() const;

    // The panel's handlers, kept in step as the slider, spin and field move.
    void OnReleasedCaptureSlider();
    void OnCustomDrawSlider();
    void OnDeltaPosSpin(int newPosition);
    void OnChangeQualityEdit();
    void OnSetFocusQualityEdit();
    void OnKillFocusQualityEdit();
    void OnFolderChange(const QString& folder);

    [[nodiscard]] QSlider* Slider() const { return m_slider; }
    [[nodiscard]] QSpinBox* Spin() const { return m_spin; }
    [[nodiscard]] QLineEdit* Field() const { return m_field; }
    [[nodiscard]] QLabel* FolderText() const { return m_folder; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDone();

    QLabel* m_folder;
    QSlider* m_slider;
    QSpinBox* m_spin;
    QLineEdit* m_field;
    bool m_settingSpin = false;
};
