#include "tablelist.h"

// Placeholders until the QR code is written.
void QTableViewPanel::thread_qrc() {}
void QTableViewPanel::create_qrcode() {}
