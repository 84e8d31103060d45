// The Windows build of mksetup draws no artwork: it has no FreeType or
// fontconfig to render text with.
#include "art/art_set.h"

bool ArtAvailable() { return false; }

ArtStatus DrawArtSet(const ArtInputs&, std::vector<ArtPicture>* pictures, std::string* error) {
  pictures->clear();
  *error = "this mksetup draws no artwork (it is built without FreeType); run `mksetup art` on Linux";
  return ArtStatus::Unavailable;
}
