// Kapsel - the application's style: the platform's own, with the few
// standard icons the main window needs at start drawn here, so that showing
// the window loads no image plugin (the toolkit reads its own icon files
// through a reader that tries every installed image plugin first).
#pragma once

class QStyle;

// A new style for QApplication::setStyle (which takes it).
QStyle* MakeApplicationStyle();
