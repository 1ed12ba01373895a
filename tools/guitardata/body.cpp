// cavelo-guitardata body MODEL.txt -o FOLDER: writes FOLDER/NAME_IR.dat.
#include <cstdio>
#include <string>

#include "body_model.h"
#include "common/tool_cli.h"
#include "guitardata.h"
#include "tool_io.h"

namespace guitardata {

namespace {
const tools::ToolDescription kTool = {
    "cavelo-guitardata body", "MODEL -o FOLDER",
    "Writes the magnitude response of a modal body model (its air resonance and plate modes,\n"
    "each a frequency, a Q and a level) on 8193 bins of 0 to 22050 Hz into FOLDER/NAME_IR.dat,\n"
    "NAME being the model's name.",
    "  -o FOLDER          the folder of the spectrum files (it must exist)\n"};
}  // namespace

int BodyCommand(int argc, char** argv) {
  tools::Arguments args(kTool, argc, argv);
  std::string source, out;
  while (args.Next()) {
    if (args.Value("-o", &out) || args.Operand(&source)) continue;
    args.Unknown();
  }
  if (!args.Stopped()) args.Require(!source.empty(), "MODEL");
  if (!args.Stopped()) args.Require(!out.empty(), "-o FOLDER");
  if (args.Stopped()) return args.ExitStatus();
  std::string text, reason, error;
  if (!ReadFileBytes(source, text, &reason)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, source.c_str(), reason.c_str());
    return tools::kExitFailure;
  }
  BodyModel model;
  if (!ParseBodyModel(text, model, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, source.c_str(), error.c_str());
    return tools::kExitFailure;
  }
  const std::string target = out + "/" + model.name + "_IR.dat";
  if (!WriteFileBytes(target, BodySpectrumFileBytes(BodyModelSpectrum(model)), &reason)) {
    std::fprintf(stderr, "%s: %s: %s\n", kTool.name, target.c_str(), reason.c_str());
    return tools::kExitFailure;
  }
  return tools::kExitOk;
}

}  // namespace guitardata
