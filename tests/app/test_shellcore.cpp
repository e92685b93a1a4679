// Kapsel tests - command routing, placement string, menus and accelerators.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/command_ids.h"
#include "app/command_routing.h"
#include "app/display_check.h"
#include "app/placement.h"
#include "resources/menus.h"

namespace {

// Fake command target: logs every OnCommand offer and run, handles only the ids in handles, and
// for ids in rules greys and checks the item in OnUpdateCommand.
struct Target : CommandTarget {
    std::string name;
    std::set<unsigned> handles;
    std::set<unsigned> rules;
    std::vector<std::string>* log;
    Target(std::string n, std::set<unsigned> h, std::vector<std::string>* l, std::set<unsigned> r = {})
        : name(std::move(n)), handles(std::move(h)), rules(std::move(r)), log(l)
    {
    }
    bool OnCommand(unsigned id) override
    {
        // Logged before the check, so the log shows every target the router tried, not only the
        // one that ran.
        log->push_back(name + " offered " + std::to_string(id));
        if (!handles.count(id))
            return false;
        log->push_back(name + " ran " + std::to_string(id));
        return true;
    }
    // True means this target's rule decided the item's state; false lets the router go on.
    bool OnUpdateCommand(CmdUI& ui) override
    {
        if (!rules.count(ui.id))
            return false;
        ui.Enable(false);
        ui.SetCheck(true);
        return true;
    }
    // Reports handling without running the command, so the update test can expect an empty log.
    [[nodiscard]] bool HandlesCommand(unsigned id) const override { return handles.count(id) > 0; }
};

} // namespace

// Test: RouteCommand offers a command to view, document, child frame, main frame and application
// in that order, stops at the first that handles it, and skips null entries.
TEST(Routing, ViewDocumentChildFrameMainFrameApplication)
{
    std::vector<std::string> log;
    Target view("view", {1}, &log), doc("doc", {2}, &log), child("child", {3}, &log), frame("frame", {4, 1}, &log),
        app("app", {5}, &log);
    const CommandChain chain{&view, &doc, &child, &frame, &app};
    EXPECT_TRUE(RouteCommand(chain, 5));
    EXPECT_EQ(log, (std::vector<std::string>{"view offered 5", "doc offered 5", "child offered 5", "frame offered 5",
                                             "app offered 5", "app ran 5"}));
    log.clear();
    // frame also handles 1 but is never offered it.
    EXPECT_TRUE(RouteCommand(chain, 1)); // the view comes before the frame
    EXPECT_EQ(log, (std::vector<std::string>{"view offered 1", "view ran 1"}));
    log.clear();
    // Nobody handles 9: each of the five targets is offered it once and false is returned.
    EXPECT_FALSE(RouteCommand(chain, 9));
    EXPECT_EQ(log.size(), 5u);
    // Without an image window the chain starts at the main frame.
    log.clear();
    EXPECT_TRUE(RouteCommand(CommandChain{nullptr, nullptr, nullptr, &frame, &app}, 4));
    EXPECT_EQ(log.front(), "frame offered 4");
}

// Test: RouteUpdate enables a command some target handles, disables one nobody handles, and lets
// the first target with a rule decide enabled and checked and mark the result ruled.
TEST(Routing, UpdateRulesAndAutomaticGreying)
{
    std::vector<std::string> log;
    Target doc("doc", {2}, &log, {7}), app("app", {5, 7}, &log);
    const CommandChain chain{nullptr, &doc, nullptr, nullptr, &app};
    EXPECT_TRUE(RouteUpdate(chain, 5).enabled); // handled, no rule
    EXPECT_FALSE(RouteUpdate(chain, 5).ruled);
    EXPECT_FALSE(RouteUpdate(chain, 99).enabled); // nobody handles it
    // doc has a rule for 7 and comes before app, so doc's rule (disabled, checked) decides even
    // though only app handles 7.
    const CmdUI ui = RouteUpdate(chain, 7);       // the first rule decides
    EXPECT_TRUE(ui.ruled);
    EXPECT_FALSE(ui.enabled);
    EXPECT_TRUE(ui.checked);
    EXPECT_TRUE(log.empty()); // updating never runs a command
}

