/*
 * Builds the dialog that turns the popup-anywhere feature on or off and picks which modifier keys
 * go with the right mouse button. The constructor lays out a checkbox and three radio buttons,
 * then loads their state from the shared Settings() object. accept() writes the state back and
 * saves it. MouseCtrlType 1, 2 and 3 map to the CTRL, SHIFT and CTRL+SHIFT buttons in that order.
 * Any other value leaves no button checked.
 */
#include "dialogs/popup_setting_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/settings.h"
#include "capture/capture_backend.h"
#include "dialogs/dialog_util.h"

using dialogs::IdName;

CPopupSettingDlg::CPopupSettingDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(IdName(144));
    setWindowTitle(QStringLiteral("どこでもポップアップ設定"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("ハードコピーのメニューポップアップ制御選択")));
    m_use = new QCheckBox(QStringLiteral("どこでもポップアップを使う。"));
    m_use->setObjectName(IdName(1030));
    top->addWidget(m_use);
    m_ctrl = new QRadioButton(QStringLiteral("CTRL  ＋ マウス右ボタン"));
    m_ctrl->setObjectName(IdName(1032));
    m_shift = new QRadioButton(QStringLiteral("SHIFT ＋ マウス右ボタン"));
    m_shift->setObjectName(IdName(1033));
    m_both = new QRadioButton(QStringLiteral("CTRL  ＋ SHIFT ＋ マウス右ボタン"));
    m_both->setObjectName(IdName(1034));
    // Putting the three buttons in one group lets at most one be checked. The group is a child of
    // the dialog, so it lives as long as the dialog.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* r : {m_ctrl, m_shift, m_both}) {
        group->addButton(r);
        top->addWidget(r);
    }
    auto* note = new QLabel(QStringLiteral("注意）この制御はシステムフック（マウスフック）を使用しています。同じ制御方"
                                           "法で作られたプログラムが既に動作中の場合"
                                           "は正しく動作しない場合があります。例えばデスクトップ上でマウスの右ボタンで"
                                           "独自メニューを出すなどのプログラムが相当"
                                           "します。"));
    note->setWordWrap(true);
    note->setMaximumWidth(420);
    top->addWidget(note);
    // This note is added only when GlobalClicksAvailable() is false. The controls stay enabled, so
    // a choice made here is still stored.
    if (!GlobalClicksAvailable()) {
        auto* wayland = new QLabel(
            QStringLiteral("この画面（Wayland）では、ほかのウィンドウの上のクリックを受け取れないため、"
                           "どこでもポップアップは働きません。設定はX11の画面で使うときのために保存されます。"));
        wayland->setObjectName(QStringLiteral("WaylandNote"));
        wayland->setWordWrap(true);
        wayland->setMaximumWidth(420);
        top->addWidget(wayland);
    }
    dialogs::AddOkCancel(this, top, QStringLiteral("OK"));

    const AppSettings& s = Settings();
    // The box is checked only for exactly 1. Any other stored value shows as off and is saved back
    // as 0.
    m_use->setChecked(s.PopupAnywhere == 1);
    if (s.MouseCtrlType == 1)
        m_ctrl->setChecked(true);
    else if (s.MouseCtrlType == 2)
        m_shift->setChecked(true);
    else if (s.MouseCtrlType == 3)
        m_both->setChecked(true);
    dialogs::FixDialogFrame(this);
}

void CPopupSettingDlg::accept()
{
    AppSettings& s = Settings();
    s.PopupAnywhere = m_use->isChecked() ? 1 : 0;
    // The first checked button wins. For example, SHIFT gives 2. If no button is checked, which
    // happens when the stored type was outside 1 to 3 and the user picked nothing, the value is 0.
    s.MouseCtrlType = m_ctrl->isChecked() ? 1 : m_shift->isChecked() ? 2 : m_both->isChecked() ? 3 : 0;
    // The settings file is written before QDialog::accept(), so it is already saved when the
    // caller sees the Accepted result.
    WriteSettings();
    QDialog::accept();
}
