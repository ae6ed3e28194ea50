#include "widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

namespace test_support {

QStringList column_texts(const QAbstractItemModel* model, int column) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) {
        out << model->index(r, column).data(Qt::DisplayRole).toString();
    }
    return out;
}

QByteArray png_of(QColor colour) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void double_click(QWidget* widget, QPoint at, Qt::MouseButton button) {
    if (at.isNull()) {
        at = widget->rect().center();
    }
    QTest::mousePress(widget, button, Qt::NoModifier, at);
    QTest::mouseRelease(widget, button, Qt::NoModifier, at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &dbl);
    QTest::mouseRelease(widget, button, Qt::NoModifier, at);
}

bool deliver_posted_events() {
    bool delivered = false;
    QObject marker;
    QMetaObject::invokeMethod(
        &marker, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&delivered] { return delivered; }, 10000);
}

namespace {

QStringList texts_of(const QList<QAbstractButton*>& buttons) {
    QStringList texts;
    for (const QAbstractButton* b : buttons) {
        texts << b->text();
    }
    return texts;
}

// A box is answered at the first poll after it opened; one that the answer left open 200 polls later (two
// seconds) is closed.
constexpr int poll_ms = 10;
constexpr int polls_before_forcing = 200;

}  // namespace

ModalCatcher::ModalCatcher(BoxAnswer answer) : answer_(answer) {
    timer_.setInterval(poll_ms);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

std::optional<BoxSeen> ModalCatcher::seen() const {
    if (boxes_.empty()) {
        return std::nullopt;
    }
    return boxes_.front();
}

void ModalCatcher::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
        current_ = nullptr;
        return;
    }
    if (box == current_) {
        if (++ticks_open_ > polls_before_forcing) {
            boxes_.back().forced = true;
            box->done(QMessageBox::Cancel);
            return;
        }
        if (answered_) {
            return;
        }
    } else {
        current_ = box;
        ticks_open_ = 0;
        answered_ = false;
        boxes_.push_back({box->windowTitle(), box->text(), box->standardButtons(), box->defaultButton(),
                          box->button(QMessageBox::No), texts_of(box->buttons()), box->icon(),
                          box->parentWidget(), box->isModal(), false});
    }
    // A keystroke reaches a box only once it is the active window; a mnemonic (Alt+Y) needs that even for the
    // focused button to see it.
    if (answer_.key != Qt::Key_unknown && QApplication::activeWindow() != box) {
        return;
    }
    answered_ = true;
    if (answer_.click != QMessageBox::NoButton) {
        if (auto* button = box->button(answer_.click)) {
            button->click();
        }
        return;
    }
    if (answer_.key == Qt::Key_unknown) {
        box->close();
        return;
    }
    // A key goes where the user's keystroke would: the widget holding the focus inside the box.
    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(target, answer_.key, answer_.modifiers);
}

std::vector<BoxSeen> answer_boxes(const std::function<void()>& action, BoxAnswer answer) {
    ModalCatcher catcher(answer);
    action();
    return catcher.boxes();
}

}  // namespace test_support