// Test: FormatWindowPos writes ten colon-separated integers, flags and showCmd, four -1 values,
// then left, top, right, bottom, and ParseWindowPos accepts exactly ten integers, else nullopt.
TEST(Placement, TenNumbersOrNothing)
{
    WindowPlacement p;
    p.flags = WindowPlacement::WPF_RESTORETOMAXIMIZED;
    p.showCmd = 3;
    p.left = 10;
    p.top = 20;
    p.right = 810;
    p.bottom = 620;
    const std::string text = FormatWindowPos(p);
    EXPECT_EQ(text, "2:3:-1:-1:-1:-1:10:20:810:620");
    EXPECT_EQ(ParseWindowPos(text), p);
    EXPECT_FALSE(ParseWindowPos("0:1:-1:-1:-1:-1:10:20:810")); // nine numbers
    EXPECT_FALSE(ParseWindowPos(""));
    EXPECT_FALSE(ParseWindowPos("0:1:-1:-1:-1:-1:10:20:810:x"));            // tenth not a number
    // As with scanf's %i, a 0x prefix is read as hexadecimal, so "0x10" gives 16.
    EXPECT_EQ(ParseWindowPos("0:1:-1:-1:-1:-1:0x10:20:810:620")->left, 16); // %i reads hex
}

namespace {

// Captions of one menu level with separators as "-", so a whole level compares in one expectation.
std::vector<std::string> Texts(const std::vector<res::MenuItem>& items)
{
    std::vector<std::string> out;
    for (const res::MenuItem& i : items)
        out.push_back(i.kind == res::MenuItem::Separator ? "-" : i.text);
    return out;
}

// Depth-first: each command id is pushed, then any popup's items follow in place, giving ids in
// menu order.
void CollectIds(const std::vector<res::MenuItem>& items, std::vector<unsigned>& out)
{
    for (const res::MenuItem& i : items) {
        if (i.kind == res::MenuItem::Command)
            out.push_back(i.id);
        CollectIds(i.items, out);
    }
}

} // namespace

TEST(Menus, TrayMenuInOrder)
{
    const res::Menu& tray = res::GetMenu(res::kMenuTray);
    ASSERT_EQ(tray.popups.size(), 1u);
    EXPECT_EQ(tray.popups[0].text, "ハードコピー(&C)");
    EXPECT_EQ(Texts(tray.popups[0].items),
              (std::vector<std::string>{"アクティブウィンドウ", "デスクトップ全体", "デスクトップの範囲指定", "-",
                                        "メインウインドウ表示", "-", "動作環境設定", "-", "終了(&X)"}));
    // Index 6 counts separators, so it is the settings submenu after the second separator.
    EXPECT_EQ(Texts(tray.popups[0].items[6].items),
              (std::vector<std::string>{"各種オプション設定(&O)", "どこでもポップアップ設定", "ＵＮＤＯ機能設定"}));
    EXPECT_EQ(res::String(135), "タスクトレイメニュー");
}

