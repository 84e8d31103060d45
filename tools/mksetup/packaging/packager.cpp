// `mksetup build`: the manifest checked, the runtime's image prepared, every
// file and image compressed in parallel, then the setup written through the
// archive writer into a temporary file, read back and checked, and renamed into
// place. Each phase is a function of build_phases.h; RunBuild lists them.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "manifest/product_tree.h"
#include "packaging/build_phases.h"
#include "packaging/signing.h"

namespace {

// The default setup name: the product name without characters a file name
// cannot hold, then "Setup.exe".
std::string DefaultOutputName(const std::string& productName) {
  std::string name;
  for (char c : productName)
    if (static_cast<uint8_t>(c) >= 0x20 && std::strchr("<>:\"/\\|?* ", c) == nullptr) name += c;
  return (name.empty() ? std::string("Product") : name) + "Setup.exe";
}

BuildProgress::Style ProgressStyleOf(const BuildOptions& options) {
  return options.quiet      ? BuildProgress::Style::Quiet
         : options.terminal ? BuildProgress::Style::Bar
                            : BuildProgress::Style::Lines;
}

}  // namespace

bool PlanBuild(const BuildOptions& options, std::ostream& err, BuildPlan* plan) {
  try {
    plan->manifest = LoadManifest(options.manifest, options.settings);
    plan->inputs = CheckManifest(plan->manifest);
  } catch (const ManifestError& e) {
    for (const auto& problem : e.problems()) err << "mksetup: " << problem << "\n";
    return false;
  }
  const Manifest& manifest = plan->manifest;
  plan->output = !options.output.empty()     ? options.output
                 : !manifest.output.empty() ? manifest.output
                                            : DefaultOutputName(manifest.productName);
  std::string signTemplate = !options.signCommand.empty() ? options.signCommand : manifest.signCommand;
  if (!signTemplate.empty()) {
    std::string why = SplitSignCommand(signTemplate, &plan->signCommand);
    if (!why.empty()) {
      err << "mksetup: " << (!options.signCommand.empty() ? "--sign-command" : manifest.path + ": signing.command")
          << ": " << why << "\n";
      return false;
    }
  }
  plan->jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  // A name without a form in a code page is a product's choice, not a fault:
  // told, and built.
  if (plan->inputs.tree != nullptr)
    for (const auto& warning : CodePageWarnings(*plan->inputs.tree))
      err << "mksetup: warning: " << manifest.path << ": " << warning << "\n";
  return true;
}

int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
  BuildPlan plan;
  if (!PlanBuild(options, err, &plan)) return ExitUsage;
  auto started = std::chrono::steady_clock::now();
  try {
    RuntimeImage runtime = PrepareRuntime(options, plan, err);
    CheckOutputIsNoInput(options, plan, runtime);
    Payload payload = ListPayload(plan);
    uint64_t totalBytes = payload.totalBytes;
    if (plan.inputs.tree != nullptr)
      for (const auto& source : plan.inputs.tree->sources) totalBytes += source.size;
    BuildProgress progress(err, ProgressStyleOf(options), totalBytes);
    CompressPayload(options, plan, &payload, &progress);
    TablePayload tablePayload;
    const TablePayload* table = nullptr;
    if (HasFileTable(plan)) {
      tablePayload = BuildTablePayload(options, plan, &progress);
      table = &tablePayload;
    }
    RecordBody record = EncodeBuildRecord(plan, payload, table);
    WrittenArchive archive = WriteArchive(plan, runtime, record, table, &payload, &progress);
    SignedUninstaller uninstaller = AddSignedUninstaller(plan, &archive, &progress);
    AddIntegrity(options, runtime, archive, err);
    if (options.verify) VerifyArchive(runtime, record, payload, table, uninstaller, archive, &progress);
    uint64_t setupSize = CommitSetup(options, plan, runtime, &archive, &progress);
    progress.Finish();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ReportBuild(options, plan, setupSize, runtime, payload, table, seconds, out);
  } catch (const ManifestKeyFailure& e) {
    err << "mksetup: " << e.what() << "\n";
    return ExitUsage;
  } catch (const BuildFailure& e) {
    err << (options.terminal ? "\n" : "") << "mksetup: " << e.what() << "\n";
    return ExitFailed;
  } catch (const std::exception& e) {
    err << (options.terminal ? "\n" : "") << "mksetup: build failed: " << e.what() << "\n";
    return ExitFailed;
  }
  return ExitDone;
}
