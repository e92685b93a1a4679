/*
 * Two small input dialogs over digits-only fields: one reads an angle and a turning direction, the
 * other a zoom percentage. Each overrides accept to check the range, showing a message box and
 * staying open when the check fails, and otherwise stores its result with m_bAccepted set to 1.
 * reject zeroes both the result and the flag.
 */
#include "dialogs/input_dlgs.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cstdlib>

#include "dialogs/dialog_util.h"
#include "platform/msgbox.h"

using dialogs::IdName;

namespace {

QLineEdit* DigitsField(QWidget* parent, int id)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(IdName(id));
    // The validator admits only digits, so no decimal point or minus sign ever reaches atof; only
    // whole numbers come through.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    e->setAlignment(Qt::AlignRight);
    return e;
}

} // namespace

CRotateAngleDlg::CRotateAngleDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(IdName(143));
    setWindowTitle(QStringLiteral("任意回転角入力ダイアログ"));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_edit = DigitsField(this, 1027);
    row->addWidget(m_edit);
    row->addWidget(new QLabel(QStringLiteral("度")));
    top->addLayout(row);
    m_clockwise = new QRadioButton(QStringLiteral("時計回り"));
    m_clockwise->setObjectName(IdName(1028));
    auto* anticlockwise = new QRadioButton(QStringLiteral("反時計回り"));
    anticlockwise->setObjectName(IdName(1029));
    auto* group = new QButtonGroup(this);
    group->addButton(m_clockwise);
    group->addButton(anticlockwise);
    top->addWidget(m_clockwise);
    top->addWidget(anticlockwise);
    dialogs::AddOkCancel(this, top, QStringLiteral("OK"));
    // Clockwise starts chosen; the button group makes the two choices exclusive.
    m_clockwise->setChecked(true);
    m_edit->setFocus();
    dialogs::FixDialogFrame(this);
}

void CRotateAngleDlg::accept()
{
    // Empty text reads as 0, which passes the 0 to 360 check.
    const float a = static_cast<float>(std::atof(m_edit->text().toStdString().c_str()));
    if (a < 0.0f || a > 360.0f) {
        platform::MessageBox("入力可能角度は０から＋３６０度までです", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    // Clockwise is stored negative: 90 clockwise gives -90, 90 anticlockwise gives 90.
    m_fAngle = m_clockwise->isChecked() ? -a : a;
    m_bAccepted = 1;
    QDialog::accept();
}

void CRotateAngleDlg::reject()
{
    m_fAngle = 0.0f;
    m_bAccepted = 0;
    QDialog::reject();
}

CZoomRateDlg::CZoomRateDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(IdName(142));
    setWindowTitle(QStringLiteral("任意倍率入力ダイアログ"));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_edit = DigitsField(this, 1026);
    row->addWidget(m_edit);
    row->addWidget(new QLabel(QStringLiteral("％")));
    top->addLayout(row);
    dialogs::AddOkCancel(this, top, QStringLiteral("OK"));
    dialogs::FixDialogFrame(this);
}

void CZoomRateDlg::accept()
{
    const double x = std::atof(m_edit->text().toStdString().c_str());
    // Empty text reads as 0 and is refused like any value below 10.
    if (x < 10.0 || x > 500.0) {
        platform::MessageBox("入力可能倍率は１０％～５００％までです", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    // The percentage becomes a factor: 150 gives 1.5.
    m_dZoom = x * 0.01;
    m_bAccepted = 1;
    QDialog::accept();
}

void CZoomRateDlg::reject()
{
    m_dZoom = 0.0;
    m_bAccepted = 0;
    QDialog::reject();
}
