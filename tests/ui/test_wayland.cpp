// Kapsel widget tests - what Wayland sessions need besides the compositor:
// the compositors' answers about the active window, which portal files may
// go, the overlay on one output in device pixels, the popup setting's note.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "capture/capture_backend.h"
#include "capture/compositor_ipc.h"
#include "capture/portal_screenshot.h"
#include "capture/range_select_dlg.h"
#include "dialogs/popup_setting_dlg.h"

namespace {

// The shape of sway's GET_TREE answer: root, output, workspace, windows.
const char kSwayTree[] = R"({
 "id": 1, "type": "root", "focused": false, "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
 "nodes": [
  {"id": 2, "type": "output", "name": "__i3", "focused": false, "nodes": [], "floating_nodes": []},
  {"id": 3, "type": "output", "name": "HEADLESS-1", "focused": false,
   "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
   "nodes": [
    {"id": 4, "type": "workspace", "name": "1", "focused": %WS%,
     "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
     "nodes": [
      {"id": 5, "type": "con", "name": "foot", "app_id": "foot", "pid": 100, "focused": %TILED%,
       "rect": {"x": 640, "y": 25, "width": 640, "height": 775},
       "window_rect": {"x": 2, "y": 0, "width": 636, "height": 773},
       "deco_rect": {"x": 0, "y": 0, "width": 640, "height": 25},
       "nodes": [], "floating_nodes": []}
     ],
     "floating_nodes": [
      {"id": 6, "type": "floating_con", "name": "xterm", "window": 4194318, "pid": 101, "focused": %FLOAT%,
       "rect": {"x": 100, "y": 130, "width": 404, "height": 302},
       "window_rect": {"x": 2, "y": 0, "width": 400, "height": 300},
       "deco_rect": {"x": 0, "y": -25, "width": 404, "height": 25},
       "nodes": [], "floating_nodes": []}
     ]}
   ],
   "floating_nodes": []}
 ]})";

// Fills the three placeholders of the sway tree with true or false, so each case chooses whether
// the workspace, the tiled window or the floating window carries the focus.
QByteArray Tree(bool workspace, bool tiled, bool floating)
{
    QByteArray t(kSwayTree);
    t.replace("%WS%", workspace ? "true" : "false");
    t.replace("%TILED%", tiled ? "true" : "false");
    t.replace("%FLOAT%", floating ? "true" : "false");
    return t;
}

} // namespace

// For the tiled window the expected whole starts at rect's top less deco_rect's height (25 - 25 =
// 0) and ends at rect's bottom (25 + 775 = 800). The expected client adds window_rect's offset to
// rect, so its left is 640 + 2 = 642 and its right is 642 + 636 = 1278.
TEST(CompositorIpc, SwayTreeGivesTheFocusedWindowWithAndWithoutItsFrame)
{
    const auto tiled = FocusedWindowInTree(Tree(false, true, false));
    ASSERT_TRUE(tiled);
    EXPECT_EQ(tiled->whole, (gdi::RECT{640, 0, 1280, 800}));   // title bar above "rect"
    EXPECT_EQ(tiled->client, (gdi::RECT{642, 25, 1278, 798})); // window_rect inside "rect"
    // The floating window's title bar lies at deco_rect y -25, so the expected whole top is 130 -
    // 25 = 105. The client keeps rect's top of 130 and spans window_rect's 400 x 300 from x 102.
    const auto floating = FocusedWindowInTree(Tree(false, false, true));
    ASSERT_TRUE(floating);
    EXPECT_EQ(floating->whole, (gdi::RECT{100, 105, 504, 432}));
    EXPECT_EQ(floating->client, (gdi::RECT{102, 130, 502, 430}));
    // A focused workspace holds no window; garbage and empty answers none.
    EXPECT_FALSE(FocusedWindowInTree(Tree(true, false, false)));
    // With every focused flag false the tree names no window, so the answer is empty, as it is for
    // a focused workspace.
    EXPECT_FALSE(FocusedWindowInTree(Tree(false, false, false)));
    EXPECT_FALSE(FocusedWindowInTree("not json"));
    EXPECT_FALSE(FocusedWindowInTree("[]"));
    EXPECT_FALSE(FocusedWindowInTree(""));
}

