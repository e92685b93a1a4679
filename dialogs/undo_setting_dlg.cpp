/*
 * Builds the dialog that chooses whether undo starts enabled. The constructor shows
 * Settings().UndoDefault through two exclusive radio buttons. accept() stores 1 or 0 and writes
 * the settings file before closing.
 */
#include "dialogs/undo_setting_dlg.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/settings.h"
#include "dialogs/dialog_util.h"

using dialogs::IdName;

CUndoSettingDlg::CUndoSettingDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(IdName(181));
    setWindowTitle(QStringLiteral("ﾀﾞｲｱﾛｸﾞ"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("UNDO機能の初期設定")));
    top->addWidget(new QLabel(QStringLiteral("起動時にUNDOを")));
    m_on = new QRadioButton(QStringLiteral("有効にする。"));
    m_on->setObjectName(IdName(1045));
    m_off = new QRadioButton(QStringLiteral("無効にする。"));
    m_off->setObjectName(IdName(1046));
    auto* group = new QButtonGroup(this);
    group->addButton(m_on);
    group->addButton(m_off);
    top->addWidget(m_on);
    top->addWidget(m_off);
    dialogs::AddOkCancel(this, top, QStringLiteral("OK"));

    // Only exactly 1 shows as "on". Any other value checks "off", so after OK the stored value
    // becomes 0 or 1.
    if (Settings().UndoDefault == 1)
        m_on->setChecked(true);
    else
        m_off->setChecked(true);
    dialogs::FixDialogFrame(this);
}

void CUndoSettingDlg::accept()
{
    Settings().UndoDefault = m_on->isChecked() ? 1 : 0;
    WriteSettings();
    QDialog::accept();
}
