#include "chunk_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace guitardata {
namespace {

constexpr int kText = 0, kByte = 1, kShort = 2, kLong = 3, kFloat = 4;
constexpr size_t kMaxDepth = 64;

void Put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
}

uint32_t Get32(const std::string& in, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
  return v;
}

// Splits a line into words; a double-quoted word keeps its escapes decoded
// and is marked as quoted.
struct Word {
  std::string text;
  bool quoted = false;
};

bool SplitLine(const std::string& line, std::vector<Word>& words, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Word w;
    if (c == '"') {
      w.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          w.text.push_back(d);
          continue;
        }
        if (i >= line.size()) break;
        const char e = line[i++];
        if (e == '"' || e == '\\') {
          w.text.push_back(e);
        } else if (e == 'x' && i + 2 <= line.size() && std::isxdigit(static_cast<unsigned char>(line[i])) &&
                   std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
          w.text.push_back(static_cast<char>(std::strtoul(line.substr(i, 2).c_str(), nullptr, 16)));
          i += 2;
        } else {
          error = "unknown escape in a text";
          return false;
        }
      }
      if (!closed) {
        error = "text without its closing quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w.text.push_back(line[i++]);
    }
    words.push_back(w);
  }
  return true;
}

bool ParseInteger(const std::string& word, long long low, long long high, long long& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(word.c_str(), &end, 10);
  return errno == 0 && end != word.c_str() && *end == '\0' && value >= low && value <= high;
}

bool ParseFloat(const std::string& word, float& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtof(word.c_str(), &end);
  // Subnormal values are values; an overflow or an underflow to 0 is not.
  const bool outOfRange = errno == ERANGE && (value == 0 || !std::isfinite(value));
  return end != word.c_str() && *end == '\0' && !outOfRange;
}

int TypeOfWord(const std::string& word) {
  if (word == "text") return kText;
  if (word == "byte") return kByte;
  if (word == "short") return kShort;
  if (word == "long") return kLong;
  if (word == "float") return kFloat;
  return -1;
}

void PutField(std::string& out, const std::string& name, int type, uint32_t count, const std::string& data) {
  out += name;
  out.push_back('\0');
  out.push_back(static_cast<char>(type));
  Put32(out, count);
  Put32(out, static_cast<uint32_t>(data.size()));
  out += data;
}

bool IsNameWord(const std::string& word) {
  if (word.empty()) return false;
  for (unsigned char c : word)
    if (c <= 32 || c >= 127) return false;
  return true;
}

// The shortest of %.6g .. %.9g that reads back to the same float.
std::string FloatText(float v) {
  char text[32];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(text, nullptr) == v) break;
  }
  return text;
}

std::string Hex(const std::string& bytes, size_t from, size_t length) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<uint8_t>(bytes[from + i]));
    out += pair;
  }
  return out;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 32 || c >= 127) {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// A name or a tag as a word of the text: quoted where, bare, it would read
// as a comment or as the start of a quoted word.
std::string NameWord(const std::string& name) {
  return name[0] == '#' || name[0] == '"' ? Quoted(name) : name;
}

int ElementSize(int type) { return type == kShort ? 2 : (type == kLong || type == kFloat) ? 4 : 1; }

// One field's line; raw when the data is not the canonical form.
std::string FieldLine(const std::string& fieldName, int type, uint32_t count, const std::string& bytes, size_t at,
                      uint32_t length) {
  const std::string name = NameWord(fieldName);
  std::string line;
  bool canonical = type >= kText && type <= kFloat;
  if (canonical && type == kText) {
    const void* zero = length ? std::memchr(bytes.data() + at, 0, length) : nullptr;
    canonical = count == 1 && zero == bytes.data() + at + length - 1;
    if (canonical) return "text " + name + " " + Quoted(bytes.substr(at, length - 1));
  }
  if (canonical) canonical = static_cast<uint64_t>(count) * ElementSize(type) == length;
  if (canonical) {
    static const char* const kNames[] = {"text", "byte", "short", "long", "float"};
    line = std::string(kNames[type]) + " " + name;
    for (uint32_t i = 0; i < count && canonical; ++i) {
      const size_t p = at + static_cast<size_t>(i) * ElementSize(type);
      char value[32];
      if (type == kByte) {
        std::snprintf(value, sizeof value, "%u", static_cast<uint8_t>(bytes[p]));
      } else if (type == kShort) {
        const auto v = static_cast<int16_t>((static_cast<uint8_t>(bytes[p]) << 8) | static_cast<uint8_t>(bytes[p + 1]));
        std::snprintf(value, sizeof value, "%d", v);
      } else if (type == kLong) {
        std::snprintf(value, sizeof value, "%d", static_cast<int32_t>(Get32(bytes, p)));
      } else {
        const uint32_t bits = Get32(bytes, p);
        float f;
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f)) {
          canonical = false;
          break;
        }
        std::snprintf(value, sizeof value, "%s", FloatText(f).c_str());
      }
      line += " ";
      line += value;
    }
    if (canonical) return line;
  }
  char head[64];
  std::snprintf(head, sizeof head, " %d %u ", type, count);
  return "raw " + name + head + Hex(bytes, at, length);
}

