// Kapsel - the scrolling capture.
#include "capture/scroll_capture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "app/profile.h"
#include "capture/capture_backend.h"
#include "capture/capture_log.h"
#include "capture/capture_wnd.h"
#include "capture/range_select_dlg.h"
#include "platform/sleep.h"
#include "platform/wayland/virtual_pointer.h"
#include "platform/x11/screen.h"
#include "platform/x11/scroll_input.h"
#include "raster/scroll_stitch.h"

namespace {

// The small window beside the area: the height so far, 完了 and 中止.
class ScrollPanel : public QWidget {
public:
    enum class Ask { None, Finish, Cancel };

    // Placed by us, exactly beside the area (a window manager would place it
    // where it likes).
    // offerHand: the wheel is turned, and the user may take over.
    explicit ScrollPanel(bool offerHand)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint)
    {
        setWindowTitle(QStringLiteral("スクロールキャプチャ"));
        setObjectName(QStringLiteral("ScrollPanel"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 6, 8, 6);
        m_height = new QLabel(this);
        m_height->setObjectName(QStringLiteral("ScrollHeight"));
        auto* finish = new QPushButton(QStringLiteral("完了"), this);
        finish->setObjectName(QStringLiteral("ScrollFinish"));
        auto* cancel = new QPushButton(QStringLiteral("中止"), this);
        cancel->setObjectName(QStringLiteral("ScrollCancel"));
        layout->addWidget(m_height);
        if (offerHand) {
            auto* hand = new QPushButton(QStringLiteral("手でスクロール"), this);
            hand->setObjectName(QStringLiteral("ScrollByHand"));
            hand->setToolTip(QStringLiteral("ホイールを止めて、自分でスクロールします。"));
            layout->addWidget(hand);
            connect(hand, &QPushButton::clicked, this, [this, hand] {
                m_byHand = true;
                hand->setEnabled(false);
            });
        }
        layout->addWidget(finish);
        layout->addWidget(cancel);
        connect(finish, &QPushButton::clicked, this, [this] { m_ask = Ask::Finish; });
        connect(cancel, &QPushButton::clicked, this, [this] { m_ask = Ask::Cancel; });
        SetHeight(0);
        setAutoFillBackground(true);
        setStyleSheet(QStringLiteral("ScrollPanel { border: 1px solid #808080; }"));
    }

    void SetHeight(int rows)
    {
        m_height->setText(QStringLiteral("高さ: %1 ピクセル").arg(rows));
        m_height->setMinimumWidth(m_height->fontMetrics().horizontalAdvance(QStringLiteral("高さ: 000000 ピクセル")));
    }
    [[nodiscard]] Ask Asked() const { return m_ask; }
    // The user took over the scrolling.
    [[nodiscard]] bool ByHand() const { return m_byHand; }

    // Beside area on its screen (below, above, right, left), where it does
    // not cover it; false when there is no such place.
    bool PlaceBeside(const QRect& area)
    {
        adjustSize();
        const QSize size = sizeHint().expandedTo(minimumSizeHint());
        resize(size);
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect avail = screen->geometry();
            if (!avail.intersects(area))
                continue;
            const int gap = 8;
            const QPoint tries[] = {
                {area.left(), area.bottom() + 1 + gap},
                {area.left(), area.top() - gap - size.height()},
                {area.right() + 1 + gap, area.top()},
                {area.left() - gap - size.width(), area.top()},
            };
            for (QPoint p : tries) {
                QRect r(p, size);
                // Kept on the screen along the side.
                if (r.right() > avail.right())
                    r.moveRight(avail.right());
                if (r.left() < avail.left())
                    r.moveLeft(avail.left());
                if (r.bottom() > avail.bottom())
                    r.moveBottom(avail.bottom());
                if (r.top() < avail.top())
                    r.moveTop(avail.top());
                if (avail.contains(r) && !r.intersects(area)) {
                    move(r.topLeft());
                    return true;
                }
            }
        }
        return false;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            m_ask = Ask::Cancel;
        else
            QWidget::keyPressEvent(event);
    }

private:
    QLabel* m_height;
    Ask m_ask = Ask::None;
    bool m_byHand = false;
};

// Lets the event loop run for ms milliseconds (the panel answers meanwhile).
void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool SameFrame(const gdi::BitmapPtr& a, const gdi::BitmapPtr& b)
{
    if (!a || !b || a->Width() != b->Width() || a->Height() != b->Height())
        return false;
    for (int y = 0; y < a->Height(); ++y)
        if (std::memcmp(a->Row(y), b->Row(y), static_cast<std::size_t>(a->Width()) * 4) != 0)
            return false;
    return true;
}

} // namespace

long long AvailableMemory()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    long long value = 0;
    std::string unit;
    while (in >> key >> value) {
        std::getline(in, unit);
        if (key == "MemAvailable:")
            return value * 1024;
    }
    return -1;
}

