#pragma once

#include "web/http/http_listener.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace molvanta::host {

// The server control window: port and database name, Start, Stop and
// Open Browser. The listener FServer is created and owned by the window.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    using ErrorBox = std::function<void(const QString& message)>;
    // True when the desktop took the address.
    using UrlOpener = std::function<bool(const QUrl& url)>;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The application's error message box and the desktop's "open this
    // address" operation; tests replace both so nothing blocks or launches.
    void setErrorBox(ErrorBox errorBox) { errorBox_ = std::move(errorBox); }
    void setUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }

    web::HttpListener& server() { return *FServer; }

    // Event handlers. They throw on failure; the window's wiring shows the
    // message in the error box, as the application does for any event.
    void FormCreate();
    void ButtonStartClick();
    void StartServer();
    void ButtonStopClick();
    void TerminateThreads();
    void ButtonOpenBrowserClick();
    void ApplicationEvents1Idle();

    QPushButton* ButtonStart;
    QPushButton* ButtonStop;
    QLabel* Label1;
    QLineEdit* EditPort;
    QLabel* Label2;
    QLineEdit* EditDatabase;
    QPushButton* ButtonOpenBrowser;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void connectEvents();
    void runGuarded(const std::function<void()>& handler);

    std::unique_ptr<web::HttpListener> FServer;
    ErrorBox errorBox_;
    UrlOpener urlOpener_;
};

}  // namespace molvanta::host