bool DumpBody(const std::string& bytes, size_t from, size_t end, int depth, std::string& text, std::string& error) {
  if (depth > static_cast<int>(kMaxDepth)) {
    error = "chunks nested deeper than 64 levels at offset " + std::to_string(from);
    return false;
  }
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  size_t pos = from;
  while (pos < end) {
    if (static_cast<uint8_t>(bytes[pos]) == 0xFF) {
      if (end - pos < 13) {
        error = "chunk header cut short at offset " + std::to_string(pos);
        return false;
      }
      const std::string tag = bytes.substr(pos + 1, 4);
      const uint32_t number = Get32(bytes, pos + 5);
      const uint32_t length = Get32(bytes, pos + 9);
      if (length > end - pos - 13) {
        error = "chunk length runs past its parent at offset " + std::to_string(pos);
        return false;
      }
      if (!IsNameWord(tag)) {
        error = "chunk tag that is no text at offset " + std::to_string(pos);
        return false;
      }
      text += indent + "chunk " + NameWord(tag) + " " + std::to_string(number) + "\n";
      if (!DumpBody(bytes, pos + 13, pos + 13 + length, depth + 1, text, error)) return false;
      text += indent + "end\n";
      pos += 13 + static_cast<size_t>(length);
      continue;
    }
    const void* zero = std::memchr(bytes.data() + pos, 0, end - pos);
    if (!zero) {
      error = "field name without its end at offset " + std::to_string(pos);
      return false;
    }
    const size_t nameEnd = static_cast<size_t>(static_cast<const char*>(zero) - bytes.data());
    const std::string name = bytes.substr(pos, nameEnd - pos);
    if (!IsNameWord(name)) {
      error = "field name that is no text at offset " + std::to_string(pos);
      return false;
    }
    if (end - nameEnd - 1 < 9) {
      error = "field header cut short at offset " + std::to_string(pos);
      return false;
    }
    const int type = static_cast<uint8_t>(bytes[nameEnd + 1]);
    const uint32_t count = Get32(bytes, nameEnd + 2);
    const uint32_t length = Get32(bytes, nameEnd + 6);
    const size_t data = nameEnd + 10;
    if (length > end - data) {
      error = "field length runs past its chunk at offset " + std::to_string(pos);
      return false;
    }
    text += indent + FieldLine(name, type, count, bytes, data, length) + "\n";
    pos = data + length;
  }
  return true;
}

}  // namespace

