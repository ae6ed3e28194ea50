// Helpers shared by the window's search tests: product rows in one line, and a catcher for modal boxes.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>
#include <string>

#include "getdata/product_row.h"

namespace search_test {

inline getdata::Field text(const char* s) {
    return s == nullptr ? getdata::Field{} : getdata::Field::text(s);
}

// A full product row; nullptr gives an absent text field.
inline getdata::ProductRow row(const char* platform, const char* goods, double price, const char* shop = "店",
                               const char* link = "https://example.invalid/p",
                               const char* thumb = "https://example.invalid/t.png") {
    return {text(platform),
            text(shop),
            text(goods),
            getdata::Field::real(price + 10.0),
            getdata::Field::real(price),
            text("100+"),
            text(link),
            text(thumb)};
}

// What a modal box showed before it was closed.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Closes the next modal box that opens (within the nested event loop that shows it) and records it. Arm it
// before the action that may show a box; `seen()` is empty when none opened.
class ModalCatcher {
  public:
    ModalCatcher() { poll(); }
    ~ModalCatcher() { *alive_ = false; }
    ModalCatcher(const ModalCatcher&) = delete;
    ModalCatcher& operator=(const ModalCatcher&) = delete;

    const std::optional<BoxSeen>& seen() const { return seen_; }

  private:
    void poll() {
        auto alive = alive_;
        QTimer::singleShot(5, [this, alive] {
            if (!*alive) {
                return;
            }
            QWidget* w = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                seen_ = BoxSeen{box->windowTitle(), box->text(), box->icon()};
                box->done(QMessageBox::Ok);
                return;
            }
            poll();
        });
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<BoxSeen> seen_;
};

}  // namespace search_test
