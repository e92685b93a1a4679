// Kapsel - the image view's file commands: save and save as.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>

#include "app/command_ids.h"
#include "app/doc_template.h"
#include "app/main_frame.h"
#include "dialogs/custm_file_dlg.h"
#include "dialogs/dialog_util.h"
#include "document/divuzo_doc.h"
#include "document/image_file.h"
#include "platform/msgbox.h"
#include "platform/wait_cursor.h"
#include "raster/dib.h"
#include "view/divuzo_view.h"

namespace {

DivuzoView::SaveDialogRunner& Runner()
{
    static DivuzoView::SaveDialogRunner runner;
    return runner;
}

DivuzoView::SaveChoice RunSaveDialog(QWidget* parent, const QString& initialPath)
{
    // A runner set through SetSaveDialogRunner answers in place of the dialog.
    if (Runner())
        return Runner()(parent, initialPath);
    CcustmFileDlg dlg(
        QStringLiteral("bmp"), initialPath,
        QStringLiteral(
            "ビットマップファイル(*.bmp) (*.bmp);;ＪＰＥＧファイル(*.jpg) (*.jpg);;ＰＮＧファイル(*.png) (*.png);;"
            "すべてのファイル(*.*) (*)"),
        QStringLiteral("画像ファイルの保存"), parent);
    // Only an accepted dialog fills the choice; otherwise it is returned as default-constructed.
    DivuzoView::SaveChoice choice;
    dialogs::KeepTrayUsable(dlg);
    if (dlg.exec() == QDialog::Accepted) {
        choice.ok = true;
        choice.path = dlg.GetPathName();
        choice.quality = dlg.m_nQuality;
    }
    return choice;
}

} // namespace

DivuzoView::SaveDialogRunner DivuzoView::SetSaveDialogRunner(SaveDialogRunner runner)
{
    // Installs the new runner and hands back the one it replaces, so a caller can put that one
    // back later.
    std::swap(Runner(), runner);
    return runner;
}

void DivuzoView::OnFileSave()
{
    platform::WaitCursor wait;
    BurnMarks(); // the file shows what the window shows
    // With no path yet, the save goes through Save As; a known path is saved at quality 100.
    if (!m_doc->GetPathName().empty())
        SaveImageFile(m_doc->GetPathName(), 100);
    else
        OnFileSaveAs();
}

void DivuzoView::OnFileSaveAs()
{
    platform::WaitCursor wait;
    OnDeselect(); // a selection is committed into the image first
    const SaveChoice choice = RunSaveDialog(this, QString::fromStdString(m_doc->GetPathName()));
    // A cancelled dialog or an empty path saves nothing; a relative path is made absolute before
    // saving.
    if (choice.ok && !choice.path.isEmpty())
        SaveImageFile(QFileInfo(choice.path).absoluteFilePath().toStdString(), choice.quality);
}

int DivuzoView::SaveImageFile(const std::string& path, int quality)
{
    // With no marks, this only ends typing and dragging.
    BurnMarks();
    // The full display size from the origin, so a zoomed or turned display is saved as shown.
    const gdi::RECT size{0, 0, m_doc->DisplayRect.Width(), m_doc->DisplayRect.Height()};
    const bool saved = SaveImageFileFromDc(*m_doc->DisplayDc, size, path, quality);
    if (!saved) {
        platform::MessageBox("ファイルを保存できませんでした。\n" + path,
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
        // On failure the path does not become the document's; 0 means saved.
        return -1;
    }
    m_doc->SetPathName(path);
    // Without a main frame the file is still saved and named; only the recent list and the title
    // stay as they were.
    if (MainFrameWnd) {
        MainFrameWnd->AddToRecentFileList(QString::fromStdString(path));
        MainFrameWnd->OnDocumentTitleChanged(m_doc);
    }
    return 0;
}
