#include "resource_source.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "foundation/resources/resource_map.h"
#include "tool_io.h"

namespace {

std::vector<std::pair<std::string, TableFieldCompiler>>& TableFields() {
  static std::vector<std::pair<std::string, TableFieldCompiler>> fields;
  return fields;
}
std::string& IncludeFolder() {
  static std::string folder;
  return folder;
}

// ---- Source text ----

enum class TokenKind { kWord, kNumber, kString, kType, kOpen, kClose, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;  // word, or string contents with escapes resolved (raw bytes marked)
  std::vector<bool> raw;  // per byte of a string: came from \xNN
  long long number = 0;
  int line = 0;
};

class Lexer {
 public:
  explicit Lexer(const std::string& text) : s_(text) {}

  bool Next(Token& t, std::string& error) {
    SkipBlanks();
    t = Token{};
    t.line = line_;
    if (pos_ >= s_.size()) return true;
    const char c = s_[pos_];
    if (c == '{' || c == '}') {
      t.kind = c == '{' ? TokenKind::kOpen : TokenKind::kClose;
      ++pos_;
      return true;
    }
    if (c == '"') return String(t, error);
    if (c == '\'') {
      if (pos_ + 5 >= s_.size() || s_[pos_ + 5] != '\'') return Fail(error, "a type is four characters in quotes");
      t.kind = TokenKind::kType;
      t.text = s_.substr(pos_ + 1, 4);
      pos_ += 6;
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      const char* start = s_.c_str() + pos_;
      char* end = nullptr;
      t.number = std::strtoll(start, &end, 0);
      if (end == start) return Fail(error, "bad number");
      pos_ += static_cast<size_t>(end - start);
      t.kind = TokenKind::kNumber;
      return true;
    }
    size_t end = pos_;
    while (end < s_.size() && (isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '-' || s_[end] == '_')) ++end;
    if (end == pos_) return Fail(error, std::string("unexpected character '") + c + "'");
    t.kind = TokenKind::kWord;
    t.text = s_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }

  int line() const { return line_; }

 private:
  void SkipBlanks() {
    while (pos_ < s_.size()) {
      if (s_[pos_] == '#') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (s_[pos_] == '\n') {
        ++line_;
        ++pos_;
      } else if (isspace(static_cast<unsigned char>(s_[pos_]))) {
        ++pos_;
      } else {
        break;
      }
    }
  }

  bool String(Token& t, std::string& error) {
    t.kind = TokenKind::kString;
    ++pos_;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c == '\n') return Fail(error, "line end inside a string");
      if (c != '\\') {
        t.text += c;
        t.raw.push_back(false);
        continue;
      }
      if (pos_ >= s_.size()) break;
      c = s_[pos_++];
      if (c == 'x') {
        if (pos_ + 2 > s_.size() || !isxdigit(static_cast<unsigned char>(s_[pos_])) ||
            !isxdigit(static_cast<unsigned char>(s_[pos_ + 1])))
          return Fail(error, "\\x needs two hexadecimal digits");
        t.text += static_cast<char>(std::strtol(s_.substr(pos_, 2).c_str(), nullptr, 16));
        t.raw.push_back(true);
        pos_ += 2;
        continue;
      }
      const char mapped = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == '"' ? '"' : c == '\\' ? '\\' : 0;
      if (!mapped) return Fail(error, std::string("unknown escape \\") + c);
      t.text += mapped;
      t.raw.push_back(false);
    }
    if (pos_ >= s_.size()) return Fail(error, "unterminated string");
    ++pos_;
    return true;
  }

  bool Fail(std::string& error, const std::string& message) {
    error = "line " + std::to_string(line_) + ": " + message;
    return false;
  }

  const std::string& s_;
  size_t pos_ = 0;
  int line_ = 1;
};

class Parser {
 public:
  Parser(const std::string& text, ResourceSource& source, std::string& error)
      : lexer_(text), source_(source), error_(error) {}

