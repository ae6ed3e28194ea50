// The keyboard focus given back to where it was when a dialog opened. Without a window manager (or with one
// that does not refocus the parent) nothing activates the main window again when a dialog closes, and a
// keyboard user would be left with no focus at all.
#pragma once

#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;

namespace tablelist {

class FocusReturn : public QObject {
    Q_OBJECT

  public:
    // Records the widget that has the focus now. Without a dialog the focus goes back when this object goes
    // out of scope, for a box that blocks until it is closed; with one, when that dialog finishes (it is then
    // the dialog's child).
    explicit FocusReturn(QDialog* dialog = nullptr);
    ~FocusReturn() override;

  public slots:
    void give_back();

  private:
    QPointer<QWidget> widget;
    bool on_scope_exit = true;
};

}  // namespace tablelist
