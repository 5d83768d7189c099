// A stand-in for the e-invoice service, for trying electronic invoicing on the demo database: listens on
// 127.0.0.1 (port 8089 unless --port says otherwise) and issues invoices of the demo's invoice code with rising
// numbers, answering as the real service does (the result document wrapped in a root for an even number, a
// rootless run of elements for an odd one, as services send either). The next number is kept in the --state file
// (written at every issue, so ending the process at any time loses nothing), and a second demo session does not
// hand out a number the first one already recorded.
//
//   einvoice_standin [--port N] [--state FILE]

#include "FakeEInvoiceService.h"
#include "StandInCounter.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("einvoice_standin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in e-invoice service for the demo database."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."),
                                        QStringLiteral("N"), QStringLiteral("8089"));
    const QCommandLineOption stateOption(
        QStringLiteral("state"), QStringLiteral("File that keeps the next invoice number."), QStringLiteral("FILE"));
    parser.addOption(portOption);
    parser.addOption(stateOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        std::fprintf(stderr, "einvoice_standin: not a port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    const QString statePath = parser.value(stateOption);

    FakeEInvoiceService service{quint16(port)};
    if (!service.isListening()) {
        std::fprintf(stderr, "einvoice_standin: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(service.errorString()));
        return 1;
    }
    // The demo database already holds invoice 12000001 of this code.
    service.nextNumber = ReadStandInNextNumber(statePath, 12000002);
    service.onIssued = [&](const QString &number) {
        WriteStandInNextNumber(statePath, service.nextNumber);
        std::printf("einvoice_standin: issued %s %s\n", qPrintable(service.invoiceCode), qPrintable(number));
        std::fflush(stdout);
    };
    std::printf("einvoice_standin: listening on %s\n", qPrintable(service.url()));
    std::fflush(stdout);
    return app.exec();
}
