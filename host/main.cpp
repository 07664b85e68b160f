// molvanta-server: the integration server with its control window, or
// without it as a service (--headless, or when no display is available).
// Built with MOLVANTA_WINDOW=0 it has no window and needs no Qt.

#include "common/journal.h"
#include "common/settings.h"
#include "db/embedded/embedded_driver.h"
#include "exchange/book.h"
#include "host/check/check.h"
#include "host/command_line.h"
#include "host/server_assembly.h"
#include "host/server_control.h"
#include "host/service_manager.h"
#include "host/stop_signals.h"
#include "web/http/http_listener.h"
#include "web/web_module_handler.h"

#if MOLVANTA_WINDOW
#include "host/form_unit1.h"
#include "host/message_boxes.h"

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#endif

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace molvanta;

const char* const defaultPort = "8080";

int runHeadless(const host::CommandLine& options, host::StopSignals& stopSignals) {
    const auto atStart = host::StartOnlySettings::read();
    web::HttpListener listener(std::make_shared<web::WebModuleHandler>());
    listener.useSockets(host::handedOverSockets());
    listener.setAliveSignal(host::watchdogSignal());
    host::startListener(listener, options.port.value_or(defaultPort));
    logLine(stdout, LogPriority::Notice, "Listening on port " + std::to_string(listener.boundPort()));
    host::notifyReady(listener.boundPort());
    while (stopSignals.take() == SIGHUP) {
        host::notifyReloading();
        logLine(stdout, LogPriority::Notice, host::reloadSettings(listener, atStart));
        host::notifyReady(listener.boundPort());
    }
    host::notifyStopping();
    host::stopListener(listener);
    logLine(stdout, LogPriority::Notice, "Stopped");
    return 0;
}

#if MOLVANTA_WINDOW
int runWindow(int& argc, char** argv, const host::CommandLine& options, host::StopSignals& stopSignals) {
    QApplication application(argc, argv);
    host::TForm1 form;
    host::WindowMessageBoxes messageBoxes(form);  // NicePlanet's message boxes open over the window
    if (options.port) form.EditPort->setText(QString::fromStdString(*options.port));

    // A stop signal closes the window, which stops the listener like Stop;
    // SIGHUP reads the listener's settings again.
    const auto atStart = host::StartOnlySettings::read();
    QSocketNotifier stopNotifier(stopSignals.fd(), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &form, [&] {
        if (stopSignals.take() == SIGHUP) {
            logLine(stdout, LogPriority::Notice, host::reloadSettings(form.server(), atStart));
        } else {
            form.close();
        }
    });

    form.show();
    return application.exec();
}
#endif

}  // namespace

int main(int argc, char* argv[]) {
    // [Database] Engine=embedded runs the server on the demo and test ERP.
    db::registerEmbeddedEngine();
    host::CommandLine options;
    try {
        options = host::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const host::UsageError& e) {
        std::cerr << "molvanta-server: " << e.what() << "\n\n" << host::usageText(MOLVANTA_WINDOW);
        return 2;
    }
    if (options.help) {
        std::cout << host::usageText(MOLVANTA_WINDOW);
        return 0;
    }
    if (options.config) setConfigFile(*options.config);
    if (options.check) {
        try {
            return host::check::run(
                {options.port.value_or(defaultPort), options.user, options.passwordFile, options.json,
                 options.settingsOnly});
        } catch (const std::exception& e) {
            std::cerr << "molvanta-server --check: " << e.what() << std::endl;
            return 1;
        }
    }

    try {
        host::StopSignals stopSignals;
        // The assembled server comes first: its REST server must exist
        // before any listener hands it a request.
        host::ServerAssembly server;
        // The journal of exchanges, read now: what the last run left answered
        // and unrecorded is recorded once a login reaches the ERP, what it
        // left sent and unanswered is marked unknown. Without a journal the
        // server does not start: nothing goes out unjournaled.
        exchange::Book::current();
#if MOLVANTA_WINDOW
        if (options.headless) return runHeadless(options, stopSignals);
        if (!host::displayAvailable()) {
            logLine(stderr, LogPriority::Warning, "molvanta-server: no display available, running without the window");
            return runHeadless(options, stopSignals);
        }
        return runWindow(argc, argv, options, stopSignals);
#else
        return runHeadless(options, stopSignals);
#endif
    } catch (const std::exception& e) {
        logLine(stderr, LogPriority::Error, std::string("molvanta-server: ") + e.what());
        return 1;
    }
}