  bool Run() {
    if (!Advance()) return false;
    while (tok_.kind != TokenKind::kEnd) {
      if (IsWord("encoding")) {
        if (!Advance() || tok_.kind != TokenKind::kWord || !ParseEncodingName(tok_.text, source_.encoding))
          return Fail("encoding is mac-roman or shift-jis");
        if (!source_.resources.empty()) return Fail("encoding comes before the first resource");
        if (!Advance()) return false;
      } else if (IsWord("resource")) {
        if (!Resource()) return false;
      } else {
        return Fail("expected 'resource' or 'encoding'");
      }
    }
    return true;
  }

 private:
  bool Resource() {
    SourceResource r;
    if (!Advance()) return false;
    if (tok_.kind == TokenKind::kType) {
      for (char c : tok_.text) r.type = (r.type << 8) | static_cast<uint8_t>(c);
    } else if (tok_.kind == TokenKind::kNumber && tok_.number >= 0 && tok_.number <= 0xFFFFFFFFLL) {
      r.type = static_cast<uint32_t>(tok_.number);
    } else {
      return Fail("expected a resource type");
    }
    long long id = 0;
    if (!Advance() || !Number(-32768, 32767, id)) return false;
    r.id = static_cast<int16_t>(id);
    for (;;) {
      if (IsWord("name")) {
        if (!Advance() || tok_.kind != TokenKind::kString) return Fail("name needs a string");
        if (!Encode(r.name)) return false;
        if (r.name.size() > 255) return Fail("a name holds at most 255 bytes");
        r.hasName = true;
        if (!Advance()) return false;
      } else if (IsWord("attributes")) {
        long long a = 0;
        if (!Advance() || !Number(0, 255, a)) return false;
        r.attributes = static_cast<uint8_t>(a);
      } else {
        break;
      }
    }
    if (tok_.kind != TokenKind::kOpen) return Fail("expected '{'");
    if (!Advance()) return false;
    while (tok_.kind != TokenKind::kClose) {
      if (tok_.kind == TokenKind::kEnd) return Fail("missing '}'");
      if (!Field(r.data)) return false;
    }
    if (!Advance()) return false;
    source_.resources.push_back(std::move(r));
    return true;
  }

  bool Field(std::string& data) {
    if (tok_.kind != TokenKind::kWord) return Fail("expected a field");
    const std::string kind = tok_.text;
    if (!Advance()) return false;
    struct IntField { const char* name; int bytes; long long min, max; };
    static const IntField kInts[] = {
        {"u8", 1, 0, 255},          {"i8", 1, -128, 127},          {"u16", 2, 0, 65535},
        {"i16", 2, -32768, 32767},  {"u32", 4, 0, 4294967295LL},   {"i32", 4, -2147483648LL, 2147483647LL},
    };
    for (const IntField& f : kInts) {
      if (kind != f.name) continue;
      long long v = 0;
      if (!Number(f.min, f.max, v)) return false;
      for (int i = f.bytes - 1; i >= 0; --i) data += static_cast<char>((static_cast<unsigned long long>(v) >> (8 * i)) & 0xFF);
      return true;
    }
    if (kind == "pstring" || kind == "cstring" || kind == "text" || kind == "hex") {
      if (tok_.kind != TokenKind::kString) return Fail(kind + " needs a string");
      std::string bytes;
      if (kind == "hex") {
        if (!Hex(tok_.text, bytes)) return false;
      } else if (!Encode(bytes)) {
        return false;
      }
      if (kind == "pstring") {
        if (bytes.size() > 255) return Fail("a pstring holds at most 255 bytes");
        data += static_cast<char>(bytes.size());
      }
      data += bytes;
      if (kind == "cstring") data += '\0';
      return Advance();
    }
    if (kind == "strlist") {
      if (tok_.kind != TokenKind::kOpen) return Fail("strlist needs '{'");
      std::string items;
      size_t count = 0;
      for (;;) {
        if (!Advance()) return false;
        if (tok_.kind == TokenKind::kClose) break;
        if (tok_.kind != TokenKind::kString) return Fail("a strlist holds strings");
        std::string bytes;
        if (!Encode(bytes)) return false;
        if (bytes.size() > 255) return Fail("a list string holds at most 255 bytes");
        items += static_cast<char>(bytes.size());
        items += bytes;
        ++count;
      }
      if (count > 65535) return Fail("a strlist holds at most 65535 strings");
      data += static_cast<char>(count >> 8);
      data += static_cast<char>(count & 0xFF);
      data += items;
      return Advance();
    }
    for (const auto& [name, compiler] : TableFields()) {
      if (kind != name) continue;
      if (tok_.kind != TokenKind::kString) return Fail(kind + " needs a file name");
      std::string path = IncludeFolder().empty() ? tok_.text : IncludeFolder() + "/" + tok_.text;
      std::string text, bytes, error;
      if (!ReadFileBytes(path, text)) return Fail("cannot read " + path);
      if (!compiler(text, bytes, error)) return Fail(tok_.text + ": " + error);
      data += bytes;
      return Advance();
    }
    return Fail("unknown field '" + kind + "'");
  }

