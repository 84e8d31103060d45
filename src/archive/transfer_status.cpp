// The words of a transfer's status, in one place.
#include "archive/archive.h"

const char* TransferStatusText(TransferStatus status) {
  switch (status) {
    case TransferStatus::Done:
      return "Wrote";
    // An entry the archive does not have is data missing from the setup.
    case TransferStatus::Refused:
    case TransferStatus::DamagedData:
      return "Damaged or missing data for";
    case TransferStatus::WriteFailed:
      return "Could not write";
    case TransferStatus::DestinationFull:
      return "More data than room for";
    case TransferStatus::Cancelled:
      return "Stopped while writing";
    case TransferStatus::RecordNotWritten:
      return "Could not write the setup record into";
  }
  return "Damaged or missing data for";
}
