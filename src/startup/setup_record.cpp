/*
 * Passes the untyped container pointer on, as bytes, to the archive's container unlock.
 */
#include "startup/setup_record.h"

bool UnlockSetupRecord(void* container) { return UnlockRecordContainer(static_cast<uint8_t*>(container)); }