  // The current string token in the file's encoding; \xNN bytes pass as they are.
  bool Encode(std::string& out) {
    out.clear();
    std::string run;
    auto flush = [&]() {
      std::string bytes, error;
      if (!EncodeUtf8(run, source_.encoding, bytes, error)) return Fail(error);
      out += bytes;
      run.clear();
      return true;
    };
    for (size_t i = 0; i < tok_.text.size(); ++i) {
      if (tok_.raw[i]) {
        if (!flush()) return false;
        out += tok_.text[i];
      } else {
        run += tok_.text[i];
      }
    }
    return flush();
  }

  bool Hex(const std::string& text, std::string& out) {
    int pending = -1;
    for (char c : text) {
      if (isspace(static_cast<unsigned char>(c))) continue;
      if (!isxdigit(static_cast<unsigned char>(c))) return Fail("hex holds hexadecimal digits and blanks");
      const int v = isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10);
      if (pending < 0) {
        pending = v;
      } else {
        out += static_cast<char>(pending * 16 + v);
        pending = -1;
      }
    }
    if (pending >= 0) return Fail("hex needs an even number of digits");
    return true;
  }

  bool Number(long long min, long long max, long long& v) {
    if (tok_.kind != TokenKind::kNumber || tok_.number < min || tok_.number > max)
      return Fail("expected a number from " + std::to_string(min) + " to " + std::to_string(max));
    v = tok_.number;
    return Advance();
  }

  bool IsWord(const char* w) const { return tok_.kind == TokenKind::kWord && tok_.text == w; }
  bool Advance() { return lexer_.Next(tok_, error_); }
  bool Fail(const std::string& message) {
    error_ = "line " + std::to_string(tok_.line) + ": " + message;
    return false;
  }

  Lexer lexer_;
  ResourceSource& source_;
  std::string& error_;
  Token tok_;
};

// ---- Layout ----

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
void Put24(std::string& s, uint32_t v) {
  s += static_cast<char>((v >> 16) & 0xFF);
  Put16(s, v);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v);
}

// The resources grouped by type, each type where it first appears.
std::vector<std::vector<const SourceResource*>> GroupByType(const ResourceSource& source) {
  std::vector<std::vector<const SourceResource*>> groups;
  std::map<uint32_t, size_t> index;
  for (const SourceResource& r : source.resources) {
    auto [it, fresh] = index.emplace(r.type, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(&r);
  }
  return groups;
}

// ---- Dump ----

std::string QuoteBytes(const std::string& bytes, ResourceEncoding encoding) {
  std::string out = "\"";
  for (size_t pos = 0; pos < bytes.size();) {
    const auto b = static_cast<uint8_t>(bytes[pos]);
    std::string utf8;
    size_t used = 0;
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
      ++pos;
      continue;
    }
    if (b >= 0x20 && b != 0x7F) used = DecodeOneCharacter(bytes, pos, encoding, utf8);
    // A byte above 0x7F shown as an ASCII character (Shift-JIS 0x80 is a
    // backslash) would compile back to that character's own byte.
    if (used != 0 && b >= 0x80)
      for (char c : utf8)
        if (static_cast<uint8_t>(c) < 0x80) used = 0;
    if (used == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
      ++pos;
    } else {
      out += utf8;
      pos += used;
    }
  }
  return out + "\"";
}

bool ParsePString(const std::string& data, size_t& pos, std::string& out) {
  if (pos >= data.size()) return false;
  const size_t length = static_cast<uint8_t>(data[pos]);
  if (pos + 1 + length > data.size()) return false;
  out = data.substr(pos + 1, length);
  pos += 1 + length;
  return true;
}

