// Prints the member-derived conversation identifier of each argument, a
// comma-separated list of server id hashes, one identifier a line.
#include "messaging/KorvoConvo.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments().mid(1);
    for (const QString &arg : args)
        out << KorvoCore::KorvoConvo::memberVGroupID(arg.split(QLatin1Char(','))) << '\n';
    return 0;
}
