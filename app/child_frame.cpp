/*
 * Wraps one view as an image window in the main window's area. On close, it announces itself
 * through closed and then deletes itself.
 */
#include "app/child_frame.h"

#include <QCloseEvent>

#include "resources/artwork.h"
#include "view/divuzo_view.h"

DivuzoChildFrame::DivuzoChildFrame(DivuzoDoc* doc, DivuzoView* view, QWidget* parent)
    : QMdiSubWindow(parent), m_doc(doc), m_view(view)
{
    // Because the frame deletes itself after closing, anyone holding a pointer to it must drop
    // that pointer when closed fires.
    setAttribute(Qt::WA_DeleteOnClose);
    setWidget(view);
    setWindowIcon(res::ProgramIcon(129));
}

DivuzoChildFrame::~DivuzoChildFrame() = default;

void DivuzoChildFrame::closeEvent(QCloseEvent* event)
{
    // Images are never offered for saving: closing asks nothing.
    Q_EMIT closed(this);
    QMdiSubWindow::closeEvent(event);
}
