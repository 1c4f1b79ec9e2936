#include "support/secure_transfer.h"

namespace brinkmoor::test {

UserStoreTrust::UserStoreTrust(const std::string&) {
  reason_ =
      "the system's trust store here is the machine's own (ca-certificates): a test never adds to "
      "it, and hands the program its authority's certificate instead";
}

UserStoreTrust::~UserStoreTrust() = default;

}  // namespace brinkmoor::test
