/*
 * Builds the options dialog from six group boxes, fills it from the shared AppSettings and writes
 * every field back on accept. OnInitDialog copies the settings into the controls, then
 * ApplyVisibility hides the auto-save file row and the external-program row unless their check
 * boxes allow them; the two check-box handlers repeat that as the user clicks. accept turns each
 * check box into 1 or 0, substitutes a replacement value for each empty text, saves the settings
 * file and closes; cancelling writes nothing.
 */
#include "dialogs/options_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/settings.h"
#include "dialogs/dialog_util.h"

using dialogs::IdName;

namespace {

// Converts the settings' std::string values to QString for the controls.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Gives the widget its numeric object name and returns it, so creating, naming and placing a
// control fit in one expression.
template <class W> W* Named(W* w, int id)
{
    w->setObjectName(IdName(id));
    return w;
}

// The field's text, or replacement when the field is empty; whitespace counts as text.
std::string TextOr(const QLineEdit* e, const std::string& replacement)
{
    const std::string t = e->text().toStdString();
    return t.empty() ? replacement : t;
}

} // namespace

COptionsDlg::COptionsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(IdName(133));
    setWindowTitle(QStringLiteral("その他（オプション設定）"));
    auto* top = new QVBoxLayout(this);

    auto* startGroup = new QGroupBox(QStringLiteral("起動時のｳｨﾝﾄﾞｳ設定"), this);
    auto* startLayout = new QVBoxLayout(startGroup);
    m_startInTray = Named(new QCheckBox(QStringLiteral("ｳｨﾝﾄﾞｳを非表示にしてﾀｽｸﾄﾚｲに入れる。")), 1009);
    startLayout->addWidget(m_startInTray);
    top->addWidget(startGroup);

    auto* delayGroup = new QGroupBox(QStringLiteral("ﾊｰﾄﾞｺﾋﾟｰのﾃﾞｨﾚｲﾀｲﾑ設定"), this);
    auto* delayLayout = new QVBoxLayout(delayGroup);
    auto* note =
        new QLabel(QStringLiteral("ﾊｰﾄﾞｺﾋﾟｰ処理開始から実際にｺﾋﾟｰをとるまでの時間を設定。ｸﾞﾗﾌｨｯｸ性能やCPU性能があまり"
                                  "期待できない機種では1000ms以上設定しることが望ましいです。"));
    note->setWordWrap(true);
    delayLayout->addWidget(note);
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(new QLabel(QStringLiteral("ﾃﾞｨﾚｲﾀｲﾑ：")));
    // Digits only; an empty field stands for the default of 500 ms in accept.
    m_delay = Named(new QLineEdit, 1000);
    m_delay->setAlignment(Qt::AlignRight);
    m_delay->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_delay));
    m_delay->setMaximumWidth(80);
    delayRow->addWidget(m_delay);
    delayRow->addWidget(new QLabel(QStringLiteral("ms（100msは0.1秒） ﾃﾞﾌｫﾙﾄは500ms")));
    delayRow->addStretch();
    delayLayout->addLayout(delayRow);
    top->addWidget(delayGroup);

    auto* frameGroup = new QGroupBox(QStringLiteral("ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳのﾊｰﾄﾞｺﾋﾟｰの領域の設定"), this);
    auto* frameLayout = new QVBoxLayout(frameGroup);
    m_includeFrame = Named(new QCheckBox(QStringLiteral("ｳｨﾝﾄﾞｳ枠を含めてｺﾋﾟｰする。")), 1001);
    frameLayout->addWidget(m_includeFrame);
    top->addWidget(frameGroup);

    auto* clipGroup = new QGroupBox(QStringLiteral("ｸﾘｯﾌﾟﾎﾞｰﾄﾞへのｺﾋﾟｰ設定"), this);
    auto* clipLayout = new QVBoxLayout(clipGroup);
    m_clipboard = Named(new QCheckBox(QStringLiteral("ﾊｰﾄﾞｺﾋﾟｰをｸﾘｯﾌﾟﾎﾞｰﾄﾞにも転送する。")), 1002);
    clipLayout->addWidget(m_clipboard);
    top->addWidget(clipGroup);

    auto* saveGroup = new QGroupBox(QStringLiteral("自動保存設定"), this);
    auto* saveLayout = new QGridLayout(saveGroup);
    m_autoSave =
        Named(new QCheckBox(QStringLiteral("自動保存をする。    （選択した場合はﾌｧｲﾙ名は固定となります。）")), 1003);
    saveLayout->addWidget(m_autoSave, 0, 0, 1, 3);
    m_autoSaveLabel = Named(new QLabel(QStringLiteral("ﾌｧｲﾙ名（ﾌﾙﾊﾟｽ）：")), 1008);
    saveLayout->addWidget(m_autoSaveLabel, 1, 0);
    m_autoSaveFile = Named(new QLineEdit, 1020);
    saveLayout->addWidget(m_autoSaveFile, 1, 1, 1, 2);
    m_runExternal = Named(new QCheckBox(QStringLiteral("外部ﾌﾟﾛｸﾞﾗﾑを実行する。")), 1004);
    saveLayout->addWidget(m_runExternal, 2, 0, 1, 3);
    m_externalLabel = Named(new QLabel(QStringLiteral("実行ﾌﾟﾛｸﾞﾗﾑ名：")), 1006);
    saveLayout->addWidget(m_externalLabel, 3, 0);
    m_external = Named(new QLineEdit, 1005);
    saveLayout->addWidget(m_external, 3, 1);
    m_browseExternal = Named(new QPushButton(QStringLiteral("ﾊﾟｽ参照")), 1014);
    // Not auto-default, so the apply button stays the one Enter presses, even while this button
    // has the focus.
    m_browseExternal->setAutoDefault(false);
    saveLayout->addWidget(m_browseExternal, 3, 2);
    top->addWidget(saveGroup);

    auto* editorGroup = new QGroupBox(QStringLiteral("編集ｿﾌﾄ設定"), this);
    auto* editorLayout = new QGridLayout(editorGroup);
    editorLayout->addWidget(Named(new QLabel(QStringLiteral("ﾀｲﾄﾙ：")), 1011), 0, 0);
    m_editorTitle = Named(new QLineEdit, 1010);
    editorLayout->addWidget(m_editorTitle, 0, 1, 1, 2);
    editorLayout->addWidget(Named(new QLabel(QStringLiteral("実行ﾌﾟﾛｸﾞﾗﾑ：")), 1012), 1, 0);
    m_editorProgram = Named(new QLineEdit, 1017);
    editorLayout->addWidget(m_editorProgram, 1, 1);
    m_browseEditor = Named(new QPushButton(QStringLiteral("ﾊﾟｽ参照")), 1015);
    m_browseEditor->setAutoDefault(false);
    editorLayout->addWidget(m_browseEditor, 1, 2);
    editorLayout->addWidget(Named(new QLabel(QStringLiteral("ﾜｰｸﾌｧｲﾙ：")), 1016), 2, 0);
    m_editorWorkFile = Named(new QLineEdit, 1018);
    editorLayout->addWidget(m_editorWorkFile, 2, 1, 1, 2);
    top->addWidget(editorGroup);

    // The OK button here applies and saves; cancel keeps the helper's default text.
    dialogs::AddOkCancel(this, top, QStringLiteral("適用＆保存"));

    // clicked fires only on the user's clicks, not on setChecked, so OnInitDialog calls
    // ApplyVisibility itself.
    connect(m_autoSave, &QCheckBox::clicked, this, &COptionsDlg::OnAutoSaveClicked);
    connect(m_runExternal, &QCheckBox::clicked, this, &COptionsDlg::OnRunExternalClicked);
    connect(m_browseExternal, &QPushButton::clicked, this, &COptionsDlg::OnBrowseExternal);
    connect(m_browseEditor, &QPushButton::clicked, this, &COptionsDlg::OnBrowseEditor);

    // The fields are filled and rows hidden before FixDialogFrame takes the layout's size at the
    // end.
    OnInitDialog();
    // One size for every state: the file and program rows keep their room
    // while hidden, so ticking a box moves nothing under the pointer.
    for (QWidget* w : std::initializer_list<QWidget*>{m_autoSaveFile, m_autoSaveLabel, m_runExternal, m_externalLabel,
                                                      m_external, m_browseExternal}) {
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
    }
    dialogs::FixDialogFrame(this);
}

