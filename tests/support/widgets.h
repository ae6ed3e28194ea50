// Helpers for tests of widgets: the texts of a model's column, a small one-colour PNG, a double click as a
// window system delivers it, the delivery of posted events, and a catcher that answers the message boxes a
// window opens.
#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QColor>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QWidget;

namespace test_support {

// Column `column` of every row of the model, as its display texts.
QStringList column_texts(const QAbstractItemModel* model, int column);

// A 40 by 20 PNG of one colour, as a service serves a product's thumbnail.
QByteArray png_of(QColor colour);

// The events a window system delivers for a double click at `at` (the widget's centre when null): press,
// release, double-click, release. QTest::mouseDClick sends the double-click event alone, so the first click
// of the pair never happens.
void double_click(QWidget* widget, QPoint at = QPoint(), Qt::MouseButton button = Qt::LeftButton);

// Returns once every event posted before the call has been delivered (a marker posted last came through the
// queue), the window system's included: what an action queued has happened, the positive event to wait for
// before asserting that nothing came of it. False when the marker did not come within 10 s.
bool deliver_posted_events();

// What a modal message box showed when it opened.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QAbstractButton* default_button = nullptr;
    QAbstractButton* no_button = nullptr;
    QStringList button_texts;  // in the order the box shows them
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    bool modal = false;
    bool forced = false;  // the answer did not close the box, so the catcher closed it
};

// The user's answer to a box: a click on a standard button (OK unless told otherwise); with no button, a key
// (with its modifiers); with neither, closing the box by its frame.
struct BoxAnswer {
    QMessageBox::StandardButton click = QMessageBox::Ok;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// Answers every message box that opens while it lives (within the nested event loop that shows it) with
// `answer`, and records what each showed. Arm it before the action that may show a box. A box that the answer
// leaves open is closed after two seconds and marked forced, so that a broken handler fails the test instead
// of hanging it.
class ModalCatcher {
  public:
    explicit ModalCatcher(BoxAnswer answer = {});
    ModalCatcher(const ModalCatcher&) = delete;
    ModalCatcher& operator=(const ModalCatcher&) = delete;

    // Every box, in the order they opened.
    const std::vector<BoxSeen>& boxes() const { return boxes_; }
    // The first box; empty when none opened.
    std::optional<BoxSeen> seen() const;

  private:
    void poll();

    BoxAnswer answer_;
    QTimer timer_;
    std::vector<BoxSeen> boxes_;
    QMessageBox* current_ = nullptr;
    int ticks_open_ = 0;
    bool answered_ = false;
};

// Runs `action` with a catcher armed, and returns what the boxes it opened showed.
std::vector<BoxSeen> answer_boxes(const std::function<void()>& action, BoxAnswer answer);

}  // namespace test_support
