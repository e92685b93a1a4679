// Kapsel - the image view: the document's image at 1:1 with scroll bars.
#pragma once

#include <QAbstractScrollArea>
#include <functional>
#include <string>

#include "app/command_routing.h"

class DivuzoDoc;

class DivuzoView : public QAbstractScrollArea, public CommandTarget {
    Q_OBJECT
public:
    explicit DivuzoView(DivuzoDoc* doc, QWidget* parent = nullptr);
    [[nodiscard]] DivuzoDoc* GetDocument() const { return m_doc; }

    bool OnCommand(unsigned id) override;
    [[nodiscard]] bool HandlesCommand(unsigned id) const override;

    // "上書き保存": back to the document's own file (a JPEG at quality 100),
    // or "名前を付けて保存" when it has none.
    void OnFileSave();
    // "名前を付けて保存": asks for a path and a JPEG quality, then saves.
    void OnFileSaveAs();
    // Writes the display image to path: JPEG for a JPEG name (through the
    // converter), BMP for anything else. 0 when written; -1 (with a message,
    // and the document's path and title as they were) when not.
    int SaveImageFile(const std::string& path, int quality);

    // The save dialog's answer; replaceable for tests.
    struct SaveChoice {
        bool ok = false;
        QString path;
        int quality = 95;
    };
    using SaveDialogRunner = std::function<SaveChoice(QWidget* parent, const QString& initialPath)>;
    static SaveDialogRunner SetSaveDialogRunner(SaveDialogRunner runner);

    // Scroll ranges from the image's size.
    void OnInitialUpdate();
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DivuzoDoc* m_doc;
};