void COptionsDlg::OnInitDialog()
{
    const AppSettings& s = Settings();
    // A stored delay of 0 leaves the field empty, which accept reads back as 500.
    if (s.DelayTime != 0)
        dialogs::SetEditText(m_delay, QString::number(s.DelayTime));
    // Only a stored value of exactly 1 ticks a box; any other value leaves it clear.
    m_includeFrame->setChecked(s.IncludeFrame == 1);
    m_clipboard->setChecked(s.CopyToClipboard == 1);
    m_autoSave->setChecked(s.AutoSave == 1);
    m_runExternal->setChecked(s.RunExternal == 1);
    // Empty stored strings leave their fields as built, empty.
    if (!s.AutoSaveFile.empty())
        dialogs::SetEditText(m_autoSaveFile, Q(s.AutoSaveFile));
    if (!s.ExternalProgram.empty())
        dialogs::SetEditText(m_external, Q(s.ExternalProgram));
    // Visibility is applied once both auto-save check boxes hold their stored states.
    ApplyVisibility();
    if (!s.EditorTitle.empty())
        dialogs::SetEditText(m_editorTitle, Q(s.EditorTitle));
    if (!s.EditorProgram.empty())
        dialogs::SetEditText(m_editorProgram, Q(s.EditorProgram));
    if (!s.EditorWorkFile.empty())
        dialogs::SetEditText(m_editorWorkFile, Q(s.EditorWorkFile));
    m_startInTray->setChecked(s.StartInTray == 1);
}

