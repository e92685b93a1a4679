// Kapsel - command identifiers of menus, tool bar and accelerators.
#pragma once

namespace cmd {

// The program's own commands.
constexpr unsigned CaptureActiveWindow = 32771;
constexpr unsigned CaptureDesktop = 32772;
constexpr unsigned CaptureRange = 32773;
constexpr unsigned RotateRight = 32774;
constexpr unsigned RotateLeft = 32775;
constexpr unsigned Options = 32776;
constexpr unsigned RunEditor = 32779;
// ZoomFirst plus k means (k+1)×10 percent for k from 0 to 8. For example, 32808 is 50%, and
// Zoom100 follows at 32813.
constexpr unsigned ZoomFirst = 32804; // 10% ... 90%
constexpr unsigned Zoom100 = 32813;
constexpr unsigned Rotate180 = 32814;
// Zoom110 plus k means 110+10k percent, so 32819 is 150%. Rotate180 sits between the two zoom
// runs, which is why IsZoomPreset has to exclude it.
constexpr unsigned Zoom110 = 32815; // 110% ... 200% up to 32824
constexpr unsigned ZoomLast = 32824;
constexpr unsigned ZoomAny = 32826;
constexpr unsigned RotateAny = 32827;
constexpr unsigned PopupSettings = 32830;
constexpr unsigned ShowMainWindow = 32831;
constexpr unsigned Copy = 32833;
constexpr unsigned Cut = 32834;
constexpr unsigned Paste = 32835;
constexpr unsigned Properties = 32836;
constexpr unsigned SelectAll = 32837;
constexpr unsigned RangeSelect = 32838;
constexpr unsigned ShapeCircle = 32840;
constexpr unsigned ShapeEllipse = 32841;
constexpr unsigned ShapeTriangle = 32842;
constexpr unsigned ShapeStar = 32843;
constexpr unsigned Deselect = 32846;
constexpr unsigned Transparent = 32847;
constexpr unsigned Transform = 32851;
constexpr unsigned Undo = 32852;
constexpr unsigned Redo = 32853;
constexpr unsigned UndoToggle = 32854;
constexpr unsigned UndoDefault = 32897;
// Added commands (numbers past the ones above).
constexpr unsigned CaptureScroll = 32960;
// The drawing tools, in the order of DivuzoView::DrawTool (選択 ... ぼかし).
constexpr unsigned DrawSelect = 32961;
// The twelve tool ids run from 32961 to 32972 with no gaps, and IsDrawTool depends on that.
constexpr unsigned DrawBlur = 32972;
// The drawing attributes and actions continue from here, without gaps, up to Crop at 32981.
constexpr unsigned DrawColour = 32973;
constexpr unsigned DrawWidth = 32974;
constexpr unsigned DrawFill = 32975;
constexpr unsigned DrawFont = 32976;
constexpr unsigned DrawTextBox = 32977;
constexpr unsigned DrawFirstNumber = 32978;
constexpr unsigned DrawStrength = 32979;
constexpr unsigned DrawDelete = 32980;
constexpr unsigned Crop = 32981;
// This id falls outside both of IsDrawCommand's ranges, so it does not count as a drawing command.
constexpr unsigned ViewDrawToolbar = 32982;
constexpr unsigned DrawPalette = 32984; // the eight colours, 32984 ... 32991
constexpr unsigned DrawPaletteLast = 32991;

// The framework's standard commands.
constexpr unsigned FileNew = 57600;
constexpr unsigned FileOpen = 57601;
constexpr unsigned FileClose = 57602;
constexpr unsigned FileSave = 57603;
constexpr unsigned FileSaveAs = 57604;
constexpr unsigned FilePrintSetup = 57606;
constexpr unsigned FilePrint = 57607;
constexpr unsigned FilePrintPreview = 57609;
constexpr unsigned FileMru1 = 57616; // 57616 ... 57619
constexpr unsigned FileMru4 = 57619;
constexpr unsigned WindowNew = 57648;
constexpr unsigned WindowArrange = 57649;
constexpr unsigned WindowCascade = 57650;
constexpr unsigned WindowTile = 57651;
constexpr unsigned AppAbout = 57664;
constexpr unsigned AppExit = 57665;
constexpr unsigned HelpFinder = 57667;
constexpr unsigned ContextHelp = 57669;
constexpr unsigned Help = 57670;
constexpr unsigned DefaultHelp = 57671;
constexpr unsigned NextPane = 57680;
constexpr unsigned PrevPane = 57681;
constexpr unsigned ViewToolbar = 59392;
constexpr unsigned ViewStatusBar = 59393;

// Status-bar indicators.
constexpr unsigned IndicatorKana = 59142;
constexpr unsigned IndicatorCaps = 59137;
constexpr unsigned IndicatorNum = 59138;
constexpr unsigned IndicatorScroll = 59139;

// True only for the twelve tools from DrawSelect to DrawBlur. Attributes such as DrawColour are
// excluded.
[[nodiscard]] constexpr bool IsDrawTool(unsigned id)
{
    return id >= DrawSelect && id <= DrawBlur;
}

// Covers the tools, attributes, DrawDelete and Crop (32961 to 32981) and the eight palette ids
// (32984 to 32991). It leaves out ViewDrawToolbar and 32983.
[[nodiscard]] constexpr bool IsDrawCommand(unsigned id)
{
    return (id >= DrawSelect && id <= Crop) || (id >= DrawPalette && id <= DrawPaletteLast);
}

// Accepts 32804 to 32824 except 32814, which gives the nine presets below 100%, 100% itself and
// the ten presets above it.
[[nodiscard]] constexpr bool IsZoomPreset(unsigned id)
{
    return id >= ZoomFirst && id <= ZoomLast && id != Rotate180;
}

} // namespace cmd
