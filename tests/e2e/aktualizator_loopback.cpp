// The updater program, asking the update server of the end-to-end suite on the loopback
// interface instead of the configured host, and trusting the suite's release key (made in the
// build tree) instead of the configured one.
#include "updater/updater.h"

int main(int argc, char** argv) {
  return brinkmoor::updater_main(argc, argv, BRINKMOOR_LOOPBACK_UPDATE_ADDRESS,
                                 brinkmoor::public_key_from_hex(BRINKMOOR_E2E_PUBLIC_KEY_HEX));
}
