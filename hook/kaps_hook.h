// Kapsel - libKPHook: the popup anywhere's system-wide mouse hook.
//
// On X11 the hook is a passive grab of the right button on the root window
// for exactly the configured modifiers (also with Caps Lock and Num Lock
// held), served by a connection and a thread of the library's own. Grabbed
// presses and releases go through KapsHookProc, which posts them to the
// display window. The hook's state is process-wide in the library.
#pragma once

#include <cstdint>

#if defined(KPHOOK_BUILD)
#define KPHOOK_API __attribute__((visibility("default")))
#else
#define KPHOOK_API
#endif

using HHOOK = std::uintptr_t; // 0: no hook
using HWND = std::uint32_t;   // an X window id
using LRESULT = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

// What the hook procedure gets with each mouse message: the modifier state
// (X key-button mask) at the moment of that press or release.
struct MOUSEHOOKSTRUCT {
    std::int32_t x = 0, y = 0;
    std::uint32_t window = 0;
    std::uint32_t keyState = 0; // ShiftMask 0x1, LockMask 0x2, ControlMask 0x4, ...
};

constexpr std::uint32_t WM_RBUTTONDOWN_MSG = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP_MSG = 0x0205;
constexpr std::uint32_t WM_NCRBUTTONDOWN_MSG = 0x00A4;
constexpr std::uint32_t WM_NCRBUTTONUP_MSG = 0x00A5;

class KPHOOK_API CKapshook {
public:
    CKapshook();
    virtual ~CKapshook(); // calls Stop

    // Grabs the right button for the configured type on a connection and
    // thread of the library's own; 0 when a grab fails (another client holds
    // it) or there is no X display. Types other than 1, 2, 3 grab nothing
    // and pass every click on.
    HHOOK Start();
    // False when there is no hook; else removes the grabs, ends the thread
    // and clears the display window, the control type and the hook handle.
    bool Stop();
    void SetDisplayWindow(HWND window);
    void SetMouseCtrlType(int type);
};

// The hook procedure: for a press or release of the right button (client or
// non-client) whose key state matches the control type, posts
// WM_RBUTTONDOWN or WM_RBUTTONUP with wParam 8, 4 or 12 and lParam 0 to the
// display window and returns 1 (the click is taken); otherwise passes on (0).
extern "C" KPHOOK_API LRESULT KapsHookProc(int code, WPARAM message, LPARAM data);

namespace kphook {

// The decision alone: the message to post and its flags, or nothing.
struct Decision {
    bool take = false;
    std::uint32_t message = 0;
    std::uint32_t flags = 0;
};
KPHOOK_API Decision Decide(int code, std::uint32_t message, bool ctrl, bool shift, int type);

// Replaces the poster (tests); the default sends an X ClientMessage.
using Poster = bool (*)(HWND window, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);
KPHOOK_API Poster SetPoster(Poster poster);

// The shared values, for tests.
KPHOOK_API HWND DisplayWindow();
KPHOOK_API int MouseCtrlType();
KPHOOK_API HHOOK HookHandle();

} // namespace kphook
