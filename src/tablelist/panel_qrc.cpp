#include "tablelist.h"

// Placeholders until the QR code is written.
void QTableViewPanel::thread_qrc() {}
void QTableViewPanel::create_qrcode() {}
bool tablelist::show_in_image_viewer(const QString&) { return false; }
