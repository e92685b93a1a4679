/*
 * Picks once which way the desktop is read (X11, the compositor's screen copy, the desktop portal
 * or none) and grabs through that way. DecideCaptureBackend holds the rule, ChooseCaptureBackend
 * feeds it the live session, and ActiveCaptureBackend caches its answer for every later call. When
 * screen copy is chosen, the connection opened while probing stays in a static slot for
 * DesktopScreenCopy. GrabDesktopShot adds each output's place, and its own frame where that
 * differs from its part of the picture. CropShot, AreaOfOutput, AreaOfLayoutRect and ShownParts
 * then turn layout or output rectangles into crops of that shot.
 */
#include "capture/capture_backend.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <memory>

#include "capture/capture_log.h"
#include "capture/capture_wnd.h"
#include "capture/compositor_ipc.h"
#include "capture/portal_screenshot.h"
#include "platform/x11/screen.h"
#include "raster/transform.h"

namespace {

// A function-local static holds the connection that OpenScreenCopy fills while the back end is
// being chosen; it lives until the program ends.
std::unique_ptr<platform::wayland::ScreenCopy>& ScreenCopySlot()
{
    static std::unique_ptr<platform::wayland::ScreenCopy> slot;
    return slot;
}

bool OpenScreenCopy()
{
    // Neither a Wayland display variable nor Qt on Wayland: no compositor to connect to, so
    // nothing is tried.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && QGuiApplication::platformName() != QLatin1String("wayland"))
        return false;
    ScreenCopySlot() = platform::wayland::ScreenCopy::Open();
    return ScreenCopySlot() != nullptr;
}

// Turns a portal failure into the message shown to the user; any status not listed gets the
// general could-not-receive message.
QString WhyPortalGaveNothing(PortalShot::Status status)
{
    switch (status) {
    case PortalShot::Denied:
        return QStringLiteral("デスクトップのポータルがハードコピーを許可しませんでした。");
    case PortalShot::Cancelled:
        return QStringLiteral("ハードコピーは取り消されました。");
    case PortalShot::Unavailable:
        return QStringLiteral("デスクトップのポータルがありません。");
    default:
        return QStringLiteral("デスクトップのポータルから画像を受け取れませんでした。");
    }
}

// Starts empty, so ReportCaptureStatus says nothing until SetCaptureStatusSink is called.
std::function<void(const QString&)>& StatusSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

} // namespace

gdi::BitmapPtr CropPicture(const gdi::BitmapPtr& picture, const gdi::RECT& area)
{
    gdi::RECT inside{};
    // Clips area to the picture's bounds first, e.g. area {-10,-10,50,50} on a 100x100 picture
    // becomes {0,0,50,50}; no picture or no overlap gives null.
    if (!picture || !gdi::IntersectRect(&inside, area, gdi::RECT{0, 0, picture->Width(), picture->Height()}))
        return nullptr;
    auto source = gdi::Dc::CreateCompatible(nullptr);
    source->SelectObject(picture);
    auto part = gdi::Dc::CreateCompatible(nullptr);
    gdi::BitmapPtr out;
    raster::CopyDcAreaToBitmap(*source, inside, *part, out);
    return out;
}

void SetCaptureStatusSink(std::function<void(const QString&)> sink)
{
    StatusSink() = std::move(sink);
}

void ReportCaptureStatus(const QString& text)
{
    // An empty text means there is nothing to explain, so the sink is not called.
    if (!text.isEmpty() && StatusSink())
        StatusSink()(text);
}

