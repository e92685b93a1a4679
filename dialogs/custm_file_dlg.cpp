/*
 * A save dialog built on Qt's own file dialog, with a JPEG quality panel added below its grid: a
 * folder caption, a slider, a digits-only field and a spin box, all showing one value from 0 to 95
 * held in m_nQuality. Each control's handler copies a new value into the other two. m_settingSpin
 * marks spin changes the code makes itself, and m_bEditFocus, set by the event filter from the
 * field's focus events, tells the user's typing apart from text the dialog writes. OnInitDone sets
 * the ranges and starting values once the signals are connected.
 */
#include "dialogs/custm_file_dlg.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/settings.h"
#include "resources/menus.h"

CcustmFileDlg::CcustmFileDlg(const QString& defaultExtension, const QString& fileName, const QString& filter,
                             const QString& title, QWidget* parent)
    : QFileDialog(parent, title, QString(), filter)
{
    // Qt's own dialog, so that the panel can sit below it.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(defaultExtension);
    setOption(QFileDialog::HideNameFilterDetails, true);
    if (!fileName.isEmpty())
        selectFile(fileName);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("101"));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    m_folder = new QLabel(QStringLiteral("Static"), panel);
    m_folder->setObjectName(QStringLiteral("1037"));
    v->addWidget(m_folder);
    auto* group = new QGroupBox(QStringLiteral("ＪＰＥＧ保存時の品質"), panel);
    group->setObjectName(QStringLiteral("1041"));
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(QStringLiteral("低画質"), group));
    m_slider = new QSlider(Qt::Horizontal, group);
    m_slider->setObjectName(QStringLiteral("1039"));
    m_slider->setTickPosition(QSlider::TicksAbove);
    row->addWidget(m_slider, 1);
    row->addWidget(new QLabel(QStringLiteral("高画質"), group));
    m_field = new QLineEdit(group);
    m_field->setObjectName(QStringLiteral("1043"));
    m_field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_field));
    m_field->setMaximumWidth(40);
    row->addWidget(m_field);
    m_spin = new QSpinBox(group);
    m_spin->setObjectName(QStringLiteral("1042"));
    m_spin->setMaximumWidth(60);
    row->addWidget(m_spin);
    v->addWidget(group);
    // Qt's non-native file dialog lays itself out on a grid; the panel goes into a new row
    // spanning every column, and is left unplaced if the layout is of any other kind.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());

    connect(m_slider, &QSlider::sliderReleased, this, &CcustmFileDlg::OnReleasedCaptureSlider);
    // Every move of the slider repaints it.
    connect(m_slider, &QSlider::valueChanged, this, &CcustmFileDlg::OnCustomDrawSlider);
    // Spin changes the code makes (with m_settingSpin set) are ignored here, so they do not run
    // OnDeltaPosSpin, which would move focus to the slider and rewrite the field.
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_settingSpin)
            OnDeltaPosSpin(value);
    });
    connect(m_field, &QLineEdit::textChanged, this, &CcustmFileDlg::OnChangeQualityEdit);
    m_field->installEventFilter(this);
    connect(this, &QFileDialog::directoryEntered, this, &CcustmFileDlg::OnFolderChange);
    OnInitDone();
}

void CcustmFileDlg::OnInitDone()
{
    m_bEditFocus = false;
    m_nQuality = 95;
    // Two digits admit 0 to 99 in the field; the slider and spin clamp anything above 95.
    m_field->setMaxLength(2);
    m_slider->setRange(0, 95);
    m_slider->setValue(95);
    m_slider->setTickInterval(10);
    m_settingSpin = true;
    m_spin->setRange(0, 95);
    m_spin->setValue(95);
    m_settingSpin = false;
    m_field->setText(QString::number(m_nQuality));
    OnFolderChange(directory().absolutePath());
}

QString CcustmFileDlg::GetPathName() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

bool CcustmFileDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn)
            OnSetFocusQualityEdit();
        else if (event->type() == QEvent::FocusOut)
            OnKillFocusQualityEdit();
    }
    // Passing the event on instead of returning true leaves the field's own focus handling intact.
    return QFileDialog::eventFilter(watched, event);
}

void CcustmFileDlg::OnReleasedCaptureSlider()
{
    m_nQuality = m_slider->value();
    if (!m_bEditFocus)
        m_field->setText(QString::number(m_nQuality));
    m_settingSpin = true;
    m_spin->setValue(m_nQuality);
    m_settingSpin = false;
}

void CcustmFileDlg::OnCustomDrawSlider()
{
    m_nQuality = m_slider->value();
    if (!m_bEditFocus)
        m_field->setText(QString::number(m_nQuality));
}

void CcustmFileDlg::OnDeltaPosSpin(int newPosition)
{
    // Unlike the slider handlers, this one writes the field's text without checking m_bEditFocus.
    m_slider->setFocus();
    m_nQuality = newPosition;
    m_field->setText(QString::number(m_nQuality));
    m_slider->setValue(m_nQuality);
}

void CcustmFileDlg::OnChangeQualityEdit()
{
    if (!m_bEditFocus)
        return; // text the dialog set itself
    // For example, typing "9" and then "8": the second change reads 98, the slider and spin both
    // settle at 95, and the focused field keeps showing 98.
    m_nQuality = AtoI(m_field->text().toStdString());
    // The slider clamps its own position (to 95) and repaints only when it moves.
    const int typed = m_nQuality;
    m_slider->setValue(typed);
    m_settingSpin = true;
    m_spin->setValue(typed);
    m_settingSpin = false;
}

void CcustmFileDlg::OnSetFocusQualityEdit()
{
    m_bEditFocus = true;
}

void CcustmFileDlg::OnKillFocusQualityEdit()
{
    m_bEditFocus = false;
}

void CcustmFileDlg::OnFolderChange(const QString& folder)
{
    // String resource 32777 is a template whose "%1" is replaced by the folder's absolute path.
    QString text = QString::fromStdString(res::String(32777));
    text.replace(QStringLiteral("%1"), folder);
    m_folder->setText(text);
}