int ScrollHeightLimit(int width, int asked, long long availableBytes)
{
    if (width <= 0)
        return 0;
    int limit = std::max(asked, 1);
    // The largest picture the program makes.
    limit = static_cast<int>(std::min<long long>(limit, gdi::kMaxBitmapBytes / (static_cast<long long>(width) * 4)));
    if (availableBytes >= 0) {
        const long long rows = availableBytes / 4 / (static_cast<long long>(width) * 4);
        limit = static_cast<int>(std::min<long long>(limit, rows));
    }
    return std::max(limit, 0);
}

ScrollOutcome RunScrollCapture(const ScrollTarget& target, const ScrollOptions& options)
{
    ScrollOutcome outcome;
    std::unique_ptr<ScrollPanel> panel;
    if (!target.onScreen.isEmpty()) {
        panel = std::make_unique<ScrollPanel>(static_cast<bool>(target.turn));
        if (!panel->PlaceBeside(target.onScreen))
            panel.reset(); // it would be in the picture
    }
    std::unique_ptr<platform::x11::InputWatch> watch;
    if (target.watchInput)
        watch = platform::x11::InputWatch::Open();
    bool automatic = static_cast<bool>(target.turn);
    // By hand without a panel to end it: the end comes when the user has
    // stopped scrolling for a while.
    const int idleEndMs = !automatic && !panel && options.idleEndMs <= 0 ? 3000 : options.idleEndMs;

    // What the user asked for since the last look: Esc or 中止 cancel; a
    // click or key elsewhere ends the automatic scrolling with what it has.
    auto asked = [&]() {
        QCoreApplication::processEvents();
        ScrollPanel::Ask ask = panel ? panel->Asked() : ScrollPanel::Ask::None;
        if (watch) {
            const auto seen = watch->Poll();
            if (seen.escape)
                ask = ScrollPanel::Ask::Cancel;
            else if (automatic && ask == ScrollPanel::Ask::None && (seen.key || seen.click)) {
                // A click on the panel is its buttons' business.
                QCoreApplication::processEvents();
                ask = panel ? panel->Asked() : ScrollPanel::Ask::None;
                if (ask == ScrollPanel::Ask::None && !(panel && panel->underMouse()) &&
                    !(panel && panel->geometry().contains(QCursor::pos())))
                    ask = ScrollPanel::Ask::Finish;
            }
        }
        return ask;
    };

    if (automatic && target.pointTo)
        target.pointTo();

    // A frame once the area has settled: two like readings 5 ms apart, or
    // the bounded wait over. After a notch, first a change (or a while).
    // Short steps: the scrolled program sets the pace, not the polling.
    auto settled = [&](const gdi::BitmapPtr& before, int waitChangeMs, int boundMs) -> gdi::BitmapPtr {
        QElapsedTimer clock;
        clock.start();
        gdi::BitmapPtr last = target.read();
        if (before) {
            while (SameFrame(last, before) && clock.elapsed() < waitChangeMs) {
                Pump(3);
                last = target.read();
            }
        }
        while (clock.elapsed() < boundMs) {
            Pump(5);
            gdi::BitmapPtr next = target.read();
            if (SameFrame(next, last))
                return next;
            last = next;
        }
        return last;
    };

    gdi::BitmapPtr frame = settled(nullptr, 0, 1000);
    if (!frame) {
        outcome.message = QStringLiteral("画面を読めませんでした。");
        return outcome;
    }
    // The panel comes once the first frame is taken: from then on the user
    // may scroll (a scroll before it would lose the page's top).
    if (panel) {
        panel->show();
        panel->raise();
        Pump(50); // its first paint done
    }
    if (!automatic)
        ReportCaptureStatus(
            idleEndMs > 0 ? QStringLiteral("スクロールしてください。止めてから%1秒で終わります。").arg(idleEndMs / 1000)
                          : QStringLiteral("スクロールしてください。終わったら「完了」を押します。"));
    const int limit = ScrollHeightLimit(frame->Width(), options.maxHeight, AvailableMemory());
    const bool memoryBound = limit < options.maxHeight;
    raster::ScrollStitcher stitcher(frame->Width(), frame->Height(), limit);
    raster::ScrollStitcher::Added added = stitcher.Add(frame);
    if (panel)
        panel->SetHeight(stitcher.Height());
    int still = 0, unmatched = 0;
    bool moved = false;
    QElapsedTimer sinceMove;
    sinceMove.start();
    gdi::BitmapPtr last = frame;
    while (added != raster::ScrollStitcher::Added::Limit) {
        const ScrollPanel::Ask ask = asked();
        if (ask == ScrollPanel::Ask::Cancel) {
            outcome.cancelled = true;
            return outcome;
        }
        if (ask == ScrollPanel::Ask::Finish) {
            // Scrolled by hand: what the area shows at 完了 is the end, read
            // once more (the last reading may be older than the last scroll).
            if (!automatic) {
                if (gdi::BitmapPtr now = target.read(); now && !SameFrame(now, last)) {
                    added = stitcher.Add(now);
                    if (panel)
                        panel->SetHeight(stitcher.Height());
                }
            }
            break;
        }
        if (automatic && panel && panel->ByHand())
            automatic = false; // read the area as the user scrolls, until 完了
        if (automatic && target.pointerOver && !target.pointerOver()) {
            // The user has moved the pointer away (to the panel, or
            // elsewhere): the notches would scroll what is under it. The
            // scrolling waits until it is back over the area.
            Pump(30);
            continue;
        }
        if (automatic) {
            target.turn(1);
            frame = settled(last, 400, 1500);
        } else {
            Pump(50); // about 20 readings a second
            frame = target.read();
            if (SameFrame(frame, last)) {
                if (idleEndMs > 0 && sinceMove.elapsed() > (moved ? idleEndMs : 5 * idleEndMs))
                    break;
                continue;
            }
        }
        if (!frame)
            break;
        last = frame;
        added = stitcher.Add(frame);
        switch (added) {
        case raster::ScrollStitcher::Added::Moved:
            still = unmatched = 0;
            moved = true;
            sinceMove.restart();
            break;
        case raster::ScrollStitcher::Added::Back:
            sinceMove.restart();
            break;
        case raster::ScrollStitcher::Added::Still:
            ++still;
            break;
        case raster::ScrollStitcher::Added::NoMatch:
            ++unmatched;
            break;
        default:
            break;
        }
        if (panel)
            panel->SetHeight(stitcher.Height());
        qCDebug(lcCapture) << "scroll frame" << static_cast<int>(added) << "shift" << stitcher.LastShift() << "height"
                           << stitcher.Height();
        // The end of the page: the area no longer moves for a few notches.
        if (automatic && still >= 3)
            break;
        if (automatic && unmatched >= 8) {
            outcome.message = QStringLiteral("スクロールした内容がつながらないため、そこで止めました。");
            break;
        }
        if (!automatic && idleEndMs > 0 && sinceMove.elapsed() > (moved ? idleEndMs : 5 * idleEndMs))
            break;
    }
    if (added == raster::ScrollStitcher::Added::Limit)
        outcome.message = memoryBound
                              ? QStringLiteral("メモリが足りないため、高さ %1 ピクセルで止めました。").arg(limit)
                              : QStringLiteral("高さの上限 (%1 ピクセル) で止めました。").arg(limit);
    if (stitcher.LostRows() > 0)
        outcome.message = QStringLiteral("スクロールが速すぎたため、%1 行が抜けています。").arg(stitcher.LostRows());
    panel.reset();
    outcome.image = stitcher.Finish();
    if (!outcome.image && outcome.message.isEmpty())
        outcome.message = QStringLiteral("メモリが足りないため、画像を作れませんでした。");
    return outcome;
}

