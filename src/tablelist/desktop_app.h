// How the program presents itself to the desktop: high-DPI scaling, its name and version, the desktop entry
// its windows belong to, and Qt's own texts in Chinese.
#pragma once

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

}  // namespace tablelist
