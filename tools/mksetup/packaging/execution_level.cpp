/*
 * Finds, reads and rewrites the requestedExecutionLevel value in the application manifest resource
 * of a runtime image, and picks which level a manifest needs. FindLevel locates the resource and
 * the span of the quoted value; ReadExecutionLevel returns that span, and WriteExecutionLevel
 * splices a new level into the text and rewrites the resource in place. WriteExecutionLevel
 * reports any failure as a message rather than by throwing.
 */
#include "packaging/execution_level.h"

#include <cstring>

#include "packaging/pe_resources.h"

namespace {

constexpr char LevelAttribute[] = "level=\"";

// The manifest's text and where its level's value begins and ends.
struct LevelPlace {
  std::string text;
  size_t begin = std::string::npos, end = std::string::npos;
};

// The runtime writes its manifest itself: one requestedExecutionLevel element
// with its level attribute first.
bool FindLevel(const std::vector<uint8_t>& image, PeResource* resource, LevelPlace* place) {
  if (!FindPeResource(image, ResourceTypeManifest, ApplicationManifestId, resource)) return false;
  place->text.assign(reinterpret_cast<const char*>(image.data() + resource->dataOffset), resource->size);
  size_t element = place->text.find("<requestedExecutionLevel");
  if (element == std::string::npos) return false;
  size_t close = place->text.find('>', element);
  size_t attribute = place->text.find(LevelAttribute, element);
  // The level attribute must lie before the element's first '>', so an attribute of a later
  // element is not taken for this one.
  if (attribute == std::string::npos || attribute > close) return false;
  place->begin = attribute + std::strlen(LevelAttribute);
  place->end = place->text.find('"', place->begin);
  return place->end != std::string::npos && place->end < close;
}

}  // namespace

const char* ExecutionLevelOf(const Manifest& m) {
  // Only a format-2 manifest whose scope is set to something other than "machine" gets asInvoker;
  // format 2 with scope "user" is one such case.
  bool machineOnly = m.format != 2 || m.scope.empty() || m.scope == "machine";
  return machineOnly ? LevelRequireAdministrator : LevelAsInvoker;
}

std::string ReadExecutionLevel(const std::vector<uint8_t>& image) {
  PeResource resource;
  LevelPlace place;
  if (!FindLevel(image, &resource, &place)) return "";
  return place.text.substr(place.begin, place.end - place.begin);
}

std::string WriteExecutionLevel(std::vector<uint8_t>* image, const std::string& level) {
  PeResource resource;
  LevelPlace place;
  if (!FindLevel(*image, &resource, &place))
    return "the runtime has no application manifest with a requestedExecutionLevel";
  std::string text = place.text.substr(0, place.begin) + level + place.text.substr(place.end);
  // A failure is reported as the new text's length against the resource's size. For example,
  // asInvoker (9 characters) becoming requireAdministrator (20) makes the text 11 bytes longer.
  if (!RewritePeResource(image, resource, std::vector<uint8_t>(text.begin(), text.end())))
    return "the application manifest needs " + std::to_string(text.size()) + " bytes, the runtime reserves " +
           std::to_string(resource.size);
  return "";
}
