/*
 * Shared dialog plumbing: numeric object names, a fixed frame wide enough for its title,
 * window-level modality, a stock OK and cancel row, whole-text replacement in line edits, and an
 * open-file chooser that tests can swap through a function-local static.
 */
#include "dialogs/dialog_util.h"

#include <algorithm>

#include <QLayout>

#include <QFontMetrics>

#include <QApplication>

#include <QBoxLayout>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

namespace dialogs {

QString IdName(int id)
{
    return QString::number(id);
}

namespace {
OpenFileChooser& Chooser()
{
    // Empty until SetOpenFileChooser installs one; it is created on first use.
    static OpenFileChooser chooser;
    return chooser;
}
} // namespace

void FixDialogFrame(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    // Activating the layout first makes sizeHint reflect the controls just added.
    if (dialog->layout())
        dialog->layout()->activate();
    QSize size = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
    // The window manager draws the title in a bold face, beside the frame's
    // icon and close button.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    // The 96 pixels leave room for the frame's icon and close button; a title 200 pixels wide
    // gives a width of at least 296.
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(dialog->windowTitle()) + 96;
    size.setWidth(std::max(size.width(), titleWidth));
    dialog->setFixedSize(size);
}

void KeepTrayUsable(QDialog& dialog)
{
    // Without a parent the modality is left as it was.
    if (dialog.parentWidget())
        dialog.setWindowModality(Qt::WindowModal);
}

QString ChooseFileToOpen(QWidget* parent, const QString& title, const QString& filter)
{
    if (Chooser())
        return Chooser()(parent, title, filter);
    QFileDialog dlg(parent, title, QString(), filter);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    KeepTrayUsable(dlg);
    // A cancelled dialog and one accepted with no selection both give an empty string.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().front();
}

OpenFileChooser SetOpenFileChooser(OpenFileChooser chooser)
{
    // Returns the previous chooser, so a test can put it back afterwards.
    std::swap(Chooser(), chooser);
    return chooser;
}

void AddOkCancel(QDialog* dialog, QBoxLayout* layout, const QString& okText, const QString& cancelText)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(okText);
    ok->setObjectName(IdName(1));
    ok->setDefault(true);
    auto* cancel = new QPushButton(cancelText);
    cancel->setObjectName(IdName(2));
    // Kept from becoming default when focused, so Enter goes to OK even while cancel has the
    // focus.
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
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
