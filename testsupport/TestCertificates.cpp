/*
 * Runs the openssl command-line program in the object's temporary folder. The constructor makes
 * two self-signed P-256 authorities, and m_ok records whether that worked. Issue then makes a key
 * and a certificate request with `openssl req`, and signs the request with `openssl ca` from one
 * of those authorities. Before signing it writes a minimal ca configuration, an empty index, a
 * serial file and an extension file into the same folder. Every openssl call goes through Openssl,
 * which runs in that folder, so the relative file names in the arguments resolve there.
 */
#include "TestCertificates.h"

#include "TestHelpers.h"

#include <QProcess>

#include <cstdio>

namespace lumo::test {

TestCertificates::TestCertificates()
{
    // The && chain short-circuits, so the second authority is made only after the first succeeds.
    // m_ok is false if the folder or either authority failed.
    m_ok = m_dir.isValid() && MakeAuthority("ca", "Lumo Test CA") && MakeAuthority("other-ca", "Unknown Test CA");
}

bool TestCertificates::Openssl(const QStringList& args) const
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("openssl", args);
    // A run that does not finish in 60 s is killed and waited for, so no child process outlives
    // the call; that run counts as a failure.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool TestCertificates::MakeAuthority(const std::string& stem, const std::string& name)
{
    const QString s = QString::fromStdString(stem);
    // A self-signed certificate valid for 3650 days, with an unencrypted key (-nodes), marked as a
    // CA with certificate-signing and CRL-signing usage.
    return Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", s + ".key", "-out", s + ".pem", "-days", "3650", "-subj",
                    QString::fromStdString("/CN=" + name), "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

TestCertificates::Issued TestCertificates::Issue(const std::string& fileStem, const std::vector<std::string>& dnsNames,
                                                 Validity validity, bool trustedIssuer)
{
    if (!m_ok || dnsNames.empty())
        return {};
    const std::string dir = m_dir.path().toStdString();
    const QString stem = QString::fromStdString(fileStem);
    std::string names;
    // Builds the subjectAltName list. For example, {"a.test", "b.test"} gives
    // "DNS:a.test,DNS:b.test".
    for (const std::string& name : dnsNames)
        names += (names.empty() ? "DNS:" : ",DNS:") + name;
    // `openssl ca` is the one openssl command that takes any start and end date (an expired
    // certificate); it wants a small database of its own.
    WriteFile(dir + "/index.txt", "");
    WriteFile(dir + "/ca.conf", "[ca]\ndefault_ca = test\n[test]\ndatabase = " + dir + "/index.txt\n" +
                                    "new_certs_dir = " + dir + "\nserial = " + dir + "/serial\n" +
                                    "default_md = sha256\npolicy = anything\nunique_subject = no\n" +
                                    "[anything]\ncommonName = supplied\n");
    char serial[16];
    // At least four hex digits: m_serial 1 gives "0001", and 26 gives "001A". The counter advances
    // on every call that gets this far, even if signing then fails.
    std::snprintf(serial, sizeof serial, "%04X\n", m_serial++);
    WriteFile(dir + "/serial", serial);
    WriteFile(dir + "/" + fileStem + ".ext", "basicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n"
                                             "subjectAltName = " + names + "\n");
    const QString issuer = trustedIssuer ? "ca" : "other-ca";
    const bool expired = validity == Validity::Expired;
    // Both validities begin at the same fixed moment in the past. An expired certificate ends a
    // month later, and a current one ends far in the future. The second command runs only if the
    // key and request were made.
    const bool made =
        Openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 stem + ".key", "-out", stem + ".csr", "-subj", QString::fromStdString("/CN=" + dnsNames.front())}) &&
        Openssl({"ca", "-batch", "-notext", "-config", "ca.conf", "-cert", issuer + ".pem", "-keyfile",
                 issuer + ".key", "-in", stem + ".csr", "-out", stem + ".pem", "-extfile", stem + ".ext",
                 "-startdate", "20200101000000Z", "-enddate",
                 expired ? "20200201000000Z" : "20991231000000Z"});
    if (!made)
        return {};
    // Absolute paths inside the temporary folder, which exist only as long as this object does.
    return {dir + "/" + fileStem + ".pem", dir + "/" + fileStem + ".key"};
}

} // namespace lumo::test
