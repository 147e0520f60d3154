// Code pages for RTF: tables of single-byte code pages decoded once through
// iconv, with a fallback to the whole-buffer conversion for multi-byte code
// pages and to the default reading (UTF-8, else Windows-1252).
#include "RtfCodePages.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "varlen/platform/Exception.h"
#include "varlen/viewerpar/CodePage.h"

namespace varlen::rtf_detail {

namespace {

struct ByteTable {
  std::array<std::string, 256> toUtf8;
  std::unordered_map<char32_t, uint8_t> fromCode;
};

// Code pages read from documents are arbitrary numbers: keep a bounded
// number of them, the ones that failed included.
constexpr size_t maxCachedCodePages = 64;

std::mutex cacheMutex;
std::map<int, std::unique_ptr<ByteTable>>& cache() {
  static std::map<int, std::unique_ptr<ByteTable>> tables;
  return tables;
}

// The table of a single-byte code page; nullptr for a multi-byte one or one
// that iconv lacks.
std::unique_ptr<ByteTable> buildTable(int codePage) {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  std::string utf8;
  try {
    utf8 = DecodeFromCodePage(all, codePage);
  } catch (const Exception&) {
    return nullptr;
  }
  auto table = std::make_unique<ByteTable>();
  size_t pos = 0;
  for (int i = 0; i < 256; ++i) {
    if (pos >= utf8.size()) return nullptr;  // bytes combined: not single-byte
    size_t len = 0;
    const char32_t code = NextCodePoint(utf8, pos, len);
    table->toUtf8[i] = utf8.substr(pos, len);
    if (code != 0xFFFD) table->fromCode.emplace(code, static_cast<uint8_t>(i));
    pos += len;
  }
  if (pos != utf8.size()) return nullptr;
  return table;
}

const ByteTable* tableOf(int codePage) {
  std::lock_guard<std::mutex> lock(cacheMutex);
  auto& tables = cache();
  if (auto it = tables.find(codePage); it != tables.end()) return it->second.get();
  std::unique_ptr<ByteTable> table = buildTable(codePage);
  const ByteTable* result = table.get();
  // Working tables are few (the code pages iconv knows); failures are not.
  if (result || tables.size() < maxCachedCodePages) tables.emplace(codePage, std::move(table));
  return result;
}

bool isAscii(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string DecodeBytes(std::string_view Bytes, int CodePage) {
  if (isAscii(Bytes)) return std::string(Bytes);
  if (CodePage <= 0 || CodePage == 65001) return DecodeForDisplay(Bytes, 1 /* DEFAULT_CHARSET */);
  if (const ByteTable* table = tableOf(CodePage)) {
    std::string out;
    out.reserve(Bytes.size() * 2);
    for (char c : Bytes) out += table->toUtf8[static_cast<unsigned char>(c)];
    return out;
  }
  try {
    return DecodeFromCodePage(Bytes, CodePage);
  } catch (const Exception&) {
    return DecodeForDisplay(Bytes, 1 /* DEFAULT_CHARSET */);
  }
}

std::optional<uint8_t> EncodeChar(char32_t Code, int CodePage) {
  if (Code < 0x80) return static_cast<uint8_t>(Code);
  if (CodePage <= 0 || CodePage == 65001) CodePage = 1252;
  const ByteTable* table = tableOf(CodePage);
  if (!table) return std::nullopt;
  if (auto it = table->fromCode.find(Code); it != table->fromCode.end()) return it->second;
  return std::nullopt;
}

void AppendUtf8(std::string& Out, char32_t Code) {
  if ((Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF) Code = 0xFFFD;
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Code >> 18));
    Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

char32_t NextCodePoint(std::string_view Text, size_t Pos, size_t& Length) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(Text[Pos + i]); };
  const size_t left = Text.size() - Pos;
  const unsigned char c = b(0);
  Length = 1;
  if (c < 0x80) return c;
  size_t len;
  char32_t code;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    code = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    code = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0xFFFD;
  }
  if (left < len || b(1) < lo || b(1) > hi) return 0xFFFD;
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (b(i) & 0x3F);
  }
  Length = len;
  return code;
}

}  // namespace varlen::rtf_detail
