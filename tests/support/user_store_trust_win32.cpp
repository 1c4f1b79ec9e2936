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

UserStoreTrust::UserStoreTrust(const std::string& certificate) {
  if (!runs_under_wine()) {
    reason_ =
        "adding a root certificate on Windows itself asks the user; the test does it only in "
        "a Wine prefix of its own";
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
  std::vector<BYTE> der(size);
  ::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &size, nullptr, nullptr);
  // The user's store, never the machine's: a test changes nothing beyond its own prefix's user.
  const HCERTSTORE store =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
  if (store == nullptr) {
    reason_ =
        "the user's ROOT store cannot be opened (error " + std::to_string(::GetLastError()) + ")";
    return;
  }
  store_ = store;
  PCCERT_CONTEXT added = nullptr;
  if (!::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, &added)) {
    reason_ = "the certificate cannot be added to the user's ROOT store (error " +
              std::to_string(::GetLastError()) + ")";
    return;
  }
  added_ = added;
}

UserStoreTrust::~UserStoreTrust() {
  // Deleting frees the context too.
  if (added_ != nullptr) ::CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(added_));
  if (store_ != nullptr) ::CertCloseStore(const_cast<HCERTSTORE>(store_), 0);
}

}  // namespace brinkmoor::test