uint32_t Get16(const std::string& d, size_t p) {
  return (uint32_t{static_cast<uint8_t>(d[p])} << 8) | static_cast<uint8_t>(d[p + 1]);
}

std::string HexLines(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 32) {
    out += "  hex \"";
    for (size_t j = i; j < data.size() && j < i + 32; ++j) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%s%02X", j == i ? "" : " ", static_cast<uint8_t>(data[j]));
      out += hex;
    }
    out += "\"\n";
  }
  return out;
}

// The typed form of a resource's data, when it reads back to the same bytes.
std::string DumpBody(const SourceResource& r, ResourceEncoding encoding) {
  const std::string& d = r.data;
  if (r.type == 0x53545223 /* 'STR#' */ && d.size() >= 2) {
    const uint32_t count = Get16(d, 0);
    size_t pos = 2;
    std::string out = "  strlist {\n";
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
      std::string item;
      ok = ParsePString(d, pos, item);
      if (ok) out += "    " + QuoteBytes(item, encoding) + "\n";
    }
    if (ok && pos == d.size()) return out + "  }\n";
  }
  if (r.type == 0x53545220 /* 'STR ' */) {
    size_t pos = 0;
    std::string item;
    if (ParsePString(d, pos, item) && pos == d.size()) return "  pstring " + QuoteBytes(item, encoding) + "\n";
  }
  if ((r.type == 0x4C616E67 /* 'Lang' */ || r.type == 0x52766572 /* 'Rver' */) && !d.empty() && d.size() % 2 == 0) {
    std::string out;
    for (size_t p = 0; p < d.size(); p += 2) out += "  i16 " + std::to_string(static_cast<int16_t>(Get16(d, p))) + "\n";
    return out;
  }
  if (r.type == 0x76657273 /* 'vers' */ && d.size() >= 6) {
    size_t pos = 6;
    std::string shortText, longText;
    if (ParsePString(d, pos, shortText) && ParsePString(d, pos, longText) && pos == d.size()) {
      char head[128];
      std::snprintf(head, sizeof head, "  u8 0x%02X u8 0x%02X u8 0x%02X u8 %u u16 %u\n", static_cast<uint8_t>(d[0]),
                    static_cast<uint8_t>(d[1]), static_cast<uint8_t>(d[2]), static_cast<uint8_t>(d[3]), Get16(d, 4));
      return head + ("  pstring " + QuoteBytes(shortText, encoding) + "\n") +
             ("  pstring " + QuoteBytes(longText, encoding) + "\n");
    }
  }
  return HexLines(d);
}

std::string TypeText(uint32_t type) {
  char chars[4];
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    chars[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
    const auto c = static_cast<uint8_t>(chars[i]);
    printable = printable && c >= 0x20 && c < 0x7F && c != '\'' && c != '\\';
  }
  if (printable) return "'" + std::string(chars, 4) + "'";
  char number[16];
  std::snprintf(number, sizeof number, "0x%08X", type);
  return number;
}

}  // namespace

bool ParseResourceSource(const std::string& text, ResourceSource& source, std::string& error) {
  source = ResourceSource{};
  return Parser(text, source, error).Run();
}