bool CompileChunkText(const std::string& text, std::string& bytes, std::string& error) {
  struct Open {
    std::string tag;
    uint32_t number;
    std::string body;
  };
  std::vector<Open> stack(1);
  size_t lineNumber = 0, start = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (start <= text.size()) {
    size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    const std::string line = text.substr(start, stop - start);
    start = stop + 1;
    ++lineNumber;
    std::vector<Word> words;
    std::string why;
    if (!SplitLine(line, words, why)) return fail(why);
    if (words.empty()) continue;
    const std::string& key = words[0].text;
    if (key == "chunk") {
      long long number = 0;
      if (words.size() != 3 || words[1].text.size() != 4 || !IsNameWord(words[1].text) ||
          !ParseInteger(words[2].text, 0, 0xFFFFFFFFll, number))
        return fail("a chunk is \"chunk TAG NUMBER\" with a four-character tag");
      if (stack.size() > kMaxDepth) return fail("chunks nested deeper than 64 levels");
      stack.push_back(Open{words[1].text, static_cast<uint32_t>(number), ""});
      continue;
    }
    if (key == "end") {
      if (words.size() != 1) return fail("\"end\" stands alone");
      if (stack.size() == 1) return fail("\"end\" without its chunk");
      Open done = std::move(stack.back());
      stack.pop_back();
      if (done.body.size() > 0xFFFFFFFFu) return fail("chunk too long");
      std::string& parent = stack.back().body;
      parent.push_back(static_cast<char>(0xFF));
      parent += done.tag;
      Put32(parent, done.number);
      Put32(parent, static_cast<uint32_t>(done.body.size()));
      parent += done.body;
      continue;
    }
    if (words.size() < 2 || !IsNameWord(words[1].text)) return fail("a field needs its type and a name");
    const std::string& name = words[1].text;
    std::string& body = stack.back().body;
    if (key == "raw") {
      long long type = 0, count = 0;
      if (words.size() < 4 || words.size() > 5 || !ParseInteger(words[2].text, 0, 255, type) ||
          !ParseInteger(words[3].text, 0, 0xFFFFFFFFll, count))
        return fail("a raw field is \"raw NAME TYPE COUNT HEX\"");
      const std::string hex = words.size() == 5 ? words[4].text : "";
      if (hex.size() % 2) return fail("odd number of hex digits");
      std::string data;
      for (size_t i = 0; i < hex.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
          return fail("not a hex digit");
        data.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
      }
      PutField(body, name, static_cast<int>(type), static_cast<uint32_t>(count), data);
      continue;
    }
    const int type = TypeOfWord(key);
    if (type < 0) return fail("unknown line \"" + key + "\"");
    if (type == kText) {
      if (words.size() != 3 || !words[2].quoted) return fail("a text field is \"text NAME \\\"value\\\"\"");
      if (words[2].text.find('\0') != std::string::npos) return fail("a text holds no zero byte");
      PutField(body, name, kText, 1, words[2].text + std::string(1, '\0'));
      continue;
    }
    std::string data;
    for (size_t i = 2; i < words.size(); ++i) {
      const std::string& w = words[i].text;
      long long v = 0;
      if (type == kFloat) {
        float f;
        if (words[i].quoted || !ParseFloat(w, f) || !std::isfinite(f)) return fail("not a float: " + w);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(data, bits);
      } else if (type == kByte) {
        if (!ParseInteger(w, -128, 255, v)) return fail("not a byte: " + w);
        data.push_back(static_cast<char>(v));
      } else if (type == kShort) {
        if (!ParseInteger(w, -32768, 65535, v)) return fail("not a short: " + w);
        data.push_back(static_cast<char>(v >> 8));
        data.push_back(static_cast<char>(v));
      } else {
        if (!ParseInteger(w, -2147483648ll, 0xFFFFFFFFll, v)) return fail("not a long: " + w);
        Put32(data, static_cast<uint32_t>(v));
      }
    }
    PutField(body, name, type, static_cast<uint32_t>(words.size() - 2), data);
  }
  if (stack.size() != 1) {
    error = "chunk " + stack.back().tag + " is not closed by \"end\"";
    return false;
  }
  bytes = std::move(stack[0].body);
  return true;
}

bool DumpChunkBytes(const std::string& bytes, std::string& text, std::string& error) {
  text.clear();
  return DumpBody(bytes, 0, bytes.size(), 0, text, error);
}

}  // namespace guitardata
