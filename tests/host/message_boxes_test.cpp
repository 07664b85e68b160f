#include "host/message_boxes.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using molvanta::host::WindowMessageBoxes;
using molvanta::niceplanet::MessageKind;
using molvanta::niceplanet::showMessage;

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[18] = "message_box_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const applicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Runs the window's events until the caller thread is done.
void waitFor(std::thread& caller, std::atomic<bool>& done) {
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    caller.join();
}

TEST(WindowMessageBoxes, ACallThreadWaitsForTheBoxOnTheWindowsThread) {
    QWidget window;
    std::vector<std::pair<MessageKind, QString>> shown;
    bool onWindowThread = false;
    WindowMessageBoxes boxes(window, [&](QWidget* w, MessageKind kind, const QString& text) {
        onWindowThread = QThread::currentThread() == w->thread();
        shown.emplace_back(kind, text);
    });
    std::atomic<bool> done{false};
    std::thread caller([&] {
        showMessage(MessageKind::Warning, "Monitoramento não localizado!");
        done = true;
    });
    waitFor(caller, done);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(onWindowThread);
    EXPECT_EQ(shown[0].first, MessageKind::Warning);
    EXPECT_EQ(shown[0].second, QString::fromUtf8("Monitoramento não localizado!"));
}

TEST(WindowMessageBoxes, ClosingTheWindowLetsWaitingCallersGo) {
    QWidget window;
    int shown = 0;
    WindowMessageBoxes boxes(window, [&](QWidget*, MessageKind, const QString&) { ++shown; });
    std::atomic<bool> done{false};
    std::thread caller([&] {
        showMessage(MessageKind::Information, "Operação realizada com sucesso!");
        done = true;
    });
    while (!done) {
        window.close();  // the box's event is still queued: the caller must not wait for it
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    caller.join();
    showMessage(MessageKind::Information, "depois");  // no window any more: error output
    QApplication::processEvents();
    EXPECT_LE(shown, 1);
}

}  // namespace
