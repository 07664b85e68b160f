/*
 * Builds the fixed-size control window and keeps the enabled state of its controls in step with
 * the listener. Its buttons are wired through runGuarded, so any exception becomes an error box.
 * At construction, FormCreate loads the database name from ./config.ini and creates the listener.
 * Start writes the name back and starts the listener on the Port field's text, while Stop ends the
 * sessions before stopping the listener. The idle handler runs each time the event loop is about
 * to wait, so the buttons follow the listener's state.
 */
#include "host/form_unit1.h"

#include "common/settings.h"
#include "host/server_control.h"
#include "web/web_module_handler.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QValidator>

#include <stdexcept>

namespace molvanta::host {

namespace {

// Both the read at creation and the write on Start name config.ini in the
// working directory, not beside the executable.
const char* const configIni = "./config.ini";
// Shown when config.ini has no [Server] Database value.
const char* const defaultDatabase = "HOMO_LUMEIRA";

// Turns letters into upper case as they are typed or pasted.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override {
        // Some letters grow when upper-cased (ß -> SS): keep the cursor
        // after what was typed.
        pos = static_cast<int>(input.left(pos).toUpper().size());
        input = input.toUpper();
        // The validator only reshapes input and never refuses it.
        return Acceptable;
    }
};

QFont windowFont() {
    QFont font;
    // The families are tried in order, and the sans-serif hint covers a system that has none of
    // them.
    font.setFamilies({"Tahoma", "Verdana", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QPushButton* button(QWidget* parent, const char* name, const char* text, QRect geometry) {
    // Each widget is parented to the window, which deletes it, so the raw pointers kept in members
    // stay valid for the window's lifetime.
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name, QRect geometry) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    return e;
}

QLabel* label(QWidget* parent, const char* name, const char* text, QPoint position) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(position);
    l->adjustSize();
    return l;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      errorBox_([this](const QString& message) { QMessageBox::critical(this, windowTitle(), message); }),
      urlOpener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setObjectName("Form1");
    setWindowTitle("MOLVANTA NicePlanet API");
    setFont(windowFont());
    // The size is fixed because every control is placed by absolute geometry.
    setFixedSize(399, 235);
    // The controls must exist before FormCreate fills EditDatabase, and FServer must exist before
    // the first idle signal dereferences it.
    createControls();
    connectEvents();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::createControls() {
    ButtonStart = button(this, "ButtonStart", "Start", {24, 8, 75, 25});
    ButtonStop = button(this, "ButtonStop", "Stop", {105, 8, 75, 25});
    Label1 = label(this, "Label1", "Port", {24, 48});
    EditPort = edit(this, "EditPort", {24, 67, 121, 21});
    EditPort->setText("8080");
    Label2 = label(this, "Label2", "Database", {24, 96});
    EditDatabase = edit(this, "EditDatabase", {24, 115, 121, 21});
    EditDatabase->setValidator(new UpperCaseValidator(EditDatabase));
    ButtonOpenBrowser = button(this, "ButtonOpenBrowser", "Open Browser", {24, 168, 107, 25});

    setTabOrder(ButtonStart, ButtonStop);
    setTabOrder(ButtonStop, EditPort);
    setTabOrder(EditPort, ButtonOpenBrowser);
    setTabOrder(ButtonOpenBrowser, EditDatabase);
}

void TForm1::connectEvents() {
    connect(ButtonStart, &QPushButton::clicked, this, [this] { runGuarded([this] { ButtonStartClick(); }); });
    connect(ButtonStop, &QPushButton::clicked, this, [this] { runGuarded([this] { ButtonStopClick(); }); });
    connect(ButtonOpenBrowser, &QPushButton::clicked, this,
            [this] { runGuarded([this] { ButtonOpenBrowserClick(); }); });
    // ApplicationEvents1: the event loop is idle when it is about to wait
    // for the next event.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TForm1::ApplicationEvents1Idle);
}

// Only std::exception is caught; its message goes to errorBox_, which setErrorBox may replace.
void TForm1::runGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        errorBox_(QString::fromUtf8(e.what()));
    }
}

void TForm1::FormCreate() {
    EditDatabase->setText(QString::fromStdString(readIniValue(configIni, "Server", "Database", defaultDatabase)));
    FServer = std::make_unique<web::HttpListener>(std::make_shared<web::WebModuleHandler>());
}

void TForm1::ButtonStartClick() {
    // The name is saved before the listener starts, so it reaches the file even when starting
    // fails.
    writeIniValue(configIni, "Server", "Database", EditDatabase->text().toStdString());
    StartServer();
}

void TForm1::StartServer() {
    startListener(*FServer, EditPort->text().toStdString());
}

void TForm1::ButtonStopClick() {
    // Sessions are ended before the listener stops.
    TerminateThreads();
    FServer->stop();
}

void TForm1::TerminateThreads() {
    terminateSessions();
}

void TForm1::ButtonOpenBrowserClick() {
    // A failing start throws here, so no browser opens.
    StartServer();
    const QString address = QStringLiteral("http://localhost:") + EditPort->text();
    // A false return from the opener becomes an exception, shown by runGuarded in the error box.
    if (!urlOpener_(QUrl(address)))
        throw std::runtime_error("No browser could be opened on " + address.toStdString() +
                                 ". Open that address in a browser by hand.");
}

void TForm1::ApplicationEvents1Idle() {
    // While the listener is active only Stop is enabled; otherwise Start, Port and Database are
    // enabled and Stop is not.
    const bool active = FServer->active();
    ButtonStart->setEnabled(!active);
    ButtonStop->setEnabled(active);
    EditPort->setEnabled(!active);
    EditDatabase->setEnabled(!active);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing the window stops the server, and any error is shown before the window closes.
    runGuarded([this] { ButtonStopClick(); });
    QWidget::closeEvent(event);
}

}  // namespace molvanta::host
