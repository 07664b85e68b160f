/*
 * Drives the TForm1 window under a real QApplication, clicking and typing as a user would. Each
 * test checks the listener on its port, which controls are enabled, the errors reported, the URLs
 * opened and the config.ini written in a fresh directory. The error box and URL opener are
 * replaced with recorders, so no dialog or browser appears and the results can be compared. The
 * window updates its controls only later, so tests call idle() before checking them.
 */
#include "host/form_unit1.h"

#include "common/settings.h"
#include "rest/session_manager.h"
#include "test_sockets.h"
#include "host/server_assembly.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using molvanta::host::TForm1;
using namespace molvanta::host::test;

// The application lives for the whole run and goes before Qt's own
// statics do, so it cannot be a function-local static.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Offscreen is used only when no platform was chosen, so an explicit QT_QPA_PLATFORM still
        // wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    // QApplication keeps references to argc and argv, so they are members that live as long as
    // application_.
    int argc_ = 1;
    // 17 bytes hold the 16 characters of "host_window_test" plus its terminating NUL.
    char name_[17] = "host_window_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

// Registering during static initialization runs SetUp before any test. Google Test takes ownership
// of the environment, and the variable exists only to make the call.
[[maybe_unused]] const auto* const applicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test runs in a fresh working directory, where the window keeps its
// config.ini, with the process's server container in place.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousDir_ = fs::current_path();
        // The process id keeps concurrent test processes apart. remove_all first clears anything
        // left by an earlier run that had the same id.
        dir_ = fs::temp_directory_path() / ("host_window_test_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The window keeps config.ini relative to the working directory, so changing into dir_
        // confines every write to it.
        fs::current_path(dir_);
        container_ = std::make_unique<molvanta::host::ServerAssembly>();
    }

    void TearDown() override {
        // Objects are destroyed in reverse order of creation. The working directory is restored
        // before dir_ is removed.
        form_.reset();
        container_.reset();
        fs::current_path(previousDir_);
        fs::remove_all(dir_);
    }

    TForm1& createForm() {
        form_ = std::make_unique<TForm1>();
        // Both callbacks record instead of acting. browserOpens, returned by the opener, decides
        // whether the form takes the browser as opened.
        form_->setErrorBox([this](const QString& message) { errors.push_back(message.toStdString()); });
        form_->setUrlOpener([this](const QUrl& url) {
            urls.push_back(url.toString().toStdString());
            return browserOpens;
        });
        form_->show();
        return *form_;
    }

    // Lets the event loop run until it waits for events, as after a click.
    static void idle() {
        QEventLoop loop;
        // After 20 ms the timer quits the loop, and events posted in the meantime are handled.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }

    static void setPort(TForm1& form, int port) { form.EditPort->setText(QString::number(port)); }

    fs::path configIni() const { return dir_ / "config.ini"; }
    std::string savedDatabase() const {
        // "<missing>" comes back when the key is absent, so a failure shows that nothing was
        // saved.
        return molvanta::readIniValue(configIni(), "Server", "Database", "<missing>");
    }
    void writeConfig(const std::string& text) const { std::ofstream(configIni()) << text; }

    std::vector<std::string> errors;
    std::vector<std::string> urls;
    bool browserOpens = true;

private:
    fs::path previousDir_;
    fs::path dir_;
    std::unique_ptr<molvanta::host::ServerAssembly> container_;
    std::unique_ptr<TForm1> form_;
};

