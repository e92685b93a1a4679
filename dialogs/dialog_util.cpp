#include "dialogs/dialog_util.h"

#include <QFileDialog>
#include <QLineEdit>

namespace dialogs {

QString IdName(int id)
{
    return QString::number(id);
}

namespace {
OpenFileChooser& Chooser()
{
    static OpenFileChooser chooser;
    return chooser;
}
} // namespace

QString ChooseFileToOpen(QWidget* parent, const QString& title, const QString& filter)
{
    if (Chooser())
        return Chooser()(parent, title, filter);
    QFileDialog dlg(parent, title, QString(), filter);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().front();
}

OpenFileChooser SetOpenFileChooser(OpenFileChooser chooser)
{
    std::swap(Chooser(), chooser);
    return chooser;
}

void SetEditText(QWidget* edit, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(edit)) {
        e->clear();
        e->selectAll();
        e->insert(text);
    }
}

} // namespace dialogs
