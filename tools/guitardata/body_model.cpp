#include "body_model.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace guitardata {
namespace {

void Put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
}

void PutField(std::string& out, const char* name, int type, uint32_t count, const std::string& data) {
  out += name;
  out.push_back('\0');
  out.push_back(static_cast<char>(type));
  Put32(out, count);
  Put32(out, static_cast<uint32_t>(data.size()));
  out += data;
}

bool Number(std::istringstream& in, double& v) {
  std::string word;
  if (!(in >> word)) return false;
  char* end = nullptr;
  v = std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0' && std::isfinite(v);
}

}  // namespace

bool ParseBodyModel(const std::string& text, BodyModel& model, std::string& error) {
  model = BodyModel{};
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string key;
    if (!(in >> key)) continue;
    const std::string at = "line " + std::to_string(number) + ": ";
    std::string rest;
    if (key == "name") {
      if (!(in >> model.name) || (in >> rest) || model.name.find('/') != std::string::npos) {
        error = at + "a name is one word without \"/\"";
        return false;
      }
    } else if (key == "floor") {
      if (!Number(in, model.floor) || model.floor < 0 || (in >> rest)) {
        error = at + "the floor is one number, 0 or more";
        return false;
      }
    } else if (key == "mode") {
      BodyMode m{};
      if (!Number(in, m.hz) || !Number(in, m.q) || !Number(in, m.level) || (in >> rest) || m.hz <= 0 ||
          m.hz >= 22050 || m.q <= 0 || m.level < 0) {
        error = at + "a mode is \"mode HZ Q LEVEL\" with 0 < HZ < 22050, Q > 0, LEVEL >= 0";
        return false;
      }
      model.modes.push_back(m);
    } else {
      error = at + "unknown line \"" + key + "\"";
      return false;
    }
  }
  if (model.name.empty() || model.modes.empty()) {
    error = "a body needs its name and at least one mode";
    return false;
  }
  return true;
}

std::vector<float> BodyModelSpectrum(const BodyModel& model, uint32_t bins) {
  std::vector<float> out(bins, 0.0f);
  for (uint32_t i = 0; i < bins; ++i) {
    const double f = bins > 1 ? 22050.0 * i / (bins - 1) : 0.0;
    double power = model.floor * model.floor;
    if (f > 0) {
      for (const BodyMode& m : model.modes) {
        const double detune = m.q * (f / m.hz - m.hz / f);
        power += m.level * m.level / (1.0 + detune * detune);
      }
    }
    out[i] = static_cast<float>(std::sqrt(power));
  }
  return out;
}

std::string BodySpectrumFileBytes(const std::vector<float>& spectrum) {
  std::string size, values, body;
  Put32(size, static_cast<uint32_t>(spectrum.size()));
  for (float v : spectrum) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Put32(values, bits);
  }
  PutField(body, "IRSpectrumsize", 3, 1, size);
  PutField(body, "IRSpectrum", 4, static_cast<uint32_t>(spectrum.size()), values);
  std::string file;
  file.push_back(static_cast<char>(0xFF));
  file += "SPEC";
  Put32(file, 0);
  Put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

}  // namespace guitardata