void COptionsDlg::ApplyVisibility()
{
    const bool save = m_autoSave->isChecked();
    // The program row needs both boxes: with auto-save off, everything below it is hidden even
    // when the run box is ticked.
    const bool run = save && m_runExternal->isChecked();
    m_autoSaveFile->setVisible(save);
    m_autoSaveLabel->setVisible(save);
    m_runExternal->setVisible(save);
    m_externalLabel->setVisible(run);
    m_external->setVisible(run);
    m_browseExternal->setVisible(run);
}

void COptionsDlg::OnAutoSaveClicked()
{
    ApplyVisibility();
}

void COptionsDlg::OnRunExternalClicked()
{
    // The run box is shown only while auto-save is ticked, so only the program row needs updating
    // here and the auto-save row stays as it is.
    const bool run = m_runExternal->isChecked();
    m_externalLabel->setVisible(run);
    m_external->setVisible(run);
    m_browseExternal->setVisible(run);
}

void COptionsDlg::OnBrowseExternal()
{
    // A cancelled choice empties the field.
    m_external->setText(
        dialogs::ChooseFileToOpen(this, QStringLiteral("実行ﾌﾟﾛｸﾞﾗﾑの選択"), QStringLiteral("実行ﾌﾟﾛｸﾞﾗﾑ (*)")));
}

void COptionsDlg::OnBrowseEditor()
{
    // An empty result from a cancelled choice gets its stored replacement only when accept runs.
    m_editorProgram->setText(
        dialogs::ChooseFileToOpen(this, QStringLiteral("実行ﾌﾟﾛｸﾞﾗﾑの選択"), QStringLiteral("実行ﾌﾟﾛｸﾞﾗﾑ (*)")));
}

void COptionsDlg::accept()
{
    AppSettings& s = Settings();
    const QString delay = m_delay->text();
    // An empty delay becomes 500; otherwise AtoI reads the digits, so "1200" gives 1200.
    s.DelayTime = delay.isEmpty() ? 500 : AtoI(delay.toStdString());
    s.IncludeFrame = m_includeFrame->isChecked() ? 1 : 0;
    s.CopyToClipboard = m_clipboard->isChecked() ? 1 : 0;
    s.AutoSave = m_autoSave->isChecked() ? 1 : 0;
    s.RunExternal = m_runExternal->isChecked() ? 1 : 0;
    // Hidden fields are saved too, so text typed before unticking auto-save is kept.
    s.AutoSaveFile = TextOr(m_autoSaveFile, SettingsReplacement::AutoSaveFile());
    s.ExternalProgram = TextOr(m_external, SettingsReplacement::ExternalProgram());
    s.EditorTitle = TextOr(m_editorTitle, SettingsReplacement::EditorTitle());
    s.EditorProgram = TextOr(m_editorProgram, SettingsReplacement::EditorProgram());
    s.EditorWorkFile = TextOr(m_editorWorkFile, SettingsReplacement::EditorWorkFile());
    s.StartInTray = m_startInTray->isChecked() ? 1 : 0;
    // The file is written before closing, so the stored values are already saved when exec returns
    // Accepted.
    WriteSettings();
    QDialog::accept();
}
