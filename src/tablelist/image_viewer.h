// The desktop's image viewer, and whether there is one. With xdg-utils installed Qt hands a file to xdg-open
// and reports success even when no application can show it, so that answer alone cannot be trusted.
#pragma once

#include <QString>
#include <optional>

namespace tablelist::viewer {

// The desktop file id of the default application for a MIME type, as `xdg-mime query default` reports it
// (for instance "org.gnome.eog.desktop"): empty when the desktop has none, no value when xdg-mime cannot be
// asked (not installed, failed, or no answer within a few seconds).
std::optional<QString> default_application(const QString& mime_type);

// False when the desktop certainly has nothing to show PNG images with: no default application, or one whose
// desktop file is no longer installed. True when it has one, and when it cannot tell. Asks every time;
// tablelist::show_in_image_viewer asks once per run.
bool png_viewer_present();

}  // namespace tablelist::viewer