QString ScrollCaptureUnavailable()
{
    switch (ActiveCaptureBackend()) {
    case CaptureBackend::X11:
    case CaptureBackend::ScreenCopy:
        return QString();
    case CaptureBackend::Portal:
        return QStringLiteral("このデスクトップでは画面を続けて読めないため、スクロールキャプチャは使えません。");
    default:
        return NoCaptureMessage();
    }
}

namespace {

int MaxHeightSetting()
{
    // A per-user profile value (no dialog): the default fits most pages.
    QSettings profile(QStringLiteral("hanalab"), ProfileName());
    bool ok = false;
    const int v = profile.value(QStringLiteral("ScrollCapture/MaxHeight"), 50000).toInt(&ok);
    return ok && v > 0 ? v : 50000;
}

} // namespace

ScrollOutcome CaptureScrollingArea(bool byHand, const gdi::RECT* presetArea)
{
    ScrollOutcome outcome;
    const QString unavailable = ScrollCaptureUnavailable();
    if (!unavailable.isEmpty()) {
        outcome.message = unavailable;
        return outcome;
    }
    ScrollTarget target;
    ScrollOptions options;
    options.maxHeight = MaxHeightSetting();
    if (platform::x11::Screen* screen = ActiveCaptureBackend() == CaptureBackend::X11 ? DesktopScreen() : nullptr) {
        gdi::RECT area{};
        if (presetArea) {
            if (!gdi::IntersectRect(&area, *presetArea, screen->RootRect())) {
                outcome.message = QStringLiteral("指定の範囲はデスクトップの外です。");
                return outcome;
            }
        } else {
            QString why;
            const DesktopShot shot = GrabDesktopShot(&why);
            if (!shot.picture) {
                outcome.message = why;
                return outcome;
            }
            const RangeChoice choice = ChooseRange(shot, true);
            if (!choice.endedByDrag || gdi::IsRectEmpty(choice.rect)) {
                outcome.cancelled = true;
                return outcome;
            }
            area = choice.rect;
            platform::SettleScreen(300); // the overlay off the screen
        }
        target.read = [screen, area] { return screen->Grab(area); };
        std::shared_ptr<platform::x11::WheelSender> wheel;
        if (!byHand)
            wheel = platform::x11::WheelSender::Open();
        if (wheel) {
            const gdi::POINT centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
            target.pointTo = [wheel, centre] { wheel->MoveTo(centre); };
            target.turn = [wheel](int n) { wheel->Turn(n); };
            target.pointerOver = [screen, area] {
                const std::optional<gdi::POINT> p = screen->Pointer();
                return !p || (p->x >= area.left && p->x < area.right && p->y >= area.top && p->y < area.bottom);
            };
        }
        QScreen* primary = QGuiApplication::primaryScreen();
        const double dpr = primary ? primary->devicePixelRatio() : 1.0;
        target.onScreen =
            QRect(QPoint(static_cast<int>(area.left / dpr), static_cast<int>(area.top / dpr)),
                  QPoint(static_cast<int>((area.right - 1) / dpr), static_cast<int>((area.bottom - 1) / dpr)));
        target.watchInput = true;
        return RunScrollCapture(target, options);
    }
    // Wayland (the screen copy): windows cannot be placed, so no panel; the
    // compositor's own pointer scrolls, or the user, and the end comes by
    // itself (the page's end; by hand: three seconds without movement).
    QString why;
    const DesktopShot first = GrabDesktopShot(&why);
    if (!first.picture) {
        outcome.message = why;
        return outcome;
    }
    ShotArea area;
    if (presetArea) {
        gdi::RECT r{};
        if (!gdi::IntersectRect(&r, *presetArea, gdi::RECT{0, 0, first.picture->Width(), first.picture->Height()})) {
            outcome.message = QStringLiteral("指定の範囲はデスクトップの外です。");
            return outcome;
        }
        area.rect = r;
    } else {
        const RangeChoice choice = ChooseRange(first, false);
        if (!choice.endedByDrag || gdi::IsRectEmpty(choice.rect)) {
            outcome.cancelled = true;
            return outcome;
        }
        area = ShotArea{choice.output, choice.rect};
        platform::SettleScreen(300);
    }
    target.read = [area] {
        const DesktopShot shot = GrabDesktopShot();
        return shot.picture ? CropShot(shot, area) : nullptr;
    };
    std::shared_ptr<platform::wayland::VirtualPointer> pointer;
    if (!byHand)
        pointer = platform::wayland::VirtualPointer::Open();
    if (pointer) {
        // Points of the area (picture or own pixels) in the compositor's layout.
        const bool own = area.output >= 0 && first.own[static_cast<std::size_t>(area.output)];
        const platform::wayland::Output* o = own ? &first.outputs[static_cast<std::size_t>(area.output)] : nullptr;
        auto toLayout = [&](double x, double y) {
            return o ? gdi::POINT{o->logical.left + static_cast<int>(std::floor(x / o->scale)),
                                  o->logical.top + static_cast<int>(std::floor(y / o->scale))}
                     : gdi::POINT{first.bounds.left + static_cast<int>(std::floor(x / first.scale)),
                                  first.bounds.top + static_cast<int>(std::floor(y / first.scale))};
        };
        const gdi::RECT& r = area.rect;
        const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
        const gdi::POINT in = toLayout(cx, cy);
        // Compositors that draw the pointer into the output's pixels (no
        // cursor plane: headless, many virtual machines) would put it into
        // the frames: it rests beside the area while they are read.
        const gdi::RECT bounds = first.bounds;
        gdi::POINT away{bounds.right - 1, bounds.bottom - 1};
        for (const gdi::POINT p : {toLayout(r.right + 3, cy), toLayout(r.left - 4, cy), toLayout(cx, r.bottom + 3),
                                   toLayout(cx, r.top - 4)}) {
            const gdi::POINT a = toLayout(r.left, r.top), b = toLayout(r.right, r.bottom);
            const bool outside = p.x < a.x - 1 || p.x > b.x || p.y < a.y - 1 || p.y > b.y;
            if (outside && p.x >= bounds.left && p.x < bounds.right && p.y >= bounds.top && p.y < bounds.bottom) {
                away = p;
                break;
            }
        }
        target.pointTo = [pointer, away, bounds] { pointer->MoveTo(away, bounds); };
        target.turn = [pointer, in, away, bounds](int n) {
            pointer->MoveTo(in, bounds);
            pointer->Turn(n);
            pointer->MoveTo(away, bounds);
        };
    } else {
        options.idleEndMs = 3000;
    }
    return RunScrollCapture(target, options);
}
