#pragma once

#include "niceplanet/message_box.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;

namespace molvanta::host {

// While it lives, the NicePlanet client's message boxes open over the
// window, on the window's thread; the calling thread waits until the box is
// closed. When the window starts closing, waiting callers are let go and
// later messages go to the error output again, so stopping the listener
// never waits on a box nobody will answer.
class WindowMessageBoxes : public QObject {
    Q_OBJECT

public:
    using Show = std::function<void(QWidget* window, niceplanet::MessageKind kind, const QString& text)>;

    explicit WindowMessageBoxes(QWidget& window, Show show = showMessageBox);
    ~WindowMessageBoxes() override;

    static void showMessageBox(QWidget* window, niceplanet::MessageKind kind, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(niceplanet::MessageKind kind, const std::string& text);
    void release();

    QWidget& window_;
    Show show_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool closing_ = false;
};

}  // namespace molvanta::host
