// How the program presents itself to the desktop: high-DPI scaling, its name and version, the desktop entry
// its windows belong to, its font, and Qt's own texts in Chinese.
#pragma once

#include <QFont>

namespace tablelist {

// Before the QApplication exists, which is when Qt reads them: sizes in device-independent pixels, so that on
// a 2x screen the window, its buttons and its picture area keep their sizes, and icons drawn sharp.
void set_high_dpi_attributes();

// Application name (under X11 also the window's WM_CLASS, which the desktop entry's StartupWMClass names),
// version, and the desktop entry (under Wayland the compositor takes the window's icon and name from it).
// No display name: Qt 5 appends it to the title of every window, and the titles are fixed texts.
void set_application_identity();

// Loads Qt's own Chinese texts (the buttons of message boxes, the keyword box's context menu) whatever the
// system's locale. False when they are not installed; those texts then stay English.
bool load_qt_chinese_texts();

// The window's text: 黑体 in `point_size`. No installed font answers to that family name; Qt's fallback then
// draws Chinese with a CJK font.
QFont window_font(int point_size, QFont::Weight weight = QFont::Normal);

// The window's font (12 pt) as the application's, before the window is built. Its widgets are made before
// they join the window: in Qt's default font they would lay out their text first in that font and then again
// in the window's, which took a sixth of the instructions before the window first showed.
void set_application_font();

}  // namespace tablelist
