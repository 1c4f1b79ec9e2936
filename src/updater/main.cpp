// The updater program `aktualizator`. The main program starts it with its own version as the
// only parameter.
#include "updater/updater.h"

int main(int argc, char** argv) {
  return brinkmoor::updater_main(argc, argv, brinkmoor::default_update_address(),
                                 brinkmoor::default_update_public_key());
}
