#pragma once
// A certificate authority of a test's own, made with the openssl program in a temporary folder,
// and server certificates it (or a second, untrusted authority) issues: valid ones, ones for
// other names, expired ones. Files are PEM; keys are unencrypted P-256 keys.
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace lumo::test {

class TestCertificates {
public:
    struct Issued {
        std::string certificate; // path of the certificate (PEM)
        std::string key;         // path of its key (PEM)
    };
    enum class Validity { Current, Expired };

    // Makes the trusted authority and the untrusted one; Ok() tells whether openssl managed it.
    TestCertificates();
    bool Ok() const { return m_ok; }
    // The trusted authority's certificate: what a client is given as CACertificates / --cacert.
    std::string CaFile() const { return m_dir.filePath("ca.pem").toStdString(); }
    // A server certificate for the DNS names (the first also as the subject's name); signed by the
    // trusted authority unless `trustedIssuer` is false. Empty paths when openssl failed.
    Issued Issue(const std::string& fileStem, const std::vector<std::string>& dnsNames,
                 Validity validity = Validity::Current, bool trustedIssuer = true);

private:
    bool MakeAuthority(const std::string& stem, const std::string& name);
    bool Openssl(const QStringList& args) const;
    QTemporaryDir m_dir;
    bool m_ok = false;
    int m_serial = 1;
};

} // namespace lumo::test
