/*
 * Routes the hooked message boxes onto a Qt window's thread for as long as the window is open. The
 * constructor installs the hook and an event filter, and each message then goes through show().
 * show() draws the box directly on the window's thread; from any other thread it queues the box
 * and blocks until it is closed. A Close event or destruction runs release(), which drops the
 * hook, sets closing_ under the mutex and wakes every waiter, so later messages go to standard
 * error.
 */
#include "host/message_boxes.h"

#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <iostream>

namespace molvanta::host {

WindowMessageBoxes::WindowMessageBoxes(QWidget& window, Show show) : window_(window), show_(std::move(show)) {
    window_.installEventFilter(this);
    // The hook captures this, so release() must remove it before the object dies; the destructor
    // calls release() first for that reason.
    niceplanet::setMessageBoxHook([this](niceplanet::MessageKind kind, const std::string& text) {
        this->show(kind, text);
    });
}

WindowMessageBoxes::~WindowMessageBoxes() {
    release();
    window_.removeEventFilter(this);
}

void WindowMessageBoxes::showMessageBox(QWidget* window, niceplanet::MessageKind kind, const QString& text) {
    if (kind == niceplanet::MessageKind::Warning) {
        QMessageBox::warning(window, window->windowTitle(), text, QMessageBox::Ok);
    } else {
        QMessageBox::information(window, window->windowTitle(), text, QMessageBox::Ok);
    }
}

bool WindowMessageBoxes::eventFilter(QObject* watched, QEvent* event) {
    // Releasing when the close begins, not when the window is gone, lets blocked callers return
    // before the listener is stopped.
    if (watched == &window_ && event->type() == QEvent::Close) release();
    return false;  // the window handles its close as always
}

void WindowMessageBoxes::release() {
    niceplanet::setMessageBoxHook(nullptr);
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    released_.notify_all();
}

void WindowMessageBoxes::show(niceplanet::MessageKind kind, const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        if (closing_) {  // a caller that took the hook just before the window began to close
            std::cerr << "NicePlanet: " << text << std::endl;
            return;
        }
    }
    const QString message = QString::fromStdString(text);
    // On the window's own thread the box runs at once: queuing it and then waiting would block the
    // very thread that has to run it.
    if (QThread::currentThread() == window_.thread()) {
        show_(&window_, kind, message);
        return;
    }
    // The flag is shared rather than a local because the queued call may still run after show()
    // has returned on closing_.
    auto closed = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        this,  // dropped, not run, if this object is gone first
        [this, kind, message, closed] {
            show_(&window_, kind, message);
            {
                std::lock_guard lock(mutex_);
                *closed = true;
            }
            released_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    // Wakes when the queued box has closed or release() has set closing_, whichever comes first;
    // the predicate also absorbs spurious wakeups.
    released_.wait(lock, [&] { return *closed || closing_; });
}

}  // namespace molvanta::host
