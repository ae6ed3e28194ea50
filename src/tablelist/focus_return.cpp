#include "focus_return.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace tablelist {

FocusReturn::FocusReturn(QDialog* dialog) : widget(QApplication::focusWidget()) {
    if (dialog != nullptr) {
        on_scope_exit = false;
        setParent(dialog);
        connect(dialog, &QDialog::finished, this, &FocusReturn::give_back);
    }
}

FocusReturn::~FocusReturn() {
    if (on_scope_exit) {
        give_back();
    }
}

void FocusReturn::give_back() {
    // A window that closed meanwhile (the program is ending) is not brought back.
    if (widget == nullptr || !widget->window()->isVisible()) {
        return;
    }
    widget->window()->activateWindow();
    widget->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace tablelist