// A snapshot of which controls are enabled. The defaulted == and the operator<< below let
// EXPECT_EQ compare snapshots and print them.
struct Enabled {
    bool start, stop, port, database, openBrowser;
    bool operator==(const Enabled&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Enabled& e) {
    return out << "{start " << e.start << ", stop " << e.stop << ", port " << e.port << ", database "
               << e.database << ", openBrowser " << e.openBrowser << "}";
}

Enabled enabledControls(const TForm1& form) {
    return {form.ButtonStart->isEnabled(), form.ButtonStop->isEnabled(), form.EditPort->isEnabled(),
            form.EditDatabase->isEnabled(), form.ButtonOpenBrowser->isEnabled()};
}

// Stopped means everything is enabled except Stop. Active reverses that for Start, Stop, Port and
// Database, while Open Browser stays enabled in both.
const Enabled stoppedState{true, false, true, true, true};
const Enabled activeState{false, true, false, false, true};

TEST_F(WindowTest, LayoutCaptionAndTabOrder) {
    TForm1& form = createForm();
    EXPECT_EQ(form.windowTitle(), "MOLVANTA NicePlanet API");
    EXPECT_EQ(form.size(), QSize(399, 235));
    EXPECT_EQ(form.font().pixelSize(), 11);

    struct Control {
        QWidget* widget;
        QRect geometry;
        QString text;
    };
    const Control controls[] = {
        {form.ButtonStart, {24, 8, 75, 25}, "Start"},
        {form.ButtonStop, {105, 8, 75, 25}, "Stop"},
        {form.EditPort, {24, 67, 121, 21}, "8080"},
        {form.EditDatabase, {24, 115, 121, 21}, "HOMO_LUMEIRA"},
        {form.ButtonOpenBrowser, {24, 168, 107, 25}, "Open Browser"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->geometry(), c.geometry);
        const QVariant text = c.widget->property("text");
        EXPECT_EQ(text.toString(), c.text);
    }
    EXPECT_EQ(form.Label1->pos(), QPoint(24, 48));
    EXPECT_EQ(form.Label1->text(), "Port");
    EXPECT_EQ(form.Label2->pos(), QPoint(24, 96));
    EXPECT_EQ(form.Label2->text(), "Database");

    std::vector<QString> tabOrder;
    QWidget* w = form.ButtonStart;
    // Walks the focus chain once around from ButtonStart, keeping only widgets that take Tab
    // focus; Open Browser comes before Database.
    do {
        if (w->focusPolicy() & Qt::TabFocus) tabOrder.push_back(w->objectName());
        w = w->nextInFocusChain();
    } while (w != form.ButtonStart);
    EXPECT_EQ(tabOrder, (std::vector<QString>{"ButtonStart", "ButtonStop", "EditPort", "ButtonOpenBrowser",
                                               "EditDatabase"}));
}

TEST_F(WindowTest, ControlsFollowTheListenerAtTheNextIdleMoment) {
    TForm1& form = createForm();
    const int port = freePort();
    setPort(form, port);
    idle();
    EXPECT_EQ(enabledControls(form), stoppedState);

    QTest::mouseClick(form.ButtonStart, Qt::LeftButton);
    EXPECT_TRUE(form.server().active());
    // Right after the click the listener is already active while the controls still show the
    // stopped state; they change only at the next idle().
    EXPECT_EQ(enabledControls(form), stoppedState) << "not at the instant of the click";
    idle();
    EXPECT_EQ(enabledControls(form), activeState);
    EXPECT_TRUE(canConnect(port));

    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    EXPECT_FALSE(form.server().active());
    EXPECT_FALSE(canConnect(port));
    idle();
    EXPECT_EQ(enabledControls(form), stoppedState);
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowTest, SecondStartKeepsTheSingleListenerOnTheFirstPort) {
    TForm1& form = createForm();
    const int first = freePort();
    setPort(form, first);
    form.ButtonStart->click();
    const int second = freePort();
    setPort(form, second);
    // Open Browser with a new port in the field starts nothing new. The listener stays on the
    // first port, yet the URL uses the port now in the field.
    form.ButtonOpenBrowser->click();

    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(form.server().defaultPort(), first);
    EXPECT_TRUE(canConnect(first));
    EXPECT_FALSE(canConnect(second));
    EXPECT_EQ(urls, std::vector<std::string>{"http://localhost:" + std::to_string(second)});
}

TEST_F(WindowTest, StopThenStartOnTheSamePort) {
    TForm1& form = createForm();
    const int port = freePort();
    setPort(form, port);
    form.ButtonStart->click();
    form.ButtonStop->click();
    form.ButtonStart->click();

    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(form.server().active());
    EXPECT_TRUE(canConnect(port));
}

TEST_F(WindowTest, StopEndsEveryRestSession) {
    TForm1& form = createForm();
    setPort(form, freePort());
    auto& sessions = molvanta::web::DSServer()->sessions();
    // The session is created before Start, and Stop must remove it from the shared session
    // manager.
    const std::string id = sessions.create()->id();
    form.ButtonStart->click();
    form.ButtonStop->click();
    EXPECT_EQ(sessions.find(id), nullptr);
}

TEST_F(WindowTest, PortTextThatIsNotAnIntegerLeavesTheListenerStopped) {
    TForm1& form = createForm();
    form.EditDatabase->setText("ERP_TEST");
    form.EditPort->setText("8080x");
    form.ButtonStart->click();
    idle();

    EXPECT_EQ(errors, std::vector<std::string>{"'8080x' is not a valid integer value"});
    EXPECT_FALSE(form.server().active());
    EXPECT_EQ(enabledControls(form), stoppedState);
    // The database name is saved even though the start then fails on the port text.
    EXPECT_EQ(savedDatabase(), "ERP_TEST") << "saved before the port is read";
}

TEST_F(WindowTest, PortOutsideTheTcpRangeIsRefused) {
    TForm1& form = createForm();
    // 0 and 65536 lie one step outside the range 1 to 65535, and -1 checks a negative number.
    for (const char* text : {"0", "-1", "65536"}) {
        errors.clear();
        form.EditPort->setText(text);
        form.ButtonStart->click();
        EXPECT_EQ(errors, std::vector<std::string>{std::string("Port ") + text +
                                                   " is out of range: use a port from 1 to 65535."});
        EXPECT_FALSE(form.server().active());
    }
}

TEST_F(WindowTest, PortInUseIsReportedAndTheListenerStaysStopped) {
    TForm1& form = createForm();
    const int port = freePort();
    // holder keeps the port bound, so the form's bind fails.
    PortHolder holder(port);
    setPort(form, port);
    form.ButtonStart->click();
    idle();

    EXPECT_EQ(errors, std::vector<std::string>{"Could not bind socket. Address and port are already in use."});
    EXPECT_FALSE(form.server().active());
    EXPECT_EQ(enabledControls(form), stoppedState);
}

TEST_F(WindowTest, OpenBrowserWhileStoppedStartsAndOpensTheLocalAddress) {
    TForm1& form = createForm();
    const int port = freePort();
    setPort(form, port);
    form.ButtonOpenBrowser->click();

    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(form.server().active());
    EXPECT_TRUE(canConnect(port));
    EXPECT_EQ(urls, std::vector<std::string>{"http://localhost:" + std::to_string(port)});
}

TEST_F(WindowTest, OpenBrowserWithABadPortOpensNothing) {
    TForm1& form = createForm();
    form.EditPort->setText("http");
    form.ButtonOpenBrowser->click();
    EXPECT_EQ(errors, std::vector<std::string>{"'http' is not a valid integer value"});
    EXPECT_TRUE(urls.empty());
}

TEST_F(WindowTest, OpenBrowserSaysSoWhenNoBrowserOpens) {
    TForm1& form = createForm();
    const int port = freePort();
    setPort(form, port);
    browserOpens = false;
    form.ButtonOpenBrowser->click();
    // Failing to open a browser is only reported; the listener started by the click keeps running.
    EXPECT_TRUE(form.server().active()) << "the listener serves anyway";
    EXPECT_EQ(errors, std::vector<std::string>{"No browser could be opened on http://localhost:" +
                                               std::to_string(port) + ". Open that address in a browser by hand."});
}

TEST_F(WindowTest, TypedDatabaseNameIsHeldAndSavedInUpperCase) {
    TForm1& form = createForm();
    form.EditDatabase->clear();
    // Lower-case keystrokes show up upper-case. After typing "x" at position 4 the cursor sits at
    // 5, after the inserted character.
    QTest::keyClicks(form.EditDatabase, "homo_lumeira2");
    EXPECT_EQ(form.EditDatabase->text(), "HOMO_LUMEIRA2");

    form.EditDatabase->setCursorPosition(4);
    QTest::keyClicks(form.EditDatabase, "x");
    EXPECT_EQ(form.EditDatabase->text(), "HOMOX_LUMEIRA2");
    EXPECT_EQ(form.EditDatabase->cursorPosition(), 5);

    setPort(form, freePort());
    form.ButtonStart->click();
    EXPECT_EQ(savedDatabase(), "HOMOX_LUMEIRA2");
}

TEST_F(WindowTest, MissingConfigShowsTheDefaultAndStartCreatesTheFile) {
    TForm1& form = createForm();
    EXPECT_EQ(form.EditDatabase->text(), "HOMO_LUMEIRA");
    // Creating the form only reads config.ini; the file first appears when Start saves.
    EXPECT_FALSE(fs::exists(configIni())) << "reading creates nothing";

    setPort(form, freePort());
    form.ButtonStart->click();
    EXPECT_EQ(readFile(configIni()), "[Server]\nDatabase=HOMO_LUMEIRA\n");
}

TEST_F(WindowTest, StartRewritesOnlyTheDatabaseKey) {
    // Start changes only the Database value, keeping the comment line, the other section, the
    // other keys and their order.
    writeConfig("; plant settings\n[Other]\nkey=1\n[Server]\nDatabase=PROD\nTimeout=30\n");
    TForm1& form = createForm();
    EXPECT_EQ(form.EditDatabase->text(), "PROD");

    form.EditDatabase->setText("HOMO");
    setPort(form, freePort());
    form.ButtonStart->click();
    EXPECT_EQ(readFile(configIni()), "; plant settings\n[Other]\nkey=1\n[Server]\nDatabase=HOMO\nTimeout=30\n");
}

TEST_F(WindowTest, StartAddsTheServerSectionToAnExistingFile) {
    writeConfig("[Other]\nkey=1\n");
    TForm1& form = createForm();
    setPort(form, freePort());
    form.ButtonStart->click();
    // When there is no [Server] section, it is added at the end of the existing text.
    EXPECT_EQ(readFile(configIni()), "[Other]\nkey=1\n[Server]\nDatabase=HOMO_LUMEIRA\n");
}

TEST_F(WindowTest, ClosingTheWindowStopsTheListener) {
    TForm1& form = createForm();
    const int port = freePort();
    setPort(form, port);
    form.ButtonStart->click();
    ASSERT_TRUE(canConnect(port));
    form.close();
    // close() alone, with no Stop click, must free the port.
    EXPECT_FALSE(canConnect(port));
}

}  // namespace