// Hyprland's answer gives a position and a size. At (10,45) with 800 x 600 that is right 810 and
// bottom 645. The answer carries no frame data, so whole is expected to equal client.
TEST(CompositorIpc, HyprlandActiveWindow)
{
    const auto w = HyprlandActiveWindow(
        R"({"address": "0x55d1", "mapped": true, "at": [10, 45], "size": [800, 600], "workspace": {"id": 1}})");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->client, (gdi::RECT{10, 45, 810, 645}));
    EXPECT_EQ(w->whole, w->client);
    EXPECT_FALSE(HyprlandActiveWindow("{}")); // no active window
    // A zero width counts as no window, like an empty object or a reply that is not JSON.
    EXPECT_FALSE(HyprlandActiveWindow(R"({"at": [0, 0], "size": [0, 10]})"));
    EXPECT_FALSE(HyprlandActiveWindow("unknown request"));
}

TEST(CompositorIpc, NoCompositorNoAnswer)
{
    // SWAYSOCK points at a path that does not exist and the i3 and Hyprland variables are removed,
    // so no compositor socket can be reached. The answer then reports neither a known compositor
    // nor a window.
    qputenv("SWAYSOCK", "/nonexistent/sway.sock");
    qunsetenv("I3SOCK");
    qunsetenv("HYPRLAND_INSTANCE_SIGNATURE");
    const ActiveWindowAnswer a = QueryActiveWindow();
    EXPECT_FALSE(a.compositorKnown);
    EXPECT_FALSE(a.window);
    // Removed afterwards so later tests in this binary do not inherit that socket path.
    qunsetenv("SWAYSOCK");
}

TEST(PortalFiles, OnlyScratchFilesMayGo)
{
    // The four variables the check consults are pointed into one temporary root, so the verdict
    // depends only on where each file lies relative to them, not on the machine running the test.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = root.path();
    for (const char* d : {"/tmp", "/home/Pictures", "/home/.cache", "/run"})
        ASSERT_TRUE(QDir().mkpath(base + d));
    const QByteArray oldTmp = qgetenv("TMPDIR"), oldHome = qgetenv("HOME"), oldRun = qgetenv("XDG_RUNTIME_DIR"),
                     oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("TMPDIR", (base + "/tmp").toLocal8Bit());
    qputenv("HOME", (base + "/home").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (base + "/run").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (base + "/home/.cache").toLocal8Bit());
    struct Case {
        const char* path;
        bool removable;
    };
    // Files in the temporary, runtime and cache directories count as scratch. A file directly in
    // the home or in its Pictures folder does not.
    const Case cases[] = {
        {"/tmp/shot.png", true},
        {"/run/doc/shot.png", true},
        {"/home/.cache/shot.png", true}, // the cache inside the home
        {"/home/Pictures/shot.png", false},
        {"/home/shot.png", false}, // a home that lies under the temporary root
    };
    for (const Case& c : cases) {
        const QString file = base + c.path;
        QDir().mkpath(QFileInfo(file).path());
        // Each file is really created, because the check answers false for a path with nothing
        // there, as the missing.png case shows.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        EXPECT_EQ(IsPortalScratchFile(file), c.removable) << c.path;
    }
    EXPECT_FALSE(IsPortalScratchFile(base + "/tmp/missing.png")); // nothing to remove
    // The saved values are put back so later tests see the environment the binary started with.
    qputenv("TMPDIR", oldTmp);
    qputenv("HOME", oldHome);
    qputenv("XDG_RUNTIME_DIR", oldRun);
    qputenv("XDG_CACHE_HOME", oldCache);
}

TEST(RangeOverlayOnOutput, FractionalPositionsNameEveryDevicePixel)
{
    // A desktop picture of two outputs side by side; the overlay shows the
    // right one (device 1280..3840 at scale 2).
    gdi::BitmapPtr picture = gdi::Bitmap::Create(3840, 1600, 32);
    CRangeSelectDlg dlg(picture);
    // Device coordinates are logical positions times the scale, shifted by the output's left edge
    // of 1280. The press at (100.5, 75.5) becomes (201, 151) and the release at (388.5, 266.5)
    // becomes (777, 533). Half-pixel positions reach odd device pixels that whole logical
    // positions could not name.
    dlg.ShowOnOutput(gdi::RECT{1280, 0, 3840, 1600}, 2.0, nullptr);
    // Each event uses one point for both its local and its window position. Only the release
    // carries no held button; the press and the move carry the left button.
    auto send = [&](QEvent::Type type, QPointF pos) {
        QMouseEvent e(type, pos, pos, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &e);
    };
    send(QEvent::MouseButtonPress, QPointF(100.5, 75.5));
    send(QEvent::MouseMove, QPointF(300.0, 200.0));
    send(QEvent::MouseButtonRelease, QPointF(388.5, 266.5));
    ASSERT_TRUE(dlg.EndedByDrag());
    // Odd device pixels, offset by the output's place in the picture.
    EXPECT_EQ(dlg.Result(), (gdi::RECT{1280 + 201, 151, 1280 + 777, 533}));
}