bool WriteResourceLayout(const ResourceSource& source, std::string& bytes, std::string& error) {
  constexpr uint32_t kDataOffset = 256;
  const auto groups = GroupByType(source);
  std::string data, names, typeList, refs;
  const size_t total = source.resources.size();
  const size_t refsStart = 2 + 8 * groups.size();  // from the type list's start
  Put16(typeList, groups.empty() ? 0xFFFF : static_cast<uint32_t>(groups.size() - 1));
  for (const auto& group : groups) {
    if (group.size() > 65536) {
      error = "more than 65536 resources of one type";
      return false;
    }
    const size_t offset = refsStart + refs.size();
    if (offset > 0xFFFF) {
      error = "the map's reference lists are too long";
      return false;
    }
    Put32(typeList, group.front()->type);
    Put16(typeList, static_cast<uint32_t>(group.size() - 1));
    Put16(typeList, static_cast<uint32_t>(offset));
    for (const SourceResource* r : group) {
      if (data.size() > 0xFFFFFF) {
        error = "the data area is too large for 3-byte offsets";
        return false;
      }
      Put16(refs, static_cast<uint16_t>(r->id));
      if (r->hasName) {
        if (names.size() > 0xFFFE) {
          error = "the name list is too long";
          return false;
        }
        Put16(refs, static_cast<uint32_t>(names.size()));
        names += static_cast<char>(r->name.size());
        names += r->name;
      } else {
        Put16(refs, 0xFFFF);
      }
      refs += static_cast<char>(r->attributes);
      Put24(refs, static_cast<uint32_t>(data.size()));
      Put32(refs, 0);
      Put32(data, static_cast<uint32_t>(r->data.size()));
      data += r->data;
    }
  }
  (void)total;
  constexpr uint32_t kTypeListOffset = 28;
  const size_t nameListOffset = kTypeListOffset + typeList.size() + refs.size();
  if (nameListOffset > 0xFFFF || data.size() > 0xFFFFFFFFu - kDataOffset) {
    error = "the map is too large";
    return false;
  }
  std::string header;
  const uint32_t mapLength = static_cast<uint32_t>(nameListOffset + names.size());
  Put32(header, kDataOffset);
  Put32(header, kDataOffset + static_cast<uint32_t>(data.size()));
  Put32(header, static_cast<uint32_t>(data.size()));
  Put32(header, mapLength);
  std::string map = header;       // a copy of the header
  Put32(map, 0);                  // next map (in memory)
  Put16(map, 0);                  // file reference (in memory)
  Put16(map, 0);                  // file attributes
  Put16(map, kTypeListOffset);
  Put16(map, static_cast<uint32_t>(nameListOffset));
  map += typeList + refs + names;
  bytes = header + std::string(kDataOffset - header.size(), '\0') + data + map;
  return true;
}

bool ReadResourceLayout(const std::string& bytes, ResourceSource& source, std::string& error) {
  source.resources.clear();
  ByteReader file(bytes.data(), bytes.size());
  ResourceFileHeader header;
  if (bytes.size() < kResourceHeaderSize + kResourceSignatureSize || !ReadResourceFileHeader(file, header)) {
    error = "too short for a resource file";
    return false;
  }
  if (!ResourceAreasFitFile(header, bytes.size())) {
    error = "the header's areas lie outside the file";
    return false;
  }
  std::vector<ParsedResourceType> types;
  if (!ParseResourceMap(file.Sub(header.mapOffset, header.mapLength), header, types)) {
    error = "the map is damaged";
    return false;
  }
  for (const ParsedResourceType& t : types) {
    for (const ParsedResource& p : t.resources) {
      ByteReader at = file.Sub(p.dataPosition, bytes.size() - p.dataPosition);
      uint32_t length = 0;
      if (!at.ReadU32BE(length) || !ResourceDataFits(header, p.dataPosition, length)) {
        error = "a resource's data runs past the data area";
        return false;
      }
      SourceResource r;
      r.type = p.type;
      r.id = p.id;
      r.attributes = p.attributes;
      r.hasName = p.hasName;
      r.name = p.name;
      r.data.assign(reinterpret_cast<const char*>(at.Cursor()), length);
      source.resources.push_back(std::move(r));
    }
  }
  return true;
}

std::string DumpResourceSource(const ResourceSource& source) {
  std::string out = std::string("encoding ") + EncodingName(source.encoding) + "\n";
  for (const auto& group : GroupByType(source)) {
    for (const SourceResource* r : group) {
      out += "\nresource " + TypeText(r->type) + " " + std::to_string(r->id);
      if (r->hasName) out += " name " + QuoteBytes(r->name, source.encoding);
      if (r->attributes) out += " attributes " + std::to_string(r->attributes);
      out += " {\n" + DumpBody(*r, source.encoding) + "}\n";
    }
  }
  return out;
}

void RegisterTableField(const std::string& kind, TableFieldCompiler compiler) {
  TableFields().emplace_back(kind, compiler);
}

void SetResourceIncludeFolder(const std::string& folder) { IncludeFolder() = folder; }