QString NoCaptureMessage()
{
    // A way named by KAPSEL_CAPTURE that is not there: that, not the desktop's
    // lack ("none" stands for a desktop without any way).
    const QByteArray forced = qgetenv("KAPSEL_CAPTURE");
    // Only these three forced names get the named-way message; "none" or an unknown value falls
    // through to the session messages.
    const std::pair<const char*, const char*> ways[] = {
        {"x11", "X11の画面"}, {"screencopy", "コンポジターのスクリーンコピー"}, {"portal", "デスクトップのポータル"}};
    for (const auto& [name, what] : ways)
        if (forced == name)
            return QStringLiteral("KAPSEL_CAPTURE=%1 で指定された読み取り方法（%2）がこのデスクトップにないため、"
                                  "ハードコピーできません。")
                .arg(QLatin1String(name), QString::fromUtf8(what));
    if (IsWaylandSession() || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("このWaylandデスクトップは画面の読み取り(スクリーンコピーもデスクトップポータルも)"
                              "を提供していないため、ハードコピーできません。");
    return QStringLiteral("画面のハードコピーはX11の画面でのみ使えます。");
}

bool IsWaylandSession()
{
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        return true;
    // May open the X11 connection on its first call, since DesktopScreen connects lazily.
    platform::x11::Screen* s = DesktopScreen();
    return s && s->IsXWayland();
}

bool GlobalClicksAvailable()
{
    // Qt on xcb is not enough: an XWayland server does not pass clicks on other clients' windows.
    return QGuiApplication::platformName() == QLatin1String("xcb") && !IsWaylandSession();
}

CaptureBackend DecideCaptureBackend(const QByteArray& forced, const CaptureSession& session,
                                    const std::function<bool()>& screenCopy, const std::function<bool()>& portal)
{
    // A forced way gives that way or none, never a fallback, so a test sees exactly the way it
    // asked for.
    if (forced == "x11")
        return session.x11 ? CaptureBackend::X11 : CaptureBackend::None;
    if (forced == "screencopy")
        return screenCopy() ? CaptureBackend::ScreenCopy : CaptureBackend::None;
    if (forced == "portal")
        return portal() ? CaptureBackend::Portal : CaptureBackend::None;
    if (forced == "none")
        return CaptureBackend::None;
    // On a real X11 display the screen copy is never probed, so no Wayland connection is opened.
    // An unrecognised forced value also reaches this automatic order.
    if (session.x11 && !session.xwayland)
        return CaptureBackend::X11;
    // Probing the screen copy opens and keeps its connection, which is why it comes before the
    // portal only when needed. For example, XWayland with no screen copy but a portal yields
    // Portal; XWayland with neither yields None.
    if (screenCopy())
        return CaptureBackend::ScreenCopy;
    // The portal where a desktop session is: Wayland, or XWayland in one.
    if ((session.xwayland || session.waylandPlatform) && portal())
        return CaptureBackend::Portal;
    // XWayland alone has a root that cannot be read (its windows are the
    // compositor's): saying so beats a failed grab.
    return CaptureBackend::None;
}

CaptureBackend ChooseCaptureBackend()
{
    platform::x11::Screen* x = DesktopScreen();
    // x11 means an X server answered; xwayland is false whenever x11 is false.
    const CaptureSession session{x != nullptr, x && x->IsXWayland(),
                                 QGuiApplication::platformName() == QLatin1String("wayland")};
    return DecideCaptureBackend(qgetenv("KAPSEL_CAPTURE"), session, OpenScreenCopy, PortalAvailable);
}

CaptureBackend ActiveCaptureBackend()
{
    // A function-local static: the choice and its probes run once, on the first call, and later
    // calls reuse it, even if the environment changes.
    static const CaptureBackend chosen = [] {
        const CaptureBackend b = ChooseCaptureBackend();
        qCDebug(lcCapture) << "capture back end:" << CaptureBackendName(b);
        return b;
    }();
    return chosen;
}

const char* CaptureBackendName(CaptureBackend backend)
{
    switch (backend) {
    case CaptureBackend::X11:
        return "x11";
    case CaptureBackend::ScreenCopy:
        return "screencopy";
    case CaptureBackend::Portal:
        return "portal";
    default:
        return "none";
    }
}

platform::wayland::ScreenCopy* DesktopScreenCopy()
{
    // The slot is non-null whenever this returns it, since ScreenCopy is chosen only after
    // OpenScreenCopy filled the slot.
    return ActiveCaptureBackend() == CaptureBackend::ScreenCopy ? ScreenCopySlot().get() : nullptr;
}

gdi::BitmapPtr GrabDesktopPicture(QString* why)
{
    gdi::BitmapPtr picture;
    switch (ActiveCaptureBackend()) {
    case CaptureBackend::X11:
        if (platform::x11::Screen* s = DesktopScreen())
            picture = s->Grab(s->RootRect());
        break;
    case CaptureBackend::ScreenCopy:
        // Not null here: this case is reached only when the screen copy was chosen.
        picture = DesktopScreenCopy()->GrabDesktop();
        break;
    case CaptureBackend::Portal: {
        PortalShot shot = TakePortalScreenshot(false);
        if (shot.status != PortalShot::Ok && why)
            *why = WhyPortalGaveNothing(shot.status);
        // Returns at once so the portal's own reason is not overwritten by the general message
        // below.
        return shot.image;
    }
    default:
        break;
    }
    if (!picture && why)
        *why = QStringLiteral("画面を読めませんでした。");
    return picture;
}

DesktopShot GrabDesktopShot(QString* why)
{
    DesktopShot shot;
    // With screen copy, each output is grabbed separately and composed into one picture.
    if (platform::wayland::ScreenCopy* sc = DesktopScreenCopy()) {
        platform::wayland::DesktopFrames frames = sc->GrabOutputs();
        shot.picture = platform::wayland::ComposeDesktop(frames);
        if (!shot.picture) {
            if (why)
                *why = QStringLiteral("画面を読めませんでした。");
            return shot;
        }
        shot.outputs = frames.outputs;
        shot.fromCompositor = true;
        for (std::size_t i = 0; i < frames.outputs.size(); ++i) {
            const gdi::RECT& d = frames.outputs[i].device;
            const gdi::BitmapPtr& f = frames.frames[i];
            // A frame whose size equals its output's device rectangle is already its part of the
            // picture, so it is stored as null; a different size (an output scaled up in the
            // picture) keeps its own frame.
            shot.own.push_back(f->Width() == d.Width() && f->Height() == d.Height() ? nullptr : f);
        }
    } else {
        shot.picture = GrabDesktopPicture(why);
        if (!shot.picture)
            return shot;
        shot.outputs = PictureOutputs(*shot.picture);
        // Other back ends give only the picture, so no output has its own frame.
        shot.own.assign(shot.outputs.size(), nullptr);
    }
    // The layout is computed on a copy, leaving shot.outputs as given for the crops.
    std::vector<platform::wayland::Output> copy = shot.outputs;
    const platform::wayland::Layout layout = platform::wayland::ComposeLayout(copy);
    shot.scale = layout.scale;
    shot.bounds = layout.bounds;
    return shot;
}

gdi::BitmapPtr CropShot(const DesktopShot& shot, const ShotArea& area)
{
    // The own frame is used only for an index in range that has one; otherwise area.rect is read
    // as picture coordinates.
    if (area.output >= 0 && static_cast<std::size_t>(area.output) < shot.own.size() &&
        shot.own[static_cast<std::size_t>(area.output)])
        return CropPicture(shot.own[static_cast<std::size_t>(area.output)], area.rect);
    return CropPicture(shot.picture, area.rect);
}

ShotArea AreaOfOutput(const DesktopShot& shot, std::size_t index)
{
    ShotArea area;
    // Out of range gives the default area: output -1 and an empty rectangle.
    if (index >= shot.outputs.size())
        return area;
    if (index < shot.own.size() && shot.own[index]) {
        area.output = static_cast<int>(index);
        area.rect = gdi::RECT{0, 0, shot.own[index]->Width(), shot.own[index]->Height()};
    } else {
        area.rect = shot.outputs[index].device;
    }
    return area;
}

std::vector<gdi::RECT> ShownParts(const DesktopShot& shot, const gdi::RECT& area)
{
    std::vector<gdi::RECT> parts;
    // Outputs placed by Qt or the fallback are taken to cover the picture, so only compositor
    // shots report parts.
    if (!shot.fromCompositor || gdi::IsRectEmpty(area))
        return parts;
    std::int64_t covered = 0;
    for (const auto& o : shot.outputs) {
        gdi::RECT r{};
        if (!gdi::IntersectRect(&r, o.device, area))
            continue;
        gdi::OffsetRect(r, -area.left, -area.top);
        // Mirrored outputs give the same rectangle, which is counted once so the covered area is
        // not inflated.
        if (std::find(parts.begin(), parts.end(), r) != parts.end())
            continue; // mirrored outputs
        parts.push_back(r);
        covered += std::int64_t{r.Width()} * r.Height();
    }
    // For example, area {0,0,200,100} with outputs {0,0,100,100} and {100,0,200,50} covers 15000
    // of 20000 pixels, so both parts are returned. Full cover returns nothing.
    if (covered >= std::int64_t{area.Width()} * area.Height())
        parts.clear();
    else if (parts.empty())
        parts.push_back(gdi::RECT{}); // all of it lies between outputs
    return parts;
}

ShotArea AreaOfLayoutRect(const DesktopShot& shot, const gdi::RECT& logical)
{
    for (std::size_t i = 0; i < shot.outputs.size(); ++i) {
        const gdi::RECT& o = shot.outputs[i].logical;
        // Only a rectangle wholly inside one non-empty output can use that output's own frame.
        const bool inside = logical.left >= o.left && logical.top >= o.top && logical.right <= o.right &&
                            logical.bottom <= o.bottom && !gdi::IsRectEmpty(o);
        if (!inside || i >= shot.own.size() || !shot.own[i])
            continue;
        // Its own pixels: the frame's size over the output's logical size.
        const gdi::BitmapPtr& f = shot.own[i];
        const double sx = static_cast<double>(f->Width()) / o.Width(),
                     sy = static_cast<double>(f->Height()) / o.Height();
        // Maps a layout coordinate into the frame, e.g. output logical {0,0,1000,500} with a
        // 2000x1000 frame gives sx=sy=2, so {100,50,300,150} becomes {200,100,600,300}.
        auto at = [](int v, int origin, double s) { return static_cast<int>(std::lround((v - origin) * s)); };
        return ShotArea{static_cast<int>(i), gdi::RECT{at(logical.left, o.left, sx), at(logical.top, o.top, sy),
                                                       at(logical.right, o.left, sx), at(logical.bottom, o.top, sy)}};
    }
    platform::wayland::Layout layout;
    layout.scale = shot.scale;
    layout.bounds = shot.bounds;
    // Spanning outputs, or on one without its own frame, the rectangle is mapped into the whole
    // picture by the shot's layout scale and bounds.
    return ShotArea{-1, platform::wayland::ToPicture(layout, logical)};
}

std::vector<platform::wayland::Output> PictureOutputs(const gdi::Bitmap& picture)
{
    auto toRect = [](const QRect& g) {
        return gdi::RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    };
    std::vector<platform::wayland::Output> outputs;
    if (platform::wayland::ScreenCopy* sc = DesktopScreenCopy()) {
        outputs = sc->Outputs();
    } else {
        for (QScreen* screen : QGuiApplication::screens()) {
            platform::wayland::Output o;
            o.name = screen->name().toStdString();
            o.logical = toRect(screen->geometry());
            o.scale = screen->devicePixelRatio();
            outputs.push_back(o);
        }
        const platform::wayland::Layout layout = platform::wayland::ComposeLayout(outputs);
        // Qt's screens are trusted only when their layout adds up to the picture's size; otherwise
        // the single fallback output below is used.
        if (layout.desktop.Width() != picture.Width() || layout.desktop.Height() != picture.Height())
            outputs.clear();
    }
    if (outputs.empty()) {
        platform::wayland::Output whole;
        QScreen* primary = QGuiApplication::primaryScreen();
        const QRect g = primary ? primary->geometry() : QRect(0, 0, picture.Width(), picture.Height());
        whole.logical = toRect(g);
        whole.device = gdi::RECT{0, 0, picture.Width(), picture.Height()};
        // Device pixels per logical pixel, e.g. a 3840-wide picture over a 1920-wide primary
        // screen gives 2.0; a zero-width geometry falls back to 1.0.
        whole.scale = g.width() > 0 ? static_cast<double>(picture.Width()) / g.width() : 1.0;
        outputs.push_back(whole);
    }
    return outputs;
}

gdi::BitmapPtr GrabActiveWindowOnWayland(bool withFrame, QString* why)
{
    const ActiveWindowAnswer answer = QueryActiveWindow();
    // A compositor that answered decides alone: no window means failure, not a portal fallback.
    if (answer.compositorKnown) {
        if (!answer.window) {
            if (why)
                *why = QStringLiteral("アクティブウィンドウがありません。");
            return nullptr;
        }
        const DesktopShot shot = GrabDesktopShot(why);
        if (!shot.picture)
            return nullptr;
        // A window on one output keeps that output's own pixels.
        gdi::BitmapPtr image =
            CropShot(shot, AreaOfLayoutRect(shot, withFrame ? answer.window->whole : answer.window->client));
        if (!image && why)
            *why = QStringLiteral("アクティブウィンドウが画面の外にあります。");
        return image;
    }
    // The compositor keeps its windows to itself: the portal may know.
    if (ActiveCaptureBackend() == CaptureBackend::X11 || !PortalAvailable()) {
        if (why)
            *why = QStringLiteral("このデスクトップではアクティブウィンドウの位置が分からないため、取り込めません。");
        return nullptr;
    }
    const bool targeted = (PortalTargets() & kPortalTargetActiveWindow) != 0;
    // Without the active-window target the portal is asked interactively, and the user is told to
    // choose the area there.
    if (!targeted && why)
        *why = QStringLiteral("このデスクトップはアクティブウィンドウの位置を知らせないため、ポータルの画面で取り込む範"
                              "囲を選んでください。");
    PortalShot shot = TakePortalScreenshot(!targeted, targeted ? kPortalTargetActiveWindow : 0);
    if (shot.status != PortalShot::Ok && why)
        *why = WhyPortalGaveNothing(shot.status);
    return shot.image;
}
