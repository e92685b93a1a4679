// A tall page to scroll, for the scrolling capture's tests (built with the
// tests, not installed). Every page row differs and tells its number: red is
// the row's low byte, green its high byte; blue varies along the row like
// text. The window shows the page at --size (client area) and scrolls it by
// three lines (57 rows) a wheel notch.
//
//   kapsel_scroll_page [--rows N] [--header H] [--footer F] [--scrollbar]
//                      [--smooth] [--repeat FROM,TO,LEN] [--size WxH]
//                      [--ready FILE] [--stats FILE]
//   kapsel_scroll_page --check PICTURE [the same page options]
//
// --ready writes "X Y W H" (the page area on the screen) once shown.
// --stats keeps "notches N paints P busy MS" in FILE: the wheel notches
// taken, the frames drawn and the time spent taking and drawing them (what
// scrolling costs the page itself).
// --check compares a stitched picture with the page: the header once, every
// page row once and in order, the footer once (the scroll bar's columns are
// not compared); 0 when equal, else 1 with the first difference.
// --check-prefix: a capture stopped on the way, taller than the window: the
// header and the page's first rows.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>

namespace {

struct Page {
    int rows = 3000;
    int header = 0;
    int footer = 0;
    bool scrollBar = false;
    bool smooth = false;
    int repeatFrom = -1, repeatTo = -1, repeatLen = 0;
    int width = 480, height = 360;
    static constexpr int kBar = 14;
    static constexpr int kNotch = 57;

    [[nodiscard]] int PageWidth() const { return scrollBar ? width - kBar : width; }
    [[nodiscard]] int Body() const { return height - header - footer; }
    [[nodiscard]] int MaxOffset() const { return std::max(0, rows - Body()); }

