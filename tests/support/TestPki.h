#pragma once

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Certificates made for one test run with the openssl command line, in a
// temporary folder: two self-signed "localhost" certificates ("pinned",
// "foreign"), a CA ("ca") and a "localhost" leaf it issued ("leaf").
class TestPki
{
public:
    bool make()
    {
        const QString san = path("san.ext");
        QFile ext(san);
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        const QString subjAlt = "subjectAltName=DNS:localhost,IP:127.0.0.1";
        return key("pinned") && run({"req", "-x509", "-key", path("pinned.key"), "-out", path("pinned.pem"),
                                     "-days", "2", "-subj", "/CN=localhost", "-addext", subjAlt})
            && key("foreign") && run({"req", "-x509", "-key", path("foreign.key"), "-out", path("foreign.pem"),
                                      "-days", "2", "-subj", "/CN=localhost", "-addext", subjAlt})
            && key("ca") && run({"req", "-x509", "-key", path("ca.key"), "-out", path("ca.pem"), "-days", "2",
                                 "-subj", "/CN=Pinned Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                 "-addext", "keyUsage=critical,keyCertSign"})
            && key("leaf") && run({"req", "-new", "-key", path("leaf.key"), "-out", path("leaf.csr"),
                                   "-subj", "/CN=localhost"})
            && run({"x509", "-req", "-in", path("leaf.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                    "-CAcreateserial", "-days", "2", "-extfile", san, "-out", path("leaf.pem")});
    }
    QSslCertificate cert(const QString &name) const
    {
        return QSslCertificate::fromPath(path(name + ".pem")).value(0);
    }
    QString pem(const QString &name) const
    {
        QFile f(path(name + ".pem"));
        f.open(QIODevice::ReadOnly);
        return QString::fromLatin1(f.readAll());
    }
    QSslKey privateKey(const QString &name) const
    {
        QFile f(path(name + ".key"));
        f.open(QIODevice::ReadOnly);
        return QSslKey(f.readAll(), QSsl::Rsa);
    }
    // A certificate re-issued for the same key as `name` (self-signed,
    // other subject), to tell key identity from certificate identity.
    bool reissue(const QString &name, const QString &as)
    {
        return run({"req", "-x509", "-key", path(name + ".key"), "-out", path(as + ".pem"), "-days", "2",
                    "-subj", "/CN=reissued", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    }
    // A "localhost" certificate for the key of `name` that expired in 2020,
    // self-signed or, when `issuer` is given, issued by that CA.
    bool expired(const QString &name, const QString &as, const QString &issuer = QString())
    {
        QFile conf(path("expired.cnf"));
        QFile index(path("expired.index"));
        QFile serial(path("expired.serial"));
        if (!conf.open(QIODevice::WriteOnly) || !index.open(QIODevice::WriteOnly)
            || !serial.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("[ca]\ndefault_ca=d\n[d]\ndatabase=%1\nnew_certs_dir=%2\nserial=%3\n"
                                  "default_md=sha256\npolicy=p\nunique_subject=no\n[p]\ncommonName=supplied\n")
                       .arg(index.fileName(), m_dir.path(), serial.fileName()).toLocal8Bit());
        serial.write("01\n");
        conf.close();
        index.close();
        serial.close();
        QStringList signer = issuer.isEmpty()
            ? QStringList{"-selfsign", "-keyfile", path(name + ".key")}
            : QStringList{"-cert", path(issuer + ".pem"), "-keyfile", path(issuer + ".key")};
        return run({"req", "-new", "-key", path(name + ".key"), "-out", path(as + ".csr"), "-subj", "/CN=localhost"})
            && run(QStringList{"ca", "-batch", "-config", conf.fileName(), "-in", path(as + ".csr"), "-startdate",
                               "20200101000000Z", "-enddate", "20200102000000Z", "-extfile", path("san.ext"),
                               "-notext", "-out", path(as + ".pem")} + signer);
    }

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    bool key(const QString &name)
    {
        return run({"genrsa", "-traditional", "-out", path(name + ".key"), "2048"});
    }
    bool run(const QStringList &args)
    {
        QProcess p;
        p.start("openssl", args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QTemporaryDir m_dir;
};
