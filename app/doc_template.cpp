#include "app/doc_template.h"

#include <QFileInfo>
#include <QMdiArea>

#include "app/child_frame.h"
#include "app/main_frame.h"
#include "document/divuzo_doc.h"
#include "view/divuzo_view.h"

CDocTemplate::CDocTemplate(CMainFrame* frame, std::string templateString)
    : m_frame(frame), m_string(std::move(templateString))
{
}

CDocTemplate::~CDocTemplate()
{
    CloseAllDocuments();
}

std::string CDocTemplate::GetDocString(DocStringIndex index) const
{
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = m_string.find('\n', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const std::size_t end = m_string.find('\n', start);
    return m_string.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

DivuzoDoc* CDocTemplate::OpenDocumentFile(const QString& path, bool makeVisible)
{
    auto doc = std::make_unique<DivuzoDoc>();
    if (path.isEmpty()) {
        doc->SetTitle(GetDocString(docName) + std::to_string(m_untitled + 1));
        if (!doc->OnNewDocument())
            return nullptr;
        ++m_untitled;
    } else {
        const std::string full = QFileInfo(path).absoluteFilePath().toStdString();
        if (!doc->OnOpenDocument(full))
            return nullptr;
        doc->SetPathName(full);
        m_frame->AddToRecentFileList(QString::fromStdString(full));
    }
    DivuzoDoc* raw = doc.get();
    auto* view = new DivuzoView(raw);
    auto* child = new DivuzoChildFrame(raw, view);
    child->setWindowTitle(QString::fromStdString(raw->GetTitle()));
    m_docs.push_back(Entry{std::move(doc), child});
    QObject::connect(child, &DivuzoChildFrame::closed, [this](DivuzoChildFrame* f) { OnFrameClosed(f); });
    m_frame->MdiArea()->addSubWindow(child);
    child->setWindowTitle(QString::fromStdString(raw->GetTitle()));
    child->resize(child->sizeHint().expandedTo(QSize(240, 180)));
    if (makeVisible) {
        child->show();
        view->OnInitialUpdate();
        m_frame->MdiArea()->setActiveSubWindow(child);
    }
    m_frame->OnDocumentsChanged();
    return raw;
}

std::vector<DivuzoDoc*> CDocTemplate::Documents() const
{
    std::vector<DivuzoDoc*> docs;
    for (const Entry& e : m_docs)
        docs.push_back(e.doc.get());
    return docs;
}

DivuzoChildFrame* CDocTemplate::FrameOf(const DivuzoDoc* doc) const
{
    for (const Entry& e : m_docs)
        if (e.doc.get() == doc)
            return e.frame;
    return nullptr;
}

void CDocTemplate::OnFrameClosed(DivuzoChildFrame* frame)
{
    for (auto it = m_docs.begin(); it != m_docs.end(); ++it) {
        if (it->frame == frame) {
            // The view goes first, then its document; the frame deletes itself.
            QWidget* view = frame->widget();
            frame->setWidget(nullptr);
            delete view;
            m_docs.erase(it);
            break;
        }
    }
    m_frame->OnDocumentsChanged();
}

void CDocTemplate::CloseAllDocuments()
{
    while (!m_docs.empty()) {
        DivuzoChildFrame* f = m_docs.back().frame;
        QObject::disconnect(f, nullptr, nullptr, nullptr);
        delete f; // with its view, before the document
        m_docs.pop_back();
    }
}