// A press above and left of the output clamps to (0,0). A release beyond its bottom-right corner
// reaches (800,600), so at scale 1 the range covers the whole output.
TEST(RangeOverlayOnOutput, PositionsBeyondTheOutputStayOnIt)
{
    gdi::BitmapPtr picture = gdi::Bitmap::Create(800, 600, 32);
    CRangeSelectDlg dlg(picture);
    dlg.ShowOnOutput(gdi::RECT{0, 0, 800, 600}, 1.0, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(-5, -5), QPointF(-5, -5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(900, 700), QPointF(900, 700), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &release);
    // The last column and row: pointing beyond the edge reaches it.
    EXPECT_EQ(dlg.Result(), (gdi::RECT{0, 0, 800, 600}));
}

TEST(PopupSettingOnWayland, SaysWhyItCannotWorkAndKeepsTheChoice)
{
    // The widget tests run offscreen: no clicks from other windows reach us,
    // as on Wayland.
    ASSERT_FALSE(GlobalClicksAvailable());
    CPopupSettingDlg dlg;
    // The note label is looked up by object name, and only its mention of Wayland is checked. The
    // control named 1030 staying enabled shows the stored choice can still be changed.
    auto* note = dlg.findChild<QLabel*>(QStringLiteral("WaylandNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("Wayland")));
    EXPECT_TRUE(dlg.findChild<QWidget*>(QStringLiteral("1030"))->isEnabled()); // the setting stays editable
}

TEST(RangeOverlayOnOutput, PaintsItsPartOfThePictureOpaque)
{
    gdi::BitmapPtr picture = gdi::Bitmap::Create(400, 100, 32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x)
            picture->SetValue(x, y, x < 200 ? 0x00102030u : 0x00405060u);
    CRangeSelectDlg dlg(picture);
    dlg.ShowOnOutput(gdi::RECT{200, 0, 400, 100}, 1.0, nullptr);
    dlg.resize(200, 100);
    // The surface starts fully transparent, so an alpha of 0xFF at both corners shows the overlay
    // painted over it opaquely. The output rect from 200 to 400 selects the picture's right half,
    // colour 0x405060.
    QImage surface(200, 100, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    dlg.render(&surface);
    EXPECT_EQ(surface.pixel(0, 0), 0xFF405060u); // the right half of the picture, opaque
    EXPECT_EQ(surface.pixel(199, 99), 0xFF405060u);
}

// Each case gives a forced name, the session's flags and the results of the screen-copy and portal
// probes; the probe lambdas count their calls. A forced backend is chosen when it is available,
// even screencopy on X11. It yields None when it is missing, as with x11 without X or a portal
// that is absent.
TEST(CaptureBackendChoice, TheSessionDecides)
{
    struct Case {
        const char* what;
        QByteArray forced;
        CaptureSession session;
        bool screenCopy, portal;
        CaptureBackend want;
    };
    const Case cases[] = {
        {"real X11, whatever else", "", {true, false, false}, true, true, CaptureBackend::X11},
        {"sway", "", {false, false, true}, true, true, CaptureBackend::ScreenCopy},
        {"GNOME", "", {false, false, true}, false, true, CaptureBackend::Portal},
        {"Wayland without either", "", {false, false, true}, false, false, CaptureBackend::None},
        {"XWayland on sway", "", {true, true, false}, true, false, CaptureBackend::ScreenCopy},
        {"XWayland on GNOME", "", {true, true, false}, false, true, CaptureBackend::Portal},
        {"XWayland alone", "", {true, true, false}, false, false, CaptureBackend::None},
        {"offscreen", "", {false, false, false}, false, true, CaptureBackend::None},
        {"forced portal", "portal", {true, false, false}, true, true, CaptureBackend::Portal},
        {"forced portal, none there", "portal", {false, false, true}, true, false, CaptureBackend::None},
        {"forced x11 without X", "x11", {false, false, true}, true, true, CaptureBackend::None},
        {"forced screencopy on X11", "screencopy", {true, false, false}, true, true, CaptureBackend::ScreenCopy},
        {"forced none", "none", {true, false, false}, true, true, CaptureBackend::None},
    };
    for (const Case& c : cases) {
        int probes = 0;
        const CaptureBackend got = DecideCaptureBackend(
            c.forced, c.session,
            [&] {
                ++probes;
                return c.screenCopy;
            },
            [&] {
                ++probes;
                return c.portal;
            });
        EXPECT_EQ(got, c.want) << c.what;
        // Only an unforced session with real X11 and no XWayland is required to skip both probes.
        // Other cases may run the probes in any order.
        if (c.session.x11 && !c.session.xwayland && c.forced.isEmpty()) {
            EXPECT_EQ(probes, 0) << c.what << ": a real X11 display connects to nothing else";
        }
    }
}

TEST(RangeOverlay, APointOnTheLastColumnOrRowReachesTheEdge)
{
    struct Case {
        gdi::POINT a, b;
        gdi::RECT want;
    };
    // The right edge 740 and the bottom 480 are exclusive, so column 739 and row 479 are the last
    // ones inside.
    const gdi::RECT bounds{100, 0, 740, 480}; // an output's part of a picture
    // A release at (300,200) ends the range there. A point on column 739 or row 479 extends the
    // range to 740 or 480, while 738 and 478 stay as given. The two points are ordered first, so
    // dragging back gives the same rect.
    const Case cases[] = {
        {{110, 10}, {300, 200}, {110, 10, 300, 200}}, // inside: the release column is not in it
        {{110, 10}, {739, 479}, {110, 10, 740, 480}}, // the last column and row
        {{739, 479}, {110, 10}, {110, 10, 740, 480}}, // dragged the other way
        {{100, 0}, {738, 478}, {100, 0, 738, 478}},   // one short of the edge stays short
        {{739, 10}, {739, 200}, {739, 10, 740, 200}}, // along the last column: one wide
    };
    for (const Case& c : cases)
        EXPECT_EQ(RangeBetween(c.a, c.b, bounds), c.want) << c.b.x << "," << c.b.y;
}

TEST(DesktopShots, ShownPartsAreTheOutputsWithinTheArea)
{
    DesktopShot shot;
    shot.fromCompositor = true;
    shot.outputs.resize(3);
    shot.outputs[0].device = gdi::RECT{0, 0, 1280, 800};
    shot.outputs[1].device = gdi::RECT{1280, 100, 1920, 580};
    // The third output repeats the first's device rect and adds nothing to any expected list, so a
    // mirrored output appears only once.
    shot.outputs[2].device = gdi::RECT{0, 0, 1280, 800}; // mirrors the first
    struct Case {
        gdi::RECT area;
        std::vector<gdi::RECT> want;
    };
    // Parts are given relative to the area. For an area with left 1200 and top 50, the first
    // output covers 1200..1280 by 50..450, giving {0,0,80,400}. The second output starts at x 1280
    // and y 100, giving {80,50,300,400}. An area on one output yields an empty list, while an area
    // lying only in the gap yields one empty rect.
    const Case cases[] = {
        {{0, 0, 1920, 800}, {{0, 0, 1280, 800}, {1280, 100, 1920, 580}}}, // the whole desktop
        {{1200, 50, 1500, 450}, {{0, 0, 80, 400}, {80, 50, 300, 400}}},   // a region across the gap
        {{100, 100, 300, 300}, {}},                                       // on one output: opaque
        {{1300, 0, 1400, 50}, {gdi::RECT{}}},                             // only the gap: nothing shown
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownParts(shot, c.area), c.want) << c.area.left << "," << c.area.top;
    shot.fromCompositor = false; // a picture of X11's root or the portal's: as it is
    EXPECT_TRUE(ShownParts(shot, gdi::RECT{0, 0, 1920, 800}).empty());
}
