#include "process/KorvoBuildInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(KorvoBuildInfo::versionText());

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    // The runtime, its services and the windows arrive with later work; for
    // now the program starts and ends cleanly.
    return 0;
}
