// Kapsel tests - the hook's decision table (no X) and the library's
// start and stop on a real X server (skipped without DISPLAY).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

#include "hook/kaps_hook.h"

namespace {

// One call made through the poster, captured for inspection.
struct Posted {
    HWND window;
    std::uint32_t message, wParam, lParam;
};
// Record is handed over by address to SetPoster, so it keeps its log in a global rather than a
// lambda capture.
std::vector<Posted> g_posted;

// Returning true reports each post as delivered.
bool Record(HWND window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam)
{
    g_posted.push_back(Posted{window, message, wParam, lParam});
    return true;
}

// These bits equal the X core modifier masks for Shift, Lock, Control and Mod2, the form in which
// keyState is filled here.
constexpr std::uint32_t kShift = 0x1, kLock = 0x2, kControl = 0x4, kMod2 = 0x10;

// Only keyState is set; the hook's return value tells whether it took the click (1) or passed it
// on (0).
LRESULT Click(std::uint32_t message, std::uint32_t state, int code = 0)
{
    MOUSEHOOKSTRUCT data;
    data.keyState = state;
    return KapsHookProc(code, message, reinterpret_cast<LPARAM>(&data));
}

} // namespace

TEST(HookDecision, Table)
{
    struct Case {
        int type;
        bool ctrl, shift;
        bool take;
        std::uint32_t flags;
    };
    // Type 1 takes Ctrl without Shift (flags 8), type 2 Shift without Ctrl (flags 4), type 3 both
    // (flags 12 = 8 | 4); every other type, including 0, 4 and -1, takes nothing.
    const Case cases[] = {
        {1, true, false, true, 8},  {1, true, true, false, 0},   {1, false, false, false, 0},
        {1, false, true, false, 0}, {2, false, true, true, 4},   {2, true, true, false, 0},
        {2, true, false, false, 0}, {3, true, true, true, 12},   {3, true, false, false, 0},
        {3, false, true, false, 0}, {0, true, false, false, 0},  {0, true, true, false, 0},
        {4, true, true, false, 0},  {-1, true, false, false, 0},
    };
    for (const Case& c : cases) {
        // Each combination is checked for press and release, in the client and the non-client
        // area.
        for (std::uint32_t msg : {WM_RBUTTONDOWN_MSG, WM_NCRBUTTONDOWN_MSG, WM_RBUTTONUP_MSG, WM_NCRBUTTONUP_MSG}) {
            const kphook::Decision d = kphook::Decide(0, msg, c.ctrl, c.shift, c.type);
            EXPECT_EQ(d.take, c.take) << "type " << c.type << " ctrl " << c.ctrl << " shift " << c.shift;
            if (!d.take)
                continue;
            EXPECT_EQ(d.flags, c.flags);
            // Non-client clicks are posted as the client-area message.
            const bool press = msg == WM_RBUTTONDOWN_MSG || msg == WM_NCRBUTTONDOWN_MSG;
            EXPECT_EQ(d.message, press ? WM_RBUTTONDOWN_MSG : WM_RBUTTONUP_MSG);
        }
    }
    // Other messages and negative codes pass on.
    EXPECT_FALSE(kphook::Decide(0, 0x0201, true, false, 1).take); // left button
    EXPECT_FALSE(kphook::Decide(0, 0x0200, true, false, 1).take); // move
    EXPECT_FALSE(kphook::Decide(-1, WM_RBUTTONDOWN_MSG, true, false, 1).take);
    EXPECT_TRUE(kphook::Decide(5, WM_RBUTTONDOWN_MSG, true, false, 1).take); // every code >= 0 alike
}