    [[nodiscard]] QRgb Row(int r, int x) const
    {
        if (repeatLen > 0 && r >= repeatTo && r < repeatTo + repeatLen)
            r = repeatFrom + (r - repeatTo);
        const int blue = ((x / 5) * 37 + (x / 11) * 13 + r * 29) & 0xFF;
        return qRgb(r & 0xFF, (r >> 8) & 0xFF, blue);
    }
    [[nodiscard]] static QRgb Sticky(int y, int x, int base)
    {
        return qRgb(base, (x * 7 + y * 3) & 0x7F, ((x / 9) * 51 + y * 17) & 0xFF);
    }
    // The picture the page shows at offset, without the scroll bar.
    [[nodiscard]] QRgb At(int offset, int x, int y) const
    {
        if (y < header)
            return Sticky(y, x, 200);
        if (y >= height - footer)
            return Sticky(y - (height - footer), x, 230);
        return Row(offset + y - header, x);
    }
};

class PageView : public QWidget {
public:
    PageView(const Page& page, QString ready, QString stats)
        : m_page(page), m_ready(std::move(ready)), m_stats(std::move(stats))
    {
        setFixedSize(page.width, page.height);
        setWindowTitle(QStringLiteral("scroll page"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_animation.setInterval(16);
        connect(&m_animation, &QTimer::timeout, this, [this] {
            const int left = m_target - m_offset;
            if (left == 0) {
                m_animation.stop();
                return;
            }
            // A quarter of the way each frame, at least a row.
            const int step = left / 4 != 0 ? left / 4 : (left > 0 ? 1 : -1);
            m_offset += step;
            update();
        });
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        QElapsedTimer clock;
        clock.start();
        const int notches = event->angleDelta().y() / 120;
        if (notches == 0)
            return;
        m_notches += std::abs(notches);
        m_target = std::clamp(m_target - notches * Page::kNotch, 0, m_page.MaxOffset());
        if (m_page.smooth) {
            if (!m_animation.isActive())
                m_animation.start();
        } else {
            m_offset = m_target;
            update();
        }
        m_busyNs += clock.nsecsElapsed();
    }

    void paintEvent(QPaintEvent*) override
    {
        QElapsedTimer clock;
        clock.start();
        QImage image(m_page.width, m_page.height, QImage::Format_RGB32);
        for (int y = 0; y < m_page.height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < m_page.PageWidth(); ++x)
                row[x] = m_page.At(m_offset, x, y);
        }
        if (m_page.scrollBar) {
            const int track = m_page.height;
            const int thumb = std::max(20, track * m_page.Body() / std::max(1, m_page.rows));
            const int top = m_page.MaxOffset() > 0 ? (track - thumb) * m_offset / m_page.MaxOffset() : 0;
            for (int y = 0; y < m_page.height; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = m_page.PageWidth(); x < m_page.width; ++x)
                    row[x] = (y >= top && y < top + thumb) ? qRgb(90, 90, 90) : qRgb(225, 225, 225);
            }
        }
        QPainter(this).drawImage(0, 0, image);
        m_busyNs += clock.nsecsElapsed();
        ++m_paints;
        if (!m_stats.isEmpty()) {
            QFile f(m_stats);
            if (f.open(QIODevice::WriteOnly))
                f.write(QStringLiteral("notches %1 paints %2 busy %3\n")
                            .arg(m_notches)
                            .arg(m_paints)
                            .arg(static_cast<double>(m_busyNs) / 1e6, 0, 'f', 1)
                            .toUtf8());
        }
        if (!m_told && !m_ready.isEmpty()) {
            // Once the window manager has placed it.
            QTimer::singleShot(200, this, [this] {
                const QPoint at = mapToGlobal(QPoint(0, 0));
                QFile f(m_ready + QStringLiteral(".part"));
                if (f.open(QIODevice::WriteOnly)) {
                    f.write(QStringLiteral("%1 %2 %3 %4\n")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(m_page.width)
                                .arg(m_page.height)
                                .toUtf8());
                    f.close();
                    QFile::rename(m_ready + QStringLiteral(".part"), m_ready);
                }
            });
            m_told = true;
        }
    }

private:
    Page m_page;
    QString m_ready;
    QString m_stats;
    long long m_busyNs = 0;
    int m_notches = 0;
    int m_paints = 0;
    bool m_told = false;
    int m_offset = 0;
    int m_target = 0;
    QTimer m_animation;
};

int Check(const Page& page, const QString& path, bool prefix)
{
    const QImage got = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (got.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const int pageRows = page.Body() + page.MaxOffset();
    const int want = page.header + pageRows + page.footer;
    if (got.width() != page.width ||
        (prefix ? got.height() > want || got.height() <= page.height : got.height() != want)) {
        std::fprintf(stderr, "size %dx%d, the page is %dx%d\n", got.width(), got.height(), page.width, want);
        return 1;
    }
    // A capture stopped on the way (no footer here): the page's first rows.
    const int pageEnd = prefix ? got.height() : page.header + pageRows;
    for (int y = 0; y < got.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        for (int x = 0; x < page.PageWidth(); ++x) {
            QRgb w;
            if (y < page.header)
                w = Page::Sticky(y, x, 200);
            else if (y >= pageEnd)
                w = Page::Sticky(y - page.header - pageRows, x, 230);
            else
                w = page.Row(y - page.header, x);
            if ((row[x] & 0xFFFFFF) != (w & 0xFFFFFF)) {
                const int r = qRed(row[x]) + 256 * qGreen(row[x]);
                std::fprintf(stderr, "row %d column %d: 0x%06x, the page has 0x%06x (it looks like page row %d)\n", y,
                             x, row[x] & 0xFFFFFF, w & 0xFFFFFF, r);
                return 1;
            }
        }
    }
    std::printf("ok %dx%d\n", got.width(), got.height());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Page page;
    QString check, ready, stats;
    bool prefix = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const QString next = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
        if (a == QLatin1String("--rows"))
            page.rows = next.toInt(), ++i;
        else if (a == QLatin1String("--header"))
            page.header = next.toInt(), ++i;
        else if (a == QLatin1String("--footer"))
            page.footer = next.toInt(), ++i;
        else if (a == QLatin1String("--scrollbar"))
            page.scrollBar = true;
        else if (a == QLatin1String("--smooth"))
            page.smooth = true;
        else if (a == QLatin1String("--repeat")) {
            const QStringList p = next.split(QLatin1Char(','));
            if (p.size() == 3)
                page.repeatFrom = p[0].toInt(), page.repeatTo = p[1].toInt(), page.repeatLen = p[2].toInt();
            ++i;
        } else if (a == QLatin1String("--size")) {
            const QStringList p = next.split(QLatin1Char('x'));
            if (p.size() == 2)
                page.width = p[0].toInt(), page.height = p[1].toInt();
            ++i;
        } else if (a == QLatin1String("--check") || a == QLatin1String("--check-prefix"))
            check = next, prefix = a == QLatin1String("--check-prefix"), ++i;
        else if (a == QLatin1String("--ready"))
            ready = next, ++i;
        else if (a == QLatin1String("--stats"))
            stats = next, ++i;
    }
    if (!check.isEmpty()) {
        QCoreApplication::setAttribute(Qt::AA_PluginApplication); // no platform needed for reading
        return Check(page, check, prefix);
    }
    QApplication app(argc, argv);
    PageView view(page, ready, stats);
    view.show();
    return QApplication::exec();
}
