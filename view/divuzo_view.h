// Kapsel - the image view: the document's image at 1:1 with scroll bars.
#pragma once

#include <QAbstractScrollArea>

#include "app/command_routing.h"

class DivuzoDoc;

class DivuzoView : public QAbstractScrollArea, public CommandTarget {
    Q_OBJECT
public:
    explicit DivuzoView(DivuzoDoc* doc, QWidget* parent = nullptr);
    [[nodiscard]] DivuzoDoc* GetDocument() const { return m_doc; }

    bool OnCommand(unsigned) override { return false; }
    [[nodiscard]] bool HandlesCommand(unsigned) const override { return false; }

    // Scroll ranges from the image's size.
    void OnInitialUpdate();
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DivuzoDoc* m_doc;
};
