// The runtime's own publisher: the build-time values, replaced at start by the
// texts of the block in the program's resources when that block is sound.
#include "build_config.h"
#include "startup/publisher_block.h"

static_assert(sizeof SETUP_PUBLISHER_NAME - 1 <= PublisherNameLimit, "SETUP_PUBLISHER_NAME fits the block");
static_assert(sizeof SETUP_PUBLISHER_NAME > 1, "SETUP_PUBLISHER_NAME is not empty");
static_assert(sizeof SETUP_PUBLISHER_URL - 1 <= PublisherUrlLimit, "SETUP_PUBLISHER_URL fits the block");

namespace {

PublisherTexts programPublisher = {SETUP_PUBLISHER_NAME, SETUP_PUBLISHER_URL, ""};

}  // namespace

const PublisherTexts& ProgramPublisher() { return programPublisher; }

bool UseProgramPublisherBlock(const uint8_t* bytes, size_t size) {
  return DecodePublisherBlock(bytes, size, &programPublisher) == PublisherBlockFault::None;
}