TEST(Menus, MainMenusAndZoomOrder)
{
    const res::Menu& m128 = res::GetMenu(res::kMenuMain);
    std::vector<std::string> titles;
    for (const auto& p : m128.popups)
        titles.push_back(p.text);
    EXPECT_EQ(titles, (std::vector<std::string>{"ファイル(&F)", "表示(&V)", "ハードコピー(&C)", "オプション(&O)",
                                                "ヘルプ(&H)"}));
    // The capture menu ends with the scrolling capture, after a separator.
    EXPECT_EQ(Texts(m128.popups[2].items),
              (std::vector<std::string>{"アクティブウィンドウ", "デスクトップ全体", "デスクトップの範囲指定", "-",
                                        "スクロールキャプチャ\tCtrl+Shift+D"}));
    // The capture popup's last item carries CaptureScroll, the command of the last accelerator
    // checked below.
    EXPECT_EQ(m128.popups[2].items.back().id, cmd::CaptureScroll);
    EXPECT_EQ(Texts(m128.popups[0].items),
              (std::vector<std::string>{"新規作成&N)...\tCtrl+N", "開く(&O)...\tCtrl+O", "-", "プリンタの設定(&R)...",
                                        "-", "最新のファイル", "-", "終了(&X)"}));

    const res::Menu& m129 = res::GetMenu(res::kMenuImage);
    ASSERT_EQ(m129.popups.size(), 8u);
    // 描画 after 編集: the tools with their keys, then the styles, delete, crop.
    std::vector<std::string> imageTitles;
    for (const auto& p : m129.popups)
        imageTitles.push_back(p.text);
    EXPECT_EQ(imageTitles, (std::vector<std::string>{"ファイル(&F)", "編集(&E)", "描画(&D)", "表示(&V)", "ハードコピー(&C)",
                                                     "オプション(&O)", "ウィンドウ(&W)", "ヘルプ(&H)"}));
    const std::vector<std::string> draw = Texts(m129.popups[2].items);
    // At least twelve so the slice of the tools below stays in range.
    ASSERT_GE(draw.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(draw.begin(), draw.begin() + 12),
              (std::vector<std::string>{"選択\tV", "矩形\tR", "楕円\tE", "直線\tL", "矢印\tA", "ペン\tP", "マーカー\tM",
                                        "テキスト\tT", "番号\tN", "黒塗り\tK", "モザイク\tX", "ぼかし\tB"}));
    EXPECT_EQ(m129.popups[2].items[0].id, cmd::DrawSelect);
    EXPECT_EQ(m129.popups[2].items[11].id, cmd::DrawBlur);
    EXPECT_EQ(draw.back(), "切り抜き(&R)");
    // 表示: the two bars and the status bar, as in the main window's menu.
    EXPECT_EQ(Texts(m129.popups[3].items),
              (std::vector<std::string>{"ツールバー(&T)", "ステータスバー(&S)", "描画ツールバー(&D)"}));
    // The view popup has the same captions in both menus.
    EXPECT_EQ(Texts(m128.popups[1].items), Texts(m129.popups[3].items));
    const res::MenuItem& zoom = m129.popups[1].items[1];
    EXPECT_EQ(zoom.text, "拡大／縮小(&Z)");
    ASSERT_EQ(zoom.items.size(), 21u);
    std::vector<unsigned> ids;
    CollectIds(zoom.items, ids);
    EXPECT_EQ(ids[9], cmd::Zoom100);
    EXPECT_EQ(ids[10], cmd::Zoom110); // 32814 (180 degrees) is not among them
    EXPECT_EQ(zoom.items[19].text, "200%");
    EXPECT_EQ(zoom.items[20].text, "任意倍率");
    EXPECT_FALSE(cmd::IsZoomPreset(cmd::Rotate180));
    EXPECT_TRUE(cmd::IsZoomPreset(cmd::Zoom110));

    // Checked items start checked; the view menu's last item is greyed.
    const res::MenuItem& undoToggle = m129.popups[5].items[3];
    EXPECT_EQ(undoToggle.id, cmd::UndoToggle);
    EXPECT_TRUE(undoToggle.checked);
    const res::Menu& m146 = res::GetMenu(res::kMenuViewPopup);
    EXPECT_EQ(m146.popups[0].text, "ポップアップメニュー");
    EXPECT_EQ(m146.popups[0].items.back().text, "プロパティ");
    EXPECT_TRUE(m146.popups[0].items.back().grayed);
    // Fourteen items, separators included.
    EXPECT_EQ(Texts(m146.popups[0].items).size(), 14u);
}

TEST(Menus, AcceleratorsAndPrompts)
{
    ASSERT_EQ(res::Accelerators().size(), 16u);
    // The scrolling capture's: Ctrl+Shift+D, used by nothing else.
    const res::Accelerator& scroll = res::Accelerators().back();
    EXPECT_EQ(scroll.command, cmd::CaptureScroll);
    EXPECT_EQ(scroll.modifiers, unsigned{res::Accelerator::Ctrl | res::Accelerator::Shift});
    // No other accelerator uses Ctrl+Shift+D.
    for (const res::Accelerator& a : res::Accelerators())
        EXPECT_FALSE(a.command != cmd::CaptureScroll && a.key == "D" && a.modifiers == scroll.modifiers);
    for (const res::Accelerator& a : res::Accelerators())
        EXPECT_NE(a.command, cmd::Transform); // no accelerator although the menu shows one
    EXPECT_EQ(res::Prompt(cmd::Copy), "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存");
    EXPECT_EQ(res::ToolTip(cmd::Copy), "ｺﾋﾟ-");
    EXPECT_EQ(res::Prompt(32804), "scale 10%");
    EXPECT_EQ(res::Prompt(32824), "scale 200%");
    EXPECT_EQ(res::ToolButtons().size(), 11u);
    EXPECT_EQ(res::String(res::ToolButtons()[8].textId), "アクティブ");
    EXPECT_EQ(res::String(128), "カプセル  V１．４０");
}

