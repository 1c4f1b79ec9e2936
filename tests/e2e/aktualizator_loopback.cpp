// The updater program, asking the update server of the end-to-end suite on the loopback
// interface instead of the configured host.
#include "updater/updater.h"

int main(int argc, char** argv) {
  return brinkmoor::updater_main(argc, argv, BRINKMOOR_LOOPBACK_UPDATE_ADDRESS);
}