TEST(HookProc, PostsToTheDisplayWindowAndTakesTheClick)
{
    // Posting goes to Record instead of the real window; the previous poster is put back at the
    // end.
    const kphook::Poster old = kphook::SetPoster(&Record);
    g_posted.clear();
    CKapshook hook;
    hook.SetDisplayWindow(0x1234);
    hook.SetMouseCtrlType(1);
    // Lock and Mod2 bits are ignored, so Caps Lock or Num Lock do not stop a Ctrl click.
    EXPECT_EQ(Click(WM_RBUTTONDOWN_MSG, kControl | kLock | kMod2), 1); // lock keys do not matter
    EXPECT_EQ(Click(WM_RBUTTONUP_MSG, kControl), 1);
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_EQ(g_posted[0].window, 0x1234u);
    EXPECT_EQ(g_posted[0].message, 0x204u);
    // wParam carries the decision flags, 8 for type 1.
    EXPECT_EQ(g_posted[0].wParam, 8u);
    EXPECT_EQ(g_posted[0].lParam, 0u);
    EXPECT_EQ(g_posted[1].message, 0x205u);
    // Key states are read at each press and release: letting go of Ctrl
    // before the button makes the release pass on.
    g_posted.clear();
    EXPECT_EQ(Click(WM_RBUTTONDOWN_MSG, kControl), 1);
    EXPECT_EQ(Click(WM_RBUTTONUP_MSG, 0), 0);
    EXPECT_EQ(g_posted.size(), 1u);
    // Type 1 requires Shift to be up, so Ctrl+Shift passes on.
    EXPECT_EQ(Click(WM_RBUTTONDOWN_MSG, kControl | kShift), 0);
    // A negative hook code passes the click on untouched.
    EXPECT_EQ(Click(WM_RBUTTONDOWN_MSG, kControl, -1), 0);
    hook.SetMouseCtrlType(3);
    g_posted.clear();
    // A non-client release is posted as the client release 0x205 with the type 3 flags 12.
    EXPECT_EQ(Click(WM_NCRBUTTONUP_MSG, kControl | kShift), 1);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].message, 0x205u);
    EXPECT_EQ(g_posted[0].wParam, 12u);
    // The type and window are shared state, so they are cleared for the tests that follow.
    hook.SetMouseCtrlType(0);
    hook.SetDisplayWindow(0);
    kphook::SetPoster(old);
}

namespace {

// True only when DISPLAY is set and non-empty.
bool HaveDisplay()
{
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

} // namespace

TEST(HookOnX11, StartStopAndTheSharedValues)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no DISPLAY";
    CKapshook hook;
    // Stop with nothing installed returns false.
    EXPECT_FALSE(hook.Stop()); // no hook: nothing changes
    hook.SetDisplayWindow(77);
    hook.SetMouseCtrlType(2);
    // Setting the window and type installs nothing, and a Stop that has nothing to stop leaves the
    // stored window alone.
    EXPECT_FALSE(hook.Stop());
    EXPECT_EQ(kphook::DisplayWindow(), 77u);
    // Start returns the handle, which is also kept in the shared state.
    const HHOOK h = hook.Start();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(kphook::HookHandle(), h);
    // Stop clears the handle, the window and the type together.
    EXPECT_TRUE(hook.Stop());
    EXPECT_EQ(kphook::HookHandle(), 0u);
    EXPECT_EQ(kphook::DisplayWindow(), 0u);
    EXPECT_EQ(kphook::MouseCtrlType(), 0);
    // Start alone after Stop: the type was cleared, so nothing is taken.
    ASSERT_NE(hook.Start(), 0u);
    EXPECT_EQ(kphook::MouseCtrlType(), 0);
    MOUSEHOOKSTRUCT data;
    data.keyState = kShift;
    // With the type cleared to 0, the hook passes every click on.
    EXPECT_EQ(KapsHookProc(0, WM_RBUTTONDOWN_MSG, reinterpret_cast<LPARAM>(&data)), 0);
    EXPECT_TRUE(hook.Stop());
}

TEST(HookOnX11, AGrabHeldByAnotherClientMakesStartFail)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no DISPLAY";
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    // A second connection grabs button 3 with Control on the root window; the checked request
    // makes sure the grab is in place before the hook starts.
    xcb_void_cookie_t c = xcb_grab_button_checked(other, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, 3, XCB_MOD_MASK_CONTROL);
    ASSERT_EQ(xcb_request_check(other, c), nullptr);
    CKapshook hook;
    hook.SetDisplayWindow(1);
    hook.SetMouseCtrlType(1);
    // Type 1 needs the same button and modifier, so its grab conflicts and Start returns 0.
    EXPECT_EQ(hook.Start(), 0u);
    EXPECT_EQ(kphook::HookHandle(), 0u);
    // A failed Start leaves nothing for Stop to undo.
    EXPECT_FALSE(hook.Stop());
    hook.SetMouseCtrlType(2); // another combination is free
    EXPECT_NE(hook.Start(), 0u);
    EXPECT_TRUE(hook.Stop());
    xcb_disconnect(other);
}