// Test: KeepTitleBarOnScreen keeps a window's size and moves it onto a screen; "second screen
// unplugged" slides 800 wide by 880 so its right edge meets 1920, a window above the top gets top
// kTitleBarRoom, and a window bigger than the screen keeps its size with left 0 or top
// kTitleBarRoom; with no screens the rectangle is returned unchanged.
TEST(Placement, ATitleBarNoScreenShowsIsMovedBack)
{
    const std::vector<gdi::RECT> one = {{0, 0, 1920, 1080}};
    const std::vector<gdi::RECT> two = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
    const std::vector<gdi::RECT> upper = {{0, 0, 1920, 1080}, {0, -1080, 1920, 0}};
    struct Case {
        const char* name;
        gdi::RECT in;
        std::vector<gdi::RECT> screens;
        gdi::RECT out;
    };
    const Case cases[] = {
        {"on screen stays", {100, 100, 900, 700}, one, {100, 100, 900, 700}},
        {"on the second screen stays", {2000, 50, 2800, 650}, two, {2000, 50, 2800, 650}},
        {"second screen unplugged", {2000, 50, 2800, 650}, one, {1120, 50, 1920, 650}},
        {"far off to the bottom right", {5000, 4000, 5800, 4600}, one, {1120, 480, 1920, 1080}},
        {"above the top", {100, -300, 900, 300}, one, {100, kTitleBarRoom, 900, 600 + kTitleBarRoom}},
        {"left half off", {-400, 100, 400, 700}, one, {0, 100, 800, 700}},
        {"on the upper screen stays", {100, -700, 900, -100}, upper, {100, -700, 900, -100}},
        {"wider than the screen", {-100, 100, 2100, 700}, one, {0, 100, 2200, 700}},
        {"taller than the screen", {100, 5000, 900, 7000}, one, {100, kTitleBarRoom, 900, 2000 + kTitleBarRoom}},
        {"no screens known", {5000, 5000, 5100, 5100}, {}, {5000, 5000, 5100, 5100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepTitleBarOnScreen(c.in, c.screens), c.out) << c.name;
}

// Test: ChooseDisplay with the platform unset or empty picks X11 as it is, else Wayland, else
// None; a named platform, or a ";" list, needs one of its displays reachable, option text after
// ":" and the "-egl" variant are accepted, and offscreen and minimal need no display.
TEST(DisplayCheck, TheToolkitStartsOnlyWhereItCanReachADisplay)
{
    using D = DisplayChoice;
    struct Case {
        const char* platform;
        bool x11, wayland;
        DisplayChoice want;
    } cases[] = {
        {nullptr, true, false, D::AsItIs},
        {nullptr, true, true, D::AsItIs},
        {nullptr, false, true, D::UseWayland},
        {nullptr, false, false, D::None},
        {"", false, false, D::None},
        {"", false, true, D::UseWayland},
        {"xcb", true, false, D::AsItIs},
        {"xcb", false, true, D::None},
        {"wayland", false, true, D::AsItIs},
        {"wayland", true, false, D::None},
        {"wayland-egl", false, true, D::AsItIs},
        {"wayland;xcb", true, false, D::AsItIs},
        {"wayland;xcb", false, true, D::AsItIs},
        {"wayland;xcb", false, false, D::None},
        {"xcb:nograb", true, false, D::AsItIs},
        {"offscreen", false, false, D::AsItIs},
        {"minimal", false, false, D::AsItIs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseDisplay(c.platform, c.x11, c.wayland), c.want)
            << (c.platform ? c.platform : "(unset)") << " x11=" << c.x11 << " wayland=" << c.wayland;
}
