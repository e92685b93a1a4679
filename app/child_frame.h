// Kapsel - the frame of one image window inside the main window.
#pragma once

#include <QMdiSubWindow>

#include "app/command_routing.h"

class DivuzoDoc;
class DivuzoView;

// The frame has no handler of its own for any command, so routing always passes over it to the
// next target in the chain.
class DivuzoChildFrame : public QMdiSubWindow, public CommandTarget {
    Q_OBJECT
public:
    DivuzoChildFrame(DivuzoDoc* doc, DivuzoView* view, QWidget* parent = nullptr);
    ~DivuzoChildFrame() override;

    [[nodiscard]] DivuzoDoc* GetDocument() const { return m_doc; }
    [[nodiscard]] DivuzoView* GetView() const { return m_view; }

    bool OnCommand(unsigned) override { return false; }
    [[nodiscard]] bool HandlesCommand(unsigned) const override { return false; }

Q_SIGNALS:
    // Emitted from closeEvent before the base class closes the frame. The frame is deleted after
    // that.
    void closed(DivuzoChildFrame* frame);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Neither pointer is owned here. The document template owns the document and deletes the view
    // when the frame closes.
    DivuzoDoc* m_doc;
    DivuzoView* m_view;
};
