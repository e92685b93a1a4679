// Kapsel - the process-wide flags of the application shell, kept together
// with one owner: the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

struct ShellState {
    std::string ProgramDir;  // where the undo snapshots live, ending in '/'
    int MainWindowShown = 1; // 0 once the window went to the tray
    int ExitRequested = 0;   // set by Exit; the close handler then ends the program
    int OptionsDlgOpen = 0;
    int UndoDlgOpen = 0;
    int PopupDlgOpen = 0;
    int CaptureBusy = 0;
    int CaptureMode = 0; // 0 active window, 1 whole desktop, 2 desktop range, 6 scrolling
    int ScrollByHand = 0; // the scrolling capture: the user scrolls (no wheel sent)
    int NewBlankImage = 0;
    // The top-level window that had the input focus when the capture command
    // was given (X window id, 0 for none): the active window where no window
    // manager names one.
    std::uint32_t FocusAtCommand = 0;
};

ShellState& Shell();

// The per-user folder that stands for the program's own folder: the cache
// folder + "/kapsel/", since an installed program's folder is not writable.
std::string DefaultProgramDir();
