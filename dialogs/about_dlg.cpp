/*
 * Builds the fixed about box: the program icon on the left, with the name line and a word-wrapped
 * credits note stacked to its right, and a right-aligned default OK button below that accepts.
 * Object names carry numeric identifiers through IdName. FixDialogFrame runs last, once every
 * control is in place, so the fixed size covers them all.
 */
#include "dialogs/about_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/dialog_util.h"
#include "resources/artwork.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(dialogs::IdName(100));
    setWindowTitle(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(カプセルＶ１．４０)"));
    QFont f(QStringLiteral("IPAPGothic"));
    f.setPointSize(11);
    setFont(f);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(QPixmap::fromImage(res::ProgramIconImage(128, 32)));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto* text = new QVBoxLayout;
    text->addWidget(new QLabel(QStringLiteral("カプセル Version 1.40")));
    auto* thanks = new QLabel(QStringLiteral(
        "JPEGの入出力処理はIJG（Independent JPEG Group's）のプログラム（バージョン６ｂ）を使用させていただいてます。"));
    thanks->setWordWrap(true);
    // Without a minimum width the word-wrapping label would let the layout squeeze the row narrow
    // and tall.
    thanks->setMinimumWidth(320);
    text->addWidget(thanks);
    row->addLayout(text);
    top->addLayout(row);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(dialogs::IdName(1));
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    dialogs::FixDialogFrame(this);
}
