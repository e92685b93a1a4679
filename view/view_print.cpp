// Kapsel - the image view's printing and print preview.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <algorithm>
#include <utility>

#include "app/kapsel_app.h"
#include "dialogs/dialog_util.h"
#include "document/divuzo_doc.h"
#include "platform/paint_image.h"
#include "view/divuzo_view.h"
#include "view/print_tiling.h"

namespace {

QPrinter* AppPrinter()
{
    if (CKapselApp* app = CKapselApp::Instance())
        return app->Printer();
    static QPrinter fallback(QPrinter::HighResolution); // a view without the program (tests)
    return &fallback;
}

ScreenDevice ScreenOf(const QWidget* w)
{
    const QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    ScreenDevice d;
    if (!s)
        return d;
    d.horzSizeMm = s->physicalSize().width();
    d.vertSizeMm = s->physicalSize().height();
    d.horzRes = s->geometry().width();
    d.vertRes = s->geometry().height();
    if (d.horzSizeMm <= 0 || d.vertSizeMm <= 0) {
        // A screen that does not know its size is taken at 96 pixels per inch.
        d.horzSizeMm = d.horzRes * 25.4 / 96.0;
        d.vertSizeMm = d.vertRes * 25.4 / 96.0;
    }
    return d;
}

DivuzoView::PrintDialogRunner& DialogRunner()
{
    static DivuzoView::PrintDialogRunner runner;
    return runner;
}

} // namespace

DivuzoView::PrintDialogRunner DivuzoView::SetPrintDialogRunner(PrintDialogRunner runner)
{
    std::swap(DialogRunner(), runner);
    return runner;
}

PrintTiling DivuzoView::TilingFor(QPrinter* printer) const
{
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    PrintDevice device{page.width(), page.height(), printer->resolution(), printer->resolution()};
    return ComputePrintTiling(m_doc->DisplayRect.Width(), m_doc->DisplayRect.Height(), device, ScreenOf(this));
}

int DivuzoView::PageCount(QPrinter* printer)
{
    return TilingFor(printer).Pages();
}

int DivuzoView::PrintPages(QPrinter* printer)
{
    const PrintTiling tiling = TilingFor(printer);
    PageSourceRects = tiling.source;
    PageTargetRects = tiling.target;
    const gdi::BitmapPtr& bm = m_doc->DisplayDc->Selected();
    if (!bm || bm->BitsPerPixel() != 32 || tiling.Pages() == 0)
        return 0;
    // The pages the print dialog asked for (1-based, inclusive).
    int first = 1, last = tiling.Pages();
    if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        first = std::max(first, printer->fromPage());
        last = std::min(last, printer->toPage() > 0 ? printer->toPage() : last);
        if (first > last)
            return 0;
    }
    // The pages get an opaque copy (device pixels keep 0 in their unused byte).
    const QImage image = platform::OpaqueImage(*bm, gdi::RECT{0, 0, bm->Width(), bm->Height()});
    QPainter painter;
    if (!painter.begin(printer))
        return 0;
    // Nearest-neighbour stretching, as COLORONCOLOR does.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int i = first - 1; i < last; ++i) {
        if (i > first - 1)
            printer->newPage();
        const gdi::RECT& t = PageTargetRects[static_cast<std::size_t>(i)];
        const gdi::RECT& s = PageSourceRects[static_cast<std::size_t>(i)];
        // Always from the page's top-left corner; only t's extent is used.
        painter.drawImage(QRect(0, 0, t.Width(), t.Height()), image, QRect(s.left, s.top, s.Width(), s.Height()));
    }
    painter.end();
    return last - first + 1;
}

void DivuzoView::OnFilePrint()
{
    QPrinter* printer = AppPrinter();
    // Every page by default; the range can run from 1 to the pages there are.
    printer->setPrintRange(QPrinter::AllPages);
    printer->setFromTo(0, 0);
    QPrintDialog dlg(printer, this);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dlg.setMinMax(1, std::max(1, PageCount(printer)));
    dialogs::KeepTrayUsable(dlg);
    const bool accepted = DialogRunner() ? DialogRunner()(dlg) : dlg.exec() == QDialog::Accepted;
    if (!accepted)
        return;
    BurnMarks(); // the pages show what the window shows
    PrintPages(printer);
}

void DivuzoView::OnFilePrintPreview()
{
    BurnMarks();
    // The preview shows every page; its own print button asks again.
    AppPrinter()->setPrintRange(QPrinter::AllPages);
    QPrintPreviewDialog preview(AppPrinter(), this);
    dialogs::KeepTrayUsable(preview);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintPages(p); });
    preview.exec();
}
