// The current user's ROOT store of the test's Wine prefix (its registry), where FTPS finds the
// authorities it trusts when it is handed no CA file.
#include <windows.h>
// windows.h first.
#include <wincrypt.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "support/host_system.h"
#include "support/secure_transfer.h"

namespace brinkmoor::test {
namespace {

// The current user's own ROOT store in the registry (not the collection that the system store
// of that name makes of it and the machine's).
HCERTSTORE user_root_store() {
  return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                         L"ROOT");
}

}  // namespace

UserStoreTrust::UserStoreTrust(const std::string& certificate) {
  if (!in_build_wine_prefix()) {
    reason_ =
        "a root certificate is added only in the Wine prefix that the build made for its tests, "
        "never on Windows itself or in another prefix";
    return;
  }
  std::ifstream in(certificate, std::ios::binary);
  std::ostringstream pem;
  pem << in.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  if (text.empty() ||
      !::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    reason_ = "no PEM certificate in " + certificate;
    return;
  }
  der_.resize(size);
  ::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                         der_.data(), &size, nullptr, nullptr);
  // The user's store, never the machine's: a test changes nothing beyond its own prefix's user.
  // A registry store writes its changes when it is closed: only then do later openings, such as
  // the program's, see the certificate.
  const HCERTSTORE store = user_root_store();
  if (store == nullptr) {
    reason_ =
        "the user's ROOT store cannot be opened (error " + std::to_string(::GetLastError()) + ")";
    return;
  }
  const bool added = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der_.data(), size,
                                                        CERT_STORE_ADD_NEW, nullptr) != FALSE;
  const DWORD error = ::GetLastError();
  ::CertCloseStore(store, 0);
  if (!added) {
    reason_ = error == static_cast<DWORD>(CRYPT_E_EXISTS)
                  ? "the certificate is in the user's ROOT store already"
                  : "the certificate cannot be added to the user's ROOT store (error " +
                        std::to_string(error) + ")";
    der_.clear();
  }
}

UserStoreTrust::~UserStoreTrust() {
  if (!ok()) return;
  const HCERTSTORE store = user_root_store();
  if (store == nullptr) return;
  const PCCERT_CONTEXT wanted = ::CertCreateCertificateContext(X509_ASN_ENCODING, der_.data(),
                                                               static_cast<DWORD>(der_.size()));
  if (wanted != nullptr) {
    // Deleting frees the found context too.
    const PCCERT_CONTEXT found = ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                              CERT_FIND_EXISTING, wanted, nullptr);
    if (found != nullptr) ::CertDeleteCertificateFromStore(found);
    ::CertFreeCertificateContext(wanted);
  }
  ::CertCloseStore(store, 0);
}

}  // namespace brinkmoor::test
